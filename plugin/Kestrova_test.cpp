// End-to-end tests of the built library: each test copies Kestrova.so or
// Kestrova.dll into a directory of its own (with a scenario of testdata as
// "Common Scenario.snr", or none), loads the copy by path and drives it
// through the four exports with a recording callback. Log lines are read
// from the hourly files that the library writes beside this program.
#include "Kestrova.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "os.h"
#include "os_testing.h"
#include "support/Answers.h"
#include "support/PluginCopy.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr char kNoParams[] = "There are not requiered parameters!";
using kestrova::testing::kPatience;
using kestrova::testing::LogCount;
using kestrova::testing::LogCounts;
using kestrova::testing::Received;
using kestrova::testing::Recorder;
using kestrova::testing::Refused;
using kestrova::testing::Served;

// ------------------------------------------------------------------ recorder

Recorder gRecorder;

void KESTROVA_STDCALL CallbackA(std::uint32_t tag, const char* name, const char* text, std::int32_t length,
                                std::uint32_t context) {
  gRecorder.Record(1, tag, name, text, length, context);
}

void KESTROVA_STDCALL CallbackB(std::uint32_t tag, const char* name, const char* text, std::int32_t length,
                                std::uint32_t context) {
  gRecorder.Record(2, tag, name, text, length, context);
}

// Log lines of the cases below, whole (LogCount matches whole lines).
const std::string kFinalizedInCallback =
    "Finalize Voice Plugin - called from inside the answer callback: the worker stops once the callback returns "
    "and keeps the library loaded until it has left it";
const std::string kWorkerEnded =
    "Voice processor: the worker thread was ended inside the answer callback; requests are refused until "
    "Finalize_Plugin";

// A callback that does on one tag what a host's code might do inside it:
// call Finalize_Plugin, or end the thread it was called on.
enum class InCallback { kNothing, kFinalize, kExitThread };
std::atomic<InCallback> gInCallback{InCallback::kNothing};
std::atomic<std::uint32_t> gInCallbackTag{0};
std::atomic<tFinalizePlugin> gFinalizeExport{nullptr};
std::atomic<int> gFinalizeReturned{0};
// While set, the callback waits before it acts, so that a test can queue
// tasks behind the one that finalises before the worker gets to it.
std::atomic<bool> gHoldTheAct{false};

void KESTROVA_STDCALL ActingCallback(std::uint32_t tag, const char* name, const char* text, std::int32_t length,
                                     std::uint32_t context) {
  gRecorder.Record(1, tag, name, text, length, context);
  if (tag != gInCallbackTag.load()) return;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (gHoldTheAct.load() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  switch (gInCallback.load()) {
    case InCallback::kFinalize:
      gFinalizeExport.load()();
      gFinalizeReturned.fetch_add(1);
      break;
    case InCallback::kExitThread:
      kestrova::os::ExitCurrentThread();
    case InCallback::kNothing:
      break;
  }
}

// ------------------------------------------------------------------ the library

// The library's copy with a scenario file of testdata, or none.
class PluginCopy : public kestrova::testing::PluginCopy {
 public:
  explicit PluginCopy(const char* scenario) : kestrova::testing::PluginCopy(nullptr) {
    if (scenario != nullptr) UseScenario(scenario);
  }
  void UseScenario(const char* scenario) {
    WriteScenario(kestrova::testing::ReadFileText(fs::path(KESTROVA_PLUGIN_TESTDATA) / scenario));
  }
};

// Waits (generously: only a hang fails) until the condition holds.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

#if defined(__linux__)
// The number of threads of this process.
long long ThreadCount() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoll(line.substr(8));
  }
  return -1;
}
#endif

class KestrovaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gRecorder.Reset();
    gInCallback = InCallback::kNothing;
    gInCallbackTag = 0;
    gFinalizeReturned = 0;
  }
  void TearDown() override {
    // A test that failed half-way must not leave the worker blocked.
    gRecorder.Release();
  }
};

// ------------------------------------------------------------------ lifecycle

TEST_F(KestrovaTest, GetNameWorksBeforeInit) {
  PluginCopy plugin("basic.snr");
  const char* name = nullptr;
  const char* returned = plugin.getName(&name);
  ASSERT_NE(returned, nullptr);
  EXPECT_EQ(returned, name);
  EXPECT_STREQ(returned, "VoicePlugin");
}

TEST_F(KestrovaTest, CommandBeforeInitReturnsOneAndIsNeverAnswered) {
  PluginCopy plugin("basic.snr");
  EXPECT_EQ(plugin.Send(1, "ScnRequestID=1"), 1);
  const char* name = nullptr;
  plugin.init(&name, &CallbackA, 0);
  EXPECT_EQ(plugin.Send(2, "ScnRequestID=2"), 0);
  gRecorder.WaitFor(1);
  plugin.finalize();
  const auto all = gRecorder.Snapshot();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].tag, 2u);
}

TEST_F(KestrovaTest, InitReinitFinalizeAndTheirLogLines) {
  const LogCounts log({"Initialize Voice Plugin - OK", "Voice processor: STARTED", "Voice processor: STOPPED",
                       "Finalize Voice Plugin - OK"});
  PluginCopy plugin("basic.snr");
  const char* name = nullptr;
  plugin.init(&name, &CallbackA, 11);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "VoicePlugin");

  // No bytes at all: refused for want of the required key.
  EXPECT_EQ(plugin.command(5, nullptr, 0), 0);
  auto answers = gRecorder.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].callback, 1);
  EXPECT_EQ(answers[0].tag, 5u);
  EXPECT_EQ(answers[0].name, name);  // the same constant text every time
  EXPECT_EQ(answers[0].text, Refused("0", kNoParams));
  EXPECT_EQ(answers[0].length, 91);
  EXPECT_EQ(answers[0].context, 11u);

  // A second Init replaces callback and context, and nothing else.
  const char* secondName = nullptr;
  plugin.init(&secondName, &CallbackB, 22);
  EXPECT_EQ(secondName, name);
  EXPECT_EQ(plugin.Send(6, "ScnRequestID=7"), 0);
  answers = gRecorder.WaitFor(2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].callback, 2);
  EXPECT_EQ(answers[1].context, 22u);
  EXPECT_EQ(answers[1].text, Served("7", "$0001,$0002,$0003,$0010"));
  EXPECT_EQ(answers[1].length, static_cast<std::int32_t>(answers[1].text.size()));

  plugin.finalize();
  EXPECT_EQ(log.Added("Initialize Voice Plugin - OK"), 1);
  EXPECT_EQ(log.Added("Voice processor: STARTED"), 1);
  EXPECT_EQ(log.Added("Voice processor: STOPPED"), 1);
  EXPECT_EQ(log.Added("Finalize Voice Plugin - OK"), 1);

  // Finalised: refuses with 1; a second Finalize changes and logs nothing.
  EXPECT_EQ(plugin.Send(7, "ScnRequestID=7"), 1);
  plugin.finalize();
  EXPECT_EQ(log.Added("Finalize Voice Plugin - OK"), 1);
  EXPECT_EQ(log.Added("Voice processor: STOPPED"), 1);
  EXPECT_EQ(gRecorder.Snapshot().size(), 2u);
}

TEST_F(KestrovaTest, InitAfterFinalizeStartsAgainWithTheScenarioReadAnew) {
  PluginCopy plugin("basic.snr");
  const char* name = nullptr;
  plugin.init(&name, &CallbackA, 1);
  ASSERT_EQ(plugin.Send(1, "ScnRequestID=1\r\nVoiceIdents=0"), 0);
  ASSERT_EQ(gRecorder.WaitFor(1).size(), 1u);
  plugin.finalize();

  plugin.UseScenario("changed.snr");
  plugin.init(&name, &CallbackA, 2);
  ASSERT_EQ(plugin.Send(2, "ScnRequestID=2\r\nVoiceIdents=0"), 0);
  const auto answers = gRecorder.WaitFor(2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].text, Served("1", "$0001"));
  EXPECT_EQ(answers[1].text, Served("2", "$0063"));
  EXPECT_EQ(answers[1].context, 2u);
}

TEST_F(KestrovaTest, WithoutACallbackTasksAreWorkedOffSilently) {
  PluginCopy plugin("basic.snr");
  const char* name = nullptr;
  plugin.init(&name, nullptr, 0);
  for (std::uint32_t tag = 1; tag <= 20; ++tag) EXPECT_EQ(plugin.Send(tag, "ScnRequestID=1"), 0);
  plugin.finalize();
  EXPECT_TRUE(gRecorder.Snapshot().empty());
}

TEST_F(KestrovaTest, WithoutAScenarioRequestsAreRefusedAfterParsing) {
  PluginCopy plugin(nullptr);
  const char* name = nullptr;
  plugin.init(&name, &CallbackA, 0);
  ASSERT_EQ(plugin.Send(1, "ScnRequestID=3"), 0);
  ASSERT_EQ(plugin.Send(2, "ScnRequestID=4\r\nVoiceIdents=5-"), 0);
  ASSERT_EQ(plugin.Send(3, "VoiceIdents=5"), 0);
  const auto answers = gRecorder.WaitFor(3);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].text, Refused("3", "There is not access to <srn> file!"));
  EXPECT_EQ(answers[1].text, Refused("4", "Bad Ident list!"));
  EXPECT_EQ(answers[2].text, Refused("0", kNoParams));
}

TEST_F(KestrovaTest, AnAttributeChangeInItsDirectoryReloadsTheScenario) {
  const LogCounts log({"Voice parameters reloaded!!!"});
  PluginCopy plugin("basic.snr");
  const fs::path marker = plugin.Dir() / "marker.txt";
  std::ofstream(marker) << "x";
  const char* name = nullptr;
  plugin.init(&name, &CallbackA, 0);
  ASSERT_EQ(plugin.Send(1, "ScnRequestID=1\r\nVoiceIdents=0"), 0);
  ASSERT_EQ(gRecorder.WaitFor(1).at(0).text, Served("1", "$0001"));

  plugin.UseScenario("changed.snr");
  fs::permissions(marker, fs::perms::owner_write, fs::perm_options::remove);
  fs::permissions(marker, fs::perms::owner_write, fs::perm_options::add);

  // The reload happens in an idle gap; ask until the new file answers.
  std::string last;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (std::uint32_t tag = 2; std::chrono::steady_clock::now() < deadline; ++tag) {
    ASSERT_EQ(plugin.Send(tag, "ScnRequestID=2\r\nVoiceIdents=0"), 0);
    last = gRecorder.WaitFor(tag).back().text;
    if (last == Served("2", "$0063")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(last, Served("2", "$0063"));
  plugin.finalize();
  EXPECT_GE(log.Added("Voice parameters reloaded!!!"), 1);
}

// Finalize_Plugin from inside the answer callback: the worker cannot wait
// for its own end. The call returns, the worker stops once the callback has
// returned (the tasks behind it are never answered), frees itself and logs
// its end; the plug-in can be started again at once, again and again.
TEST_F(KestrovaTest, FinalizeFromInsideTheCallbackStopsTheWorkerOnceTheCallbackReturns) {
  const LogCounts log({kFinalizedInCallback, "Finalize Voice Plugin - OK", "Voice processor: STOPPED"});
  PluginCopy plugin("basic.snr");
  gFinalizeExport = plugin.finalize;
  gInCallback = InCallback::kFinalize;
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    gRecorder.Reset();
    const std::uint32_t first = 10 * static_cast<std::uint32_t>(round) + 1;
    gInCallbackTag = first;
    const char* name = nullptr;
    plugin.init(&name, &ActingCallback, static_cast<std::uint32_t>(round));
    ASSERT_EQ(plugin.Send(first, "ScnRequestID=1\r\nVoiceIdents=0"), 0);
    ASSERT_TRUE(Eventually([] { return gFinalizeReturned.load() > 0; })) << "Finalize_Plugin did not return";
    gFinalizeReturned = 0;
    // Finalised: no new task is taken; the worker ends once the callback has
    // returned, and logs so before it goes.
    EXPECT_EQ(plugin.Send(first + 1, "ScnRequestID=2"), 1);
    ASSERT_TRUE(Eventually([&] { return log.Added("Voice processor: STOPPED") == round + 1; }));
    const auto answers = gRecorder.Snapshot();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].text, Served("1", "$0001"));
  }
  EXPECT_EQ(log.Added(kFinalizedInCallback), kRounds);
  EXPECT_EQ(log.Added("Finalize Voice Plugin - OK"), kRounds);

  // Started again from the host's thread: everything works as before.
  gInCallback = InCallback::kNothing;
  gRecorder.Reset();
  const char* name = nullptr;
  plugin.init(&name, &ActingCallback, 7);
  ASSERT_EQ(plugin.Send(5, "ScnRequestID=5\r\nVoiceIdents=1"), 0);
  const auto answers = gRecorder.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, Served("5", "$0002,$0003"));
  plugin.finalize();
}

// A host that unloads the library as soon as Finalize_Plugin has returned,
// while the worker that called it from its callback is still finishing: the
// worker keeps the library loaded until it has left the library's code.
TEST_F(KestrovaTest, TheLibraryMayBeUnloadedRightAfterFinalizeFromInsideTheCallback) {
#if defined(__linux__)
  const long long threadsBefore = ThreadCount();
#endif
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    gRecorder.Reset();
    auto plugin = std::make_unique<PluginCopy>("basic.snr");
    gFinalizeExport = plugin->finalize;
    gInCallback = InCallback::kFinalize;
    gInCallbackTag = 1;
    const char* name = nullptr;
    plugin->init(&name, &ActingCallback, 0);
    // Tasks behind the one that finalises: the worker has work to finish.
    // The first answer waits until all are queued, or a fast worker would
    // finalise before the host has sent them.
    gHoldTheAct = true;
    for (std::uint32_t tag = 1; tag <= 20; ++tag) {
      const std::int32_t accepted = plugin->Send(tag, "ScnRequestID=1");
      if (accepted != 0) gHoldTheAct = false;
      ASSERT_EQ(accepted, 0);
    }
    gHoldTheAct = false;
    ASSERT_TRUE(Eventually([] { return gFinalizeReturned.load() > 0; }));
    gFinalizeReturned = 0;
    plugin.reset();  // Finalize_Plugin again (nothing left to stop), then unloaded
  }
#if defined(__linux__)
  // "At most": a worker of an earlier test may still have been on its way out.
  EXPECT_TRUE(Eventually([&] { return ThreadCount() <= threadsBefore; })) << "a worker never ended";
#endif
}

// A host that calls Init_Plugin and Finalize_Plugin from two threads at
// once gets them one after the other: no log, processor or worker is used
// after another thread freed it, and every started worker is stopped.
// (Command_Plugin stays out: the host contract keeps it from overlapping
// Finalize_Plugin.)
TEST_F(KestrovaTest, InitAndFinalizeFromTwoThreadsAtOnce) {
#if defined(_WIN32)
  constexpr int kCycles = 20;
#else
  constexpr int kCycles = 150;
#endif
  const LogCounts log({"Initialize Voice Plugin - OK", "Finalize Voice Plugin - OK", "Voice processor: STARTED",
                       "Voice processor: STOPPED"});
  PluginCopy plugin("basic.snr");
  std::atomic<bool> go{false};
  std::vector<std::thread> hosts;
  for (std::uint32_t who = 1; who <= 2; ++who) {
    hosts.emplace_back([&plugin, &go, who] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kCycles; ++i) {
        const char* name = nullptr;
        plugin.init(&name, &CallbackA, who);
        plugin.finalize();
      }
    });
  }
  go = true;
  for (auto& host : hosts) host.join();
  EXPECT_EQ(plugin.Send(99, "ScnRequestID=1"), 1);
  const int started = log.Added("Voice processor: STARTED");
  EXPECT_GE(started, 1);
  EXPECT_EQ(log.Added("Initialize Voice Plugin - OK"), started);
  EXPECT_EQ(log.Added("Finalize Voice Plugin - OK"), started);
  EXPECT_EQ(log.Added("Voice processor: STOPPED"), started);

  // And it starts again as usual.
  gRecorder.Reset();
  const char* name = nullptr;
  plugin.init(&name, &CallbackA, 3);
  ASSERT_EQ(plugin.Send(7, "ScnRequestID=7\r\nVoiceIdents=0"), 0);
  const auto answers = gRecorder.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, Served("7", "$0001"));
  plugin.finalize();
}

// The host's callback ends the worker thread (pthread_exit, which unwinds
// it, or ExitThread, which does not): the host is not taken down, and the
// plug-in can still be finalised and started again.
TEST_F(KestrovaTest, AWorkerThreadEndedInsideTheCallbackLeavesThePlugInAbleToBeFinalizedAndStarted) {
  const LogCounts log({kWorkerEnded});
  PluginCopy plugin("basic.snr");
  gInCallback = InCallback::kExitThread;
  gInCallbackTag = 1;
  const char* name = nullptr;
  plugin.init(&name, &ActingCallback, 0);
  ASSERT_EQ(plugin.Send(1, "ScnRequestID=1\r\nVoiceIdents=0"), 0);
  ASSERT_EQ(gRecorder.WaitFor(1).size(), 1u);
#if !defined(_WIN32)
  // Nobody is left to answer: requests are refused instead of queued for
  // nothing.
  EXPECT_TRUE(Eventually([&] { return plugin.Send(2, "ScnRequestID=2") == 2; }));
  EXPECT_EQ(log.Added(kWorkerEnded), 1);
#endif
  auto finalized = std::async(std::launch::async, [&plugin] { plugin.finalize(); });
  ASSERT_EQ(finalized.wait_for(kPatience), std::future_status::ready) << "Finalize_Plugin did not return";
  EXPECT_EQ(plugin.Send(3, "ScnRequestID=3"), 1);

  gInCallback = InCallback::kNothing;
  gRecorder.Reset();
  plugin.init(&name, &ActingCallback, 0);
  ASSERT_EQ(plugin.Send(4, "ScnRequestID=4\r\nVoiceIdents=0"), 0);
  const auto answers = gRecorder.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, Served("4", "$0001"));
  plugin.finalize();
}

// Where the scenario was looked for is logged, loaded or not.
TEST_F(KestrovaTest, TheLogSaysWhichScenarioFileWasLoadedOrWhyNot) {
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present);
    PluginCopy plugin(present ? "basic.snr" : nullptr);
    const std::string path = (plugin.Dir() / "Common Scenario.snr").string();
    const std::string line = present ? "Scenario loaded: " + path : "Scenario not loaded: " + path + ": missing";
    const LogCounts log({line});
    const char* name = nullptr;
    plugin.init(&name, &CallbackA, 0);
    ASSERT_EQ(plugin.Send(1, "ScnRequestID=1"), 0);
    ASSERT_EQ(gRecorder.WaitFor(1).size(), 1u);
    plugin.finalize();
    EXPECT_EQ(log.Added(line), 1);
    gRecorder.Reset();
  }
}

// ------------------------------------------------------------------ requests

TEST_F(KestrovaTest, TheRequestIsCopiedBeforeCommandReturns) {
  PluginCopy plugin("basic.snr");
  const char* name = nullptr;
  plugin.init(&name, &CallbackA, 0);
  std::string buffer = "ScnRequestID=7\r\nVoiceIdents=0";
  ASSERT_EQ(plugin.Send(1, buffer), 0);
  buffer.replace(0, buffer.size(), "ScnRequestID=8\r\nVoiceIdents=1");
  std::fill(buffer.begin(), buffer.end(), '\0');
  const auto answers = gRecorder.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, Served("7", "$0001"));
}

TEST_F(KestrovaTest, TheQueueHoldsTenThousandAndOneWhileTheWorkerIsBusy) {
  PluginCopy plugin("basic.snr");
  const char* name = nullptr;
  plugin.init(&name, &CallbackA, 0);
  gRecorder.BlockOn(1);
  ASSERT_EQ(plugin.Send(1, "ScnRequestID=1"), 0);
  gRecorder.WaitUntilBlocked();

  const std::string request = "ScnRequestID=2\r\nVoiceIdents=0";
  for (std::uint32_t tag = 2; tag <= 10002; ++tag) ASSERT_EQ(plugin.Send(tag, request), 0) << tag;
  EXPECT_EQ(plugin.Send(10003, request), 2);
  EXPECT_EQ(plugin.Send(10004, request), 2);

  gRecorder.Release();
  const auto answers = gRecorder.WaitFor(10002);
  ASSERT_EQ(answers.size(), 10002u);
  for (std::uint32_t i = 0; i < 10002; ++i) ASSERT_EQ(answers[i].tag, i + 1);
  EXPECT_EQ(answers.back().text, Served("2", "$0001"));
  plugin.finalize();
  EXPECT_EQ(gRecorder.Snapshot().size(), 10002u);
}

#if !defined(_WIN32)
// A C++ failure thrown by the host's callback reaches the library only where
// both share one C++ runtime; the DLL links its own.
// Whatever it raises, the answer boundary logs it and goes on.
TEST_F(KestrovaTest, AFailingCallbackIsLoggedAndTheNextTaskIsAnswered) {
  struct Case {
    Recorder::Failure failure;
    const char* line;
  };
  const Case cases[] = {
      {Recorder::Failure::kRuntime, "TextFileVoiceProcessor.DoAnswerMsg - Exception: host failure"},
      {Recorder::Failure::kNoMemory, "TextFileVoiceProcessor.DoAnswerMsg - Exception: std::bad_alloc"},
      {Recorder::Failure::kNotAnException, "TextFileVoiceProcessor.DoAnswerMsg - Exception: unknown failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    gRecorder.Reset();
    const LogCounts log({c.line});
    PluginCopy plugin("basic.snr");
    const char* name = nullptr;
    plugin.init(&name, &CallbackA, 0);
    gRecorder.ThrowOn(1, c.failure);
    ASSERT_EQ(plugin.Send(1, "ScnRequestID=1\r\nVoiceIdents=0"), 0);
    ASSERT_EQ(plugin.Send(2, "ScnRequestID=2\r\nVoiceIdents=0"), 0);
    const auto answers = gRecorder.WaitFor(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].text, Served("2", "$0001"));
    plugin.finalize();
    EXPECT_EQ(log.Added(c.line), 1);
  }
}
#endif

TEST_F(KestrovaTest, FinalizeFreesTasksStillQueuedWithoutAnsweringThem) {
  PluginCopy plugin("basic.snr");
  const char* name = nullptr;
  plugin.init(&name, &CallbackA, 0);
  gRecorder.BlockOn(1);
  ASSERT_EQ(plugin.Send(1, "ScnRequestID=1"), 0);
  gRecorder.WaitUntilBlocked();
  for (std::uint32_t tag = 2; tag <= 501; ++tag) ASSERT_EQ(plugin.Send(tag, std::string(1000, 'q')), 0);
  // Finalize waits for the worker, which is inside the callback: release it
  // from another thread once the stop has been asked for.
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gRecorder.Release();
  });
  plugin.finalize();
  releaser.join();
  const auto answers = gRecorder.Snapshot();
  EXPECT_LT(answers.size(), 501u);
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i].tag, i + 1);
  EXPECT_EQ(plugin.Send(600, "ScnRequestID=1"), 1);
}

// ------------------------------------------------------------------ load

TEST_F(KestrovaTest, EightHostThreadsGetEveryAcceptedRequestAnsweredOnceAndInOrder) {
  PluginCopy plugin("basic.snr");
  const char* name = nullptr;
  plugin.init(&name, &CallbackA, 0);

  constexpr std::uint32_t kThreads = 8;
#if defined(_WIN32)
  // Under Wine every semaphore operation is a round trip to its server,
  // which makes the full load take most of a minute.
  constexpr std::uint32_t kEach = 5000;
#else
  constexpr std::uint32_t kEach = 25000;  // 200 000 requests in all
#endif
  gRecorder.Reserve(kThreads * kEach);
  std::atomic<std::uint32_t> refusals{0};
  std::vector<std::thread> hosts;
  for (std::uint32_t t = 0; t < kThreads; ++t) {
    hosts.emplace_back([&plugin, &refusals, t] {
      for (std::uint32_t i = 0; i < kEach;) {
        // Every tenth request is malformed.
        const std::string request =
            "ScnRequestID=" + std::to_string(i + 1) + (i % 10 == 9 ? "\r\nVoiceIdents=a" : "\r\nVoiceIdents=0");
        const std::int32_t result = plugin.Send((t + 1) << 20 | i, request);
        if (result == 0) {
          ++i;
        } else {
          // A full queue refuses; the host tries again a little later.
          ++refusals;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
  }
  for (auto& host : hosts) host.join();
  const auto answers = gRecorder.WaitFor(kThreads * kEach);
  plugin.finalize();
  ASSERT_EQ(gRecorder.Snapshot().size(), kThreads * kEach);

  std::vector<std::uint32_t> next(kThreads, 0);
  for (const Received& r : answers) {
    const std::uint32_t t = (r.tag >> 20) - 1;
    const std::uint32_t i = r.tag & 0xFFFFF;
    ASSERT_LT(t, kThreads);
    ASSERT_EQ(i, next[t]) << "thread " << t;  // once each, in acceptance order
    next[t] = i + 1;
    const std::string id = std::to_string(i + 1);
    ASSERT_EQ(r.text, i % 10 == 9 ? Refused(id, "Bad Ident list!") : Served(id, "$0001"));
  }
}

TEST_F(KestrovaTest, GarbageIsAnsweredOrRefusedAndNeverCrashes) {
  PluginCopy plugin("basic.snr");
  const char* name = nullptr;
  plugin.init(&name, &CallbackA, 0);

  std::vector<std::string> requests;
  std::mt19937 random(20240517);
  for (int n = 0; n < 2000; ++n) {
    std::string bytes(random() % 400, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    if (n % 3 == 0) bytes.insert(0, "ScnRequestID=" + std::to_string(n + 1) + "\r\n");
    requests.push_back(bytes);
  }
  requests.push_back(std::string(64, '\0'));
  requests.push_back("ScnRequestID=5\0VoiceIdents=a"s);
  std::string huge(16u << 20, '\0');
  for (char& c : huge) c = static_cast<char>(random() % 256);
  requests.push_back(huge);
  requests.push_back("ScnRequestID=6\r\nVoiceSection=" + std::string(16u << 20, 'x'));
  requests.push_back("ScnRequestID=7\r\nVoiceParams=Other=" + std::string(16u << 20, 'y'));
  std::string list = "ScnRequestID=8\r\nVoiceIdents=0";
  for (int i = 1; i < 5000; ++i) list += "," + std::to_string(i);
  requests.push_back(list);                             // 5000 identifiers
  requests.push_back(list.substr(0, list.rfind(',')));  // 4999

  std::uint32_t accepted = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    std::int32_t result = 2;
    for (int attempt = 0; attempt < 1000 && result == 2; ++attempt) {
      result = plugin.Send(static_cast<std::uint32_t>(i + 1), requests[i]);
      if (result == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(result, 0) << i;
    ++accepted;
  }
  const auto answers = gRecorder.WaitFor(accepted);
  plugin.finalize();
  ASSERT_EQ(answers.size(), accepted);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_EQ(answers[i].tag, i + 1);
    ASSERT_EQ(answers[i].text.rfind("ScnRequestID=", 0), 0u) << i;
    ASSERT_NE(answers[i].text.find("\r\nVoiceStatus="), std::string::npos) << i;
  }
  const std::size_t n = requests.size();
  EXPECT_EQ(answers[n - 6].text, Served("5", "$0001,$0002,$0003,$0010"));  // NUL hides the rest
  EXPECT_EQ(answers[n - 5].text, Refused("0", kNoParams));
  EXPECT_EQ(answers[n - 4].text, Refused("6", "Error set language!"));
  EXPECT_EQ(answers[n - 3].text, Served("7", "$0001,$0002,$0003,$0010"));
  EXPECT_EQ(answers[n - 2].text, Refused("8", "Too big Ident list!"));
  EXPECT_EQ(answers[n - 1].text, Served("8", "$0001,$0002,$0003,,,$0010" + std::string(4994, ',')));
}

}  // namespace

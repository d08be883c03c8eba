// Load and life-cycle tests of the built library: many host threads against
// one worker while the scenario is reloaded and the host's callback fails
// now and then; repeated start and stop without growth; stop while the
// queue is full. Sanitized and Windows builds run smaller loads; LSan (in
// the ASan build) checks at exit that nothing leaked.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PluginHarness.h"

namespace {

using namespace kestrova::testing;

const std::string& kScenario = kScenarioA;

// ------------------------------------------------------------------ many hosts

constexpr std::uint32_t kProducers = 8;
constexpr std::uint32_t kTotal = Scaled(1000000, 100000, 24000);
constexpr std::uint32_t kRounds = 10;  // idle gaps between them let reloads in
constexpr std::uint32_t kAttemptBits = 24;
constexpr std::uint32_t kAttemptMask = (1u << kAttemptBits) - 1;

// The request of one attempt of one producer and the answer it must get.
// The shapes cover served, refused for language and refused while parsing.
std::string RequestOf(std::uint32_t attempt) {
  const std::string id = "ScnRequestID=" + std::to_string(attempt + 1);
  switch (attempt % 10) {
    case 3:
      return id + "\r\nVoiceLanguage=1\r\nVoiceIdents=0";
    case 6:
      return id + "\r\nVoiceLanguage=9";
    case 9:
      return id + "\r\nVoiceIdents=a";
    default:
      return id + "\r\nVoiceIdents=0-";
  }
}
std::string AnswerOf(std::uint32_t attempt) {
  const std::string id = std::to_string(attempt + 1);
  switch (attempt % 10) {
    case 3:
      return Served(id, "$1001");
    case 6:
      return Refused(id, kNoLanguage);
    case 9:
      return Refused(id, kBadIdents);
    default:
      return Served(id, "$0001,$0002,$0003");
  }
}

// The host's side of the load test. Tags carry the producer in the top bits
// and its attempt number below, so a refused attempt's tag is never reused.
struct LoadHost {
  std::array<std::vector<std::uint32_t>, kProducers> accepted;  // by the producer
  std::array<std::vector<std::uint32_t>, kProducers> answered;  // by the worker
  std::atomic<std::uint64_t> answers{0};
  std::atomic<std::uint32_t> throws{0};
  std::atomic<std::uint32_t> wrong{0};
  std::mutex firstWrongLock;
  std::string firstWrong;
};

LoadHost* gLoad = nullptr;

void KESTROVA_STDCALL LoadCallback(std::uint32_t tag, const char*, const char* text, std::int32_t length,
                                   std::uint32_t) {
  LoadHost& host = *gLoad;
  const std::uint32_t producer = tag >> kAttemptBits;
  const std::uint32_t attempt = tag & kAttemptMask;
  const std::string_view answer(text, static_cast<std::size_t>(length));
  if (producer >= kProducers || answer != AnswerOf(attempt)) {
    if (host.wrong++ == 0) {
      std::lock_guard<std::mutex> guard(host.firstWrongLock);
      host.firstWrong = "tag " + std::to_string(tag) + ": " + std::string(answer);
    }
  } else {
    host.answered[producer].push_back(attempt);
  }
  host.answers.fetch_add(1);
#if !defined(_WIN32)
  // A C++ failure crosses into the library only where both share one C++
  // runtime; the DLL links its own.
  if (attempt % 997 == 500) {
    host.throws.fetch_add(1);
    throw std::runtime_error("host failure");
  }
#endif
}

TEST(StressTest, EightHostsWhileReloadingAndFailingCallbacksGetEveryAcceptedRequestAnsweredOnceInOrder) {
  const std::string failureLine = "TextFileVoiceProcessor.DoAnswerMsg - Exception: host failure";
  const LogCounts log({failureLine, "Voice parameters reloaded!!!"});
  LoadHost host;
  for (auto& list : host.accepted) list.reserve(kTotal / kProducers + 1);
  for (auto& list : host.answered) list.reserve(kTotal / kProducers + 1);
  gLoad = &host;

  PluginCopy plugin(&kScenario);
  plugin.Start(&LoadCallback);

  // Attribute changes every 10 ms for as long as the hosts send.
  std::atomic<bool> sending{true};
  std::thread toucher([&] {
    while (sending.load()) {
      plugin.Touch();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  std::atomic<std::uint64_t> refusals{0};
  std::array<std::uint32_t, kProducers> attempts{};
  std::uint64_t acceptedSoFar = 0;
  const std::uint32_t perRound = kTotal / kProducers / kRounds;
  for (std::uint32_t round = 0; round < kRounds; ++round) {
    std::vector<std::thread> producers;
    for (std::uint32_t p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        const std::uint32_t goal = round == kRounds - 1 ? kTotal / kProducers : perRound * (round + 1);
        while (host.accepted[p].size() < goal) {
          const std::uint32_t attempt = attempts[p]++;
          ASSERT_LE(attempt, kAttemptMask);
          const std::int32_t result = plugin.Send(p << kAttemptBits | attempt, RequestOf(attempt));
          if (result == 0) {
            host.accepted[p].push_back(attempt);
          } else {
            ASSERT_EQ(result, 2);
            // The queue is full; the host tries again a little later.
            ++refusals;
            std::this_thread::yield();
          }
        }
      });
    }
    for (auto& producer : producers) producer.join();
    acceptedSoFar = 0;
    for (const auto& list : host.accepted) acceptedSoFar += list.size();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (host.answers.load() < acceptedSoFar && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(host.answers.load(), acceptedSoFar) << "round " << round;
    // An idle gap: the worker reloads.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }
  sending = false;
  toucher.join();
  plugin.finalize();

  EXPECT_EQ(acceptedSoFar, kTotal);
  EXPECT_EQ(host.answers.load(), acceptedSoFar);  // nothing more after Finalize
  EXPECT_EQ(host.wrong.load(), 0u) << host.firstWrong;
  for (std::uint32_t p = 0; p < kProducers; ++p) {
    // Exactly once each, in acceptance order, and never a refused attempt.
    EXPECT_TRUE(host.answered[p] == host.accepted[p]) << "producer " << p;
  }
  EXPECT_EQ(log.Added(failureLine), static_cast<int>(host.throws.load()));
  EXPECT_GE(log.Added("Voice parameters reloaded!!!"), 1);
  if (!kWindows) {
    EXPECT_GT(host.throws.load(), 0u);
  }
  std::cout << kTotal << " requests, " << refusals.load() << " refusals, " << host.throws.load()
            << " failing callbacks, " << log.Added("Voice parameters reloaded!!!") << " reloads\n";
  gLoad = nullptr;
}

// ------------------------------------------------------------------ blocking the worker

// A callback that holds the worker on the tag it is told to, until the test
// lets it go. The host must not make its callback wait for a thread inside
// Finalize, so the test lets it go right before calling Finalize.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  std::uint32_t holdTag = 0;
  bool holding = false;
  bool open = false;
  std::uint64_t answers = 0;

  void Arm(std::uint32_t tag) {
    std::lock_guard<std::mutex> guard(lock);
    holdTag = tag;
    holding = false;
    open = false;
    answers = 0;
  }
  void WaitUntilHolding() {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, kPatience, [this] { return holding; })) << "the worker never came";
  }
  void Open() {
    std::lock_guard<std::mutex> guard(lock);
    open = true;
    changed.notify_all();
  }
  std::uint64_t Answers() {
    std::lock_guard<std::mutex> guard(lock);
    return answers;
  }
};

Gate gGate;

void KESTROVA_STDCALL GateCallback(std::uint32_t tag, const char*, const char*, std::int32_t, std::uint32_t) {
  std::unique_lock<std::mutex> guard(gGate.lock);
  ++gGate.answers;
  if (tag == gGate.holdTag) {
    gGate.holding = true;
    gGate.changed.notify_all();
    gGate.changed.wait_for(guard, kPatience, [] { return gGate.open; });
  } else {
    // A host that takes its time over each answer: between the gate's
    // opening and the stop request the worker answers only a few tasks,
    // however late the stopping thread gets to run.
    guard.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Lets the held worker go and calls Finalize right after, on another
// thread, so that a hang fails the test instead of holding it forever.
void OpenAndFinalizeWithin(PluginCopy& plugin, std::chrono::seconds patience) {
  auto done = std::async(std::launch::async, [&plugin] {
    gGate.Open();
    plugin.finalize();
  });
  if (done.wait_for(patience) != std::future_status::ready) {
    ADD_FAILURE() << "Finalize_Plugin did not return";
    std::abort();
  }
}

#if defined(__linux__)
// A field of /proc/self/status, in its own unit (kB for memory); -1 when
// missing.
long long ProcStatus(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

// A joined thread leaves the count a moment after the join returns.
bool ThreadsComeBackTo(long long count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ProcStatus("Threads") != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}
#endif

TEST(StressTest, RepeatedInitAndFinalizeDoNotGrow) {
  constexpr std::uint32_t kCycles = Scaled(1000, 150, 60);
  const LogCounts log({"Voice processor: STARTED", "Voice processor: STOPPED"});
  // The demo scenario and large requests, so that an engine or a task lost
  // in every cycle would show in the process's memory.
  const std::string demo = ReadFileText(fs::path(KESTROVA_SOURCE_DIR) / "examples" / "Common Scenario.snr");
  ASSERT_GT(demo.size(), 1000u);
  PluginCopy plugin(&demo);
  const std::string large = "ScnRequestID=2\r\nVoiceLanguage=1\r\nVoiceParams=Pad=" + std::string(16000, 'p');
#if defined(__linux__)
  constexpr std::uint32_t kWarmUp = 20;
  long long rssAfterWarmUp = 0;
  const long long threadsBefore = ProcStatus("Threads");
#endif
  for (std::uint32_t cycle = 0; cycle < kCycles; ++cycle) {
    gGate.Arm(1);
    plugin.Start(&GateCallback, cycle);
    ASSERT_EQ(plugin.Send(1, "ScnRequestID=1"), 0);
    // Tasks behind the held one keep the worker busy across the moment of
    // the stop request, so that Finalize need not wait out an idle pass.
    for (std::uint32_t tag = 2; tag <= 4; ++tag) ASSERT_EQ(plugin.Send(tag, large), 0);
    gGate.WaitUntilHolding();
    OpenAndFinalizeWithin(plugin, kPatience);
    ASSERT_EQ(plugin.Send(5, "ScnRequestID=3"), 1) << "cycle " << cycle;
#if defined(__linux__)
    ASSERT_TRUE(ThreadsComeBackTo(threadsBefore)) << "the worker of cycle " << cycle << " is still there";
    if (cycle + 1 == kWarmUp) rssAfterWarmUp = ProcStatus("VmRSS");
#endif
  }
  EXPECT_EQ(log.Added("Voice processor: STARTED"), static_cast<int>(kCycles));
  EXPECT_EQ(log.Added("Voice processor: STOPPED"), static_cast<int>(kCycles));
#if defined(__linux__)
  // Sanitizers keep freed memory in quarantine and shadow; there LSan checks
  // at exit instead.
  if (!kSanitized) {
    const long long growth = ProcStatus("VmRSS") - rssAfterWarmUp;
    std::cout << "resident memory growth after warm-up: " << growth << " kB over " << kCycles - kWarmUp << " cycles\n";
    EXPECT_LT(growth, 16 * 1024) << "kB";
  }
#endif
}

TEST(StressTest, FinalizeWhileTenThousandTasksWaitReturnsPromptlyAndAnswersNoneOfThem) {
  const LogCounts log({"Voice processor: STOPPED", "Finalize Voice Plugin - OK"});
  PluginCopy plugin(&kScenario);
  gGate.Arm(1);
  plugin.Start(&GateCallback);
  ASSERT_EQ(plugin.Send(1, "ScnRequestID=1"), 0);
  gGate.WaitUntilHolding();
  const std::string request = "ScnRequestID=2\r\nVoiceIdents=0-\r\nVoiceParams=Pad=" + std::string(200, 'p');
  for (std::uint32_t tag = 2; tag <= 10001; ++tag) ASSERT_EQ(plugin.Send(tag, request), 0) << tag;

  const auto started = std::chrono::steady_clock::now();
  OpenAndFinalizeWithin(plugin, std::chrono::seconds(60));
  const auto took = std::chrono::steady_clock::now() - started;
  std::cout << "Finalize took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  // The held task and the few the worker took between the gate's opening
  // and the stop request (each a millisecond long); the rest are freed
  // unanswered (LSan checks the freeing).
  std::cout << gGate.Answers() << " of 10001 answered\n";
  EXPECT_LT(gGate.Answers(), 1000u);
  EXPECT_EQ(log.Added("Voice processor: STOPPED"), 1);
  EXPECT_EQ(log.Added("Finalize Voice Plugin - OK"), 1);
  EXPECT_EQ(plugin.Send(20000, "ScnRequestID=1"), 1);
}

}  // namespace

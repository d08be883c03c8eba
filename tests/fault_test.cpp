// Fault tests of the built library: the scenario file goes missing, is
// replaced, held open by another writer, emptied or replaced by garbage
// between requests, rewritten in place or renamed over without an attribute
// change, replaced by a pipe, a device or a file too large; the Logs
// directory cannot be created. Through all of it the plug-in keeps
// answering every request with the texts of its contract and answers
// correctly again once the scenario is good. (Faults of the log-client
// library: logclient_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PluginHarness.h"

namespace {

using namespace kestrova::testing;
namespace os = kestrova::os;

std::string Garbage(std::size_t size) {
  std::string bytes(size, '\0');
  std::mt19937 random(20240517);
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const auto word = static_cast<std::uint32_t>(random());
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
  }
  return bytes;
}

// ------------------------------------------------------------------ scenario faults

TEST(FaultTest, ScenarioFaultsBetweenRequestsAreAnsweredWithTheContractTextsUntilAGoodReload) {
  const std::string readFailure = "TextFileVoiceProcessor.Execute - Exception: ";
  const LogCounts log({readFailure, "Voice parameters reloaded!!!"});
  PluginCopy plugin(&kScenarioA);
  plugin.Start(&RecordCallback);
  Asker asker(plugin);
  asker.ExpectAnswers(kAnswersA, "at start");

  std::optional<os::FileWriteHold> hold;
  struct Step {
    const char* state;
    std::function<void()> fault;
    bool touch;  // whether an attribute change announces it
    const Expected* expected;
  };
  const std::vector<Step> steps = {
      {"removed", [&] { fs::remove(plugin.ScenarioPath()); }, true, &kAnswersMissing},
      {"written again", [&] { plugin.WriteScenario(kScenarioA); }, true, &kAnswersA},
      {"held open by another writer",
       [&] {
         hold.emplace(plugin.ScenarioPath().string());
         ASSERT_TRUE(hold->Held());
       },
       true, &kAnswersMissing},
      // A failed reload is tried again on every idle pass, without a change.
      {"released", [&] { hold.reset(); }, false, &kAnswersA},
      {"replaced", [&] { plugin.WriteScenario(kScenarioB); }, true, &kAnswersB},
      {"truncated to zero", [&] { plugin.WriteScenario(""); }, true, &kAnswersEmpty},
      {"written again", [&] { plugin.WriteScenario(kScenarioA); }, true, &kAnswersA},
      {"replaced by 20 MB of garbage", [&] { plugin.WriteScenario(Garbage(20u << 20)); }, true, &kAnswersEmpty},
      // Beyond the largest scenario that is read.
      {"replaced by 50 MB of garbage", [&] { plugin.WriteScenario(Garbage(50u << 20)); }, true, &kAnswersMissing},
      {"written at last", [&] { plugin.WriteScenario(kScenarioB); }, true, &kAnswersB},
  };
  int touches = 0;
  for (const Step& step : steps) {
    step.fault();
    if (step.touch) {
      plugin.Touch();
      ++touches;
    }
    asker.ExpectAnswers(*step.expected, step.state);
  }
  FinalizeWithin(plugin);

  // The held file failed at least one reload, logged with its reason; every
  // announced change reloaded (the failing ones log no reload line).
  EXPECT_GE(log.Added(readFailure), 1);
  EXPECT_GE(log.Added("Voice parameters reloaded!!!"), touches - 1);
}

// Editors and copies change the scenario without any attribute change: a
// rewrite in place (truncated, then written after a pause), a file renamed
// over it, a copy over it, its removal. The plug-in reloads once the write
// is complete, so that a half-written file read in between is not served
// for good.
TEST(FaultTest, AScenarioRewrittenRenamedOrCopiedOverIsReloadedWhenTheWriteEnds) {
  PluginCopy plugin(&kScenarioA);
  plugin.Start(&RecordCallback);
  Asker asker(plugin);
  asker.ExpectAnswers(kAnswersA, "at start");

  // Truncated and left open by its writer; an attribute change elsewhere
  // makes the worker read it now, half-written (empty). Windows refuses the
  // read while the writer holds the file, and the worker tries again.
  std::ofstream writer(plugin.ScenarioPath(), std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(writer.good());
  writer.flush();
  plugin.Touch();
  asker.ExpectAnswers(kWindows ? kAnswersMissing : kAnswersEmpty, "half-written");
  // The writer finishes; nothing else happens in the directory.
  writer << kScenarioB;
  writer.close();
  asker.ExpectAnswers(kAnswersB, "written in place, complete");

  struct Step {
    const char* state;
    std::function<void()> change;
    const Expected* expected;
  };
  const std::vector<Step> steps = {
      {"renamed over",
       [&] {
         const fs::path saved = plugin.Dir() / "Common Scenario.snr.new";
         WriteFileText(saved, kScenarioA);
         fs::rename(saved, plugin.ScenarioPath());
       },
       &kAnswersA},
      {"copied over", [&] { plugin.WriteScenario(kScenarioB); }, &kAnswersB},
      {"removed", [&] { fs::remove(plugin.ScenarioPath()); }, &kAnswersMissing},
      {"created again", [&] { plugin.WriteScenario(kScenarioA); }, &kAnswersA},
  };
  for (const Step& step : steps) {
    step.change();
    asker.ExpectAnswers(*step.expected, step.state);
  }
  FinalizeWithin(plugin);
}

// What is not a regular file is never read (a pipe would hold the worker,
// a device feed it forever), nor a file larger than a scenario may be: the
// plug-in answers as without a scenario, logs why, and reads the next good
// file. Finalize_Plugin returns throughout.
TEST(FaultTest, AScenarioThatIsNoRegularFileOrTooLargeIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false: not on this system
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a named pipe", [](const fs::path& path) { return os::CreateFifo(path.string()); }, "Not a regular file"},
      {"a link to an endless device",
       [](const fs::path& path) {
         if (kWindows) return false;
         fs::create_symlink("/dev/zero", path);
         return true;
       },
       "Not a regular file"},
      {"a file larger than 32 MiB",
       [](const fs::path& path) {
         std::ofstream out(path, std::ios::binary);
         out.seekp(static_cast<std::streamoff>((32u << 20) + 1));
         out.put(']');
         return out.good();
       },
       "Larger than 32 MiB"},
  };
  PluginCopy plugin(&kScenarioA);
  plugin.Start(&RecordCallback);
  Asker asker(plugin);
  asker.ExpectAnswers(kAnswersA, "at start");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = "TextFileVoiceProcessor.Execute - Exception: Cannot open file \"" +
                             plugin.ScenarioPath().string() + "\". " + c.reason;
    const LogCounts log({line});
    fs::remove(plugin.ScenarioPath());
    if (!c.make(plugin.ScenarioPath())) continue;
    plugin.Touch();
    asker.ExpectAnswers(kAnswersMissing, c.name);
    EXPECT_GE(log.Added(line), 1);
    fs::remove(plugin.ScenarioPath());
    plugin.WriteScenario(kScenarioB);
    asker.ExpectAnswers(kAnswersB, std::string(c.name) + ", then a good file");
  }
  FinalizeWithin(plugin);
}

// A scenario held by another writer fails every reload, and every idle
// pass tries again: the failure is logged once, not every 50 ms.
TEST(FaultTest, AReloadThatKeepsFailingIsLoggedOnce) {
  PluginCopy plugin(&kScenarioA);
  plugin.Start(&RecordCallback);
  Asker asker(plugin);
  asker.ExpectAnswers(kAnswersA, "at start");
  const std::string failure = "TextFileVoiceProcessor.Execute - Exception: Cannot open file \"" +
                              plugin.ScenarioPath().string() + "\". ";
  const LogCounts log({failure});
  {
    os::FileWriteHold hold(plugin.ScenarioPath().string());
    ASSERT_TRUE(hold.Held());
    plugin.Touch();
    asker.ExpectAnswers(kAnswersMissing, "held");
    // Twenty idle passes and more.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(log.Added(failure), 1);
  }
  asker.ExpectAnswers(kAnswersA, "released");
  FinalizeWithin(plugin);
  EXPECT_EQ(log.Added(failure), 1);
}

// ------------------------------------------------------------------ log faults

// Puts a regular file where the Logs directory belongs, so that no log
// directory can be created; puts everything back when it goes.
class LogsBlocked {
 public:
  LogsBlocked() : logs_(fs::path(ProgramDir()) / "Logs"), aside_(fs::path(ProgramDir()) / "Logs.aside") {
    std::error_code ec;
    fs::remove_all(aside_, ec);
    if (fs::exists(logs_)) fs::rename(logs_, aside_);
    WriteFileText(logs_, kContent);
  }
  ~LogsBlocked() {
    std::error_code ec;
    fs::remove(logs_, ec);
    if (fs::exists(aside_, ec)) fs::rename(aside_, logs_, ec);
  }
  LogsBlocked(const LogsBlocked&) = delete;
  LogsBlocked& operator=(const LogsBlocked&) = delete;

  bool Untouched() const { return fs::is_regular_file(logs_) && ReadFileText(logs_) == kContent; }

 private:
  static constexpr const char* kContent = "not a directory";
  fs::path logs_;
  fs::path aside_;
};

TEST(FaultTest, WithoutAWritableLogsDirectoryThePlugInWorksOnAndLosesItsLines) {
  LogsBlocked blocked;
  PluginCopy plugin(&kScenarioA);
  plugin.Start(&RecordCallback);
  Asker asker(plugin);
  asker.ExpectAnswers(kAnswersA, "Logs is a file");
  plugin.WriteScenario(kScenarioB);
  plugin.Touch();  // a reload, which logs
  asker.ExpectAnswers(kAnswersB, "Logs is a file, after a reload");
  FinalizeWithin(plugin);
  EXPECT_TRUE(blocked.Untouched());
}

}  // namespace

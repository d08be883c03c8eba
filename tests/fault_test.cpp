// Fault tests of the built library: the scenario file goes missing, is
// replaced, held open by another writer, emptied or replaced by garbage
// between requests; the Logs directory cannot be created. Through all of it
// the plug-in keeps answering every request with the texts of its contract
// and answers correctly again once the scenario is good. (Faults of the
// log-client library: logclient_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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
      {"replaced by 50 MB of garbage", [&] { plugin.WriteScenario(Garbage(50u << 20)); }, true, &kAnswersEmpty},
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

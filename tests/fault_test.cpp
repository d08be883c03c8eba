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
#include "os_testing.h"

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

// Asks for a while, leaving idle gaps in which the worker may reload: every
// answer must be the expected one all along.
void ExpectAnswersThroughout(Asker& asker, const Expected& expected, const std::string& state) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
  int asked = 0;
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_EQ(asker.Ask(kLanguageRequest), expected.language) << state << ", answer " << asked;
    ASSERT_EQ(asker.Ask(kNoLanguageRequest), expected.noLanguage) << state << ", answer " << asked;
    ++asked;
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
  }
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
    bool steady = false;  // the answers stay as they were, all along
  };
  const std::vector<Step> steps = {
      {"removed", [&] { plugin.RemoveScenario(); }, true, &kAnswersMissing},
      {"written again", [&] { plugin.WriteScenario(kScenarioA); }, true, &kAnswersA},
      // Held by a writer: the scenario loaded before goes on serving.
      {"held open by another writer",
       [&] {
         hold.emplace(plugin.ScenarioPath().string());
         ASSERT_TRUE(hold->Held());
       },
       true, &kAnswersA, true},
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
    if (step.steady) ExpectAnswersThroughout(asker, *step.expected, step.state);
    asker.ExpectAnswers(*step.expected, step.state);
  }
  FinalizeWithin(plugin);

  // The held file failed at least one reload, logged with its reason; every
  // announced change reloaded (the failing ones log no reload line).
  EXPECT_GE(log.Added(readFailure), 1);
  EXPECT_GE(log.Added("Voice parameters reloaded!!!"), touches - 1);
}

// A writer that holds the scenario open and pauses half-way (after the
// truncation, or half of the new text) leaves a file that must not be
// served: neither the creation or truncation itself nor an attribute change
// in the folder meanwhile loads it. What was served before goes on being
// served (nothing, when there was no scenario), until the writer closes
// the file; then the whole new file is loaded.
TEST(FaultTest, AScenarioIsNotLoadedWhileItsWriterHoldsItHalfWritten) {
  const std::size_t half = kScenarioB.find("[Events.1]");
  ASSERT_NE(half, std::string::npos);
  struct Case {
    const char* name;
    bool existsBefore;         // the scenario A is there when the writer starts
    std::string_view written;  // what the writer has written when it pauses
  };
  const std::vector<Case> cases = {
      {"rewritten in place, paused after the truncation", true, ""},
      {"rewritten in place, paused half-way", true, std::string_view(kScenarioB).substr(0, half)},
      {"created where there was none, paused half-way", false, std::string_view(kScenarioB).substr(0, half)},
  };
  PluginCopy plugin(nullptr);
  // Linux sees the writer's work; Windows refuses the read while the writer
  // holds the file. Either way the log says so once, not at every retry.
  const std::string put = "TextFileVoiceProcessor.Execute - Exception: Scenario file \"" +
                          plugin.ScenarioPath().string() +
                          (kWindows ? "\" is held open by a writer: it is loaded once the writer lets it go"
                                    : "\" is being written: it is loaded once its writer has closed it") +
                          "; the scenario loaded before stays in use";
  const LogCounts log({put});
  plugin.Start(&RecordCallback);
  Asker asker(plugin);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected& before = c.existsBefore ? kAnswersA : kAnswersMissing;
    if (c.existsBefore) {
      plugin.WriteScenario(kScenarioA);
    } else {
      plugin.RemoveScenario();
    }
    asker.ExpectAnswers(before, "before the writer starts");
    {
      std::ofstream writer(plugin.ScenarioPath(), std::ios::binary | std::ios::trunc);
      ASSERT_TRUE(writer.good());
      writer << c.written;
      writer.flush();
      ExpectAnswersThroughout(asker, before, "while the writer pauses");
      plugin.Touch();
      ExpectAnswersThroughout(asker, before, "an attribute change while the writer pauses");
      writer << std::string_view(kScenarioB).substr(c.written.size());
    }
    asker.ExpectAnswers(kAnswersB, "once the writer has closed the file");
  }
  FinalizeWithin(plugin);
  EXPECT_EQ(log.Added(put), 1) << "two rewrites within the minute, many retries: one line";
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
  // asks for a reload now. The half-written (empty) file is not loaded, and
  // the scenario loaded before goes on serving.
  std::ofstream writer(plugin.ScenarioPath(), std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(writer.good());
  writer.flush();
  plugin.Touch();
  ExpectAnswersThroughout(asker, kAnswersA, "half-written");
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
      {"removed", [&] { plugin.RemoveScenario(); }, &kAnswersMissing},
      {"created again", [&] { plugin.WriteScenario(kScenarioA); }, &kAnswersA},
  };
  for (const Step& step : steps) {
    step.change();
    asker.ExpectAnswers(*step.expected, step.state);
  }
  FinalizeWithin(plugin);
}

// A scenario that is a link to a file in another folder: writes of that
// file happen there, yet they reload the scenario as writes of the file
// itself do; pointing the link elsewhere moves the watch along.
TEST(FaultTest, ALinkedScenarioIsReloadedWhenTheFileItLeadsToChanges) {
  if (kWindows) GTEST_SKIP() << "links are made with POSIX calls here";
  PluginCopy plugin(nullptr);
  const fs::path elsewhere = plugin.Dir() / "elsewhere";
  const fs::path further = plugin.Dir() / "further";
  fs::create_directories(elsewhere);
  fs::create_directories(further);
  WriteFileText(elsewhere / "a.snr", kScenarioA);
  fs::create_symlink(elsewhere / "a.snr", plugin.ScenarioPath());
  plugin.Start(&RecordCallback);
  Asker asker(plugin);
  asker.ExpectAnswers(kAnswersA, "at start");

  struct Step {
    const char* state;
    std::function<void()> change;
    const Expected* expected;
  };
  const std::vector<Step> steps = {
      {"the file it leads to written in place", [&] { WriteFileText(elsewhere / "a.snr", kScenarioB); }, &kAnswersB},
      {"a file renamed over it in its folder",
       [&] {
         WriteFileText(elsewhere / "a.snr.new", kScenarioA);
         fs::rename(elsewhere / "a.snr.new", elsewhere / "a.snr");
       },
       &kAnswersA},
      {"the link pointed at a file in a third folder",
       [&] {
         WriteFileText(further / "b.snr", kScenarioB);
         const fs::path link = plugin.Dir() / "link.new";
         fs::create_symlink(further / "b.snr", link);
         fs::rename(link, plugin.ScenarioPath());
       },
       &kAnswersB},
      {"that file written in place", [&] { WriteFileText(further / "b.snr", kScenarioA); }, &kAnswersA},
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
  const auto lineOf = [&](const Case& c) {
    return "TextFileVoiceProcessor.Execute - Exception: Cannot open file \"" + plugin.ScenarioPath().string() + "\". " +
           c.reason;
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(lineOf(c));
  const LogCounts log(lines);
  std::vector<const Case*> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin.RemoveScenario();
    if (!c.make(plugin.ScenarioPath())) continue;
    made.push_back(&c);
    plugin.Touch();
    asker.ExpectAnswers(kAnswersMissing, c.name);
    plugin.RemoveScenario();
    plugin.WriteScenario(kScenarioB);
    asker.ExpectAnswers(kAnswersB, std::string(c.name) + ", then a good file");
  }
  FinalizeWithin(plugin);
  // Each reason is logged; the same one again within the minute (a pipe,
  // then a device) is counted for the next line, good loads in between.
  for (const Case* c : made) EXPECT_GE(log.Added(lineOf(*c)), 1) << c->name;
}

// A scenario held by another writer fails every reload, and every idle
// pass tries again: the failure is logged once, not every 50 ms, and says
// that the scenario loaded before stays in use.
TEST(FaultTest, AReloadThatKeepsFailingIsLoggedOnce) {
  PluginCopy plugin(&kScenarioA);
  plugin.Start(&RecordCallback);
  Asker asker(plugin);
  asker.ExpectAnswers(kAnswersA, "at start");
  const std::string failure = "TextFileVoiceProcessor.Execute - Exception: Scenario file \"" +
                              plugin.ScenarioPath().string() + "\" is held open by a writer";
  const LogCounts log({failure});
  {
    os::FileWriteHold hold(plugin.ScenarioPath().string());
    ASSERT_TRUE(hold.Held());
    plugin.Touch();
    ExpectAnswersThroughout(asker, kAnswersA, "held");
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

// The three readers of a request agree on every input: the library through
// its exports, kestrova-host (the program, which sends its options as a
// request and prints the answer) and kestrova-scn trace (which composes a
// request itself). A table of inputs, each with the answer the plug-in
// gives, is put to all three.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PluginHarness.h"
#include "support/HostRun.h"
#include "scnAuthor.h"
#include "scnExplain.h"
#include "scnNumberText.h"

namespace kestrova::testing {
namespace {

// Blank lines count as none; Other exists only in language 1.
const std::string kScenario =
    "[Languages]\n1=English\n"
    "[Events]\n0=1\n1=2,%Name\n2=\n3=3\n"
    "[Events.1]\nBase=$1000\n0=1\n1=2\n"
    "[Other.1]\n0=5\n";

// One row of the table: an absent optional means the option is not sent at all, while an empty
// string sends it empty, so "no idents" and "empty idents" test different requests that must give
// the same answer. An empty error means the plug-in serves the request, and a null result means
// only the start of the served answer is compared.
struct Input {
  const char* label;
  std::optional<std::string> section, language, idents;
  std::vector<std::string> params;
  // The plug-in's answer: an error text, or the result when served.
  const char* error;
  const char* result;
};

// GoogleTest prints a failing parameter through this, so a failure names the row by its label.
void PrintTo(const Input& c, std::ostream* os) { *os << c.label; }

const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = {
      {"no idents", {}, {}, {}, {}, "", "$0001,$0002,"},
      {"empty idents", {}, {}, "", {}, "", "$0001,$0002,"},
      {"open range", {}, {}, "0-", {"Name=Ann"}, "", "$0001,$0002,Ann"},
      {"open range in a language", {}, "1", "0-", {}, "", "$1001,$1002"},
      {"one identifier", {}, {}, "3", {}, "", "$0003"},
      {"one identifier hex", {}, {}, "$3", {}, "", "$0003"},
      {"one identifier without a line", {}, {}, "7", {}, "", ""},
      {"negative alone", {}, {}, "-5", {}, "", ""},
      {"list", {}, {}, "3,0", {}, "", "$0003,$0001"},
      {"list with a blank line", {}, {}, "0,2,3", {}, "", "$0001,,$0003"},
      {"list range", {}, {}, "0-1,3", {"Name=Lee"}, "", "$0001,$0002,Lee,$0003"},
      {"list past the lines", {}, {}, "3-5", {}, "", "$0003,,"},
      {"falling range", {}, {}, "7-5", {}, "", ""},
      {"blanks", {}, {}, "   ", {}, "", ""},
      {"open end", {}, {}, "3-", {}, "Bad Ident list!", ""},
      {"open end in a list", {}, {}, "1,3-", {}, "Bad Ident list!", ""},
      {"blank before 0-", {}, {}, " 0-", {}, "Bad Ident list!", ""},
      {"missing start", {}, {}, "1,-5", {}, "Bad Ident list!", ""},
      {"empty item", {}, {}, "1,,2", {}, "Bad Ident list!", ""},
      {"minus one", {}, {}, "-1", {}, "Bad Ident list!", ""},
      {"blanks around the dash", {}, {}, "3 - 5", {}, "Bad Ident list!", ""},
      {"no number", {}, {}, "a", {}, "Bad Ident list!", ""},
      {"5000 listed", {}, {}, "0-4999", {}, "Too big Ident list!", ""},
      {"4999 listed", {}, "1", "0-4997,1", {}, "", nullptr},
      {"unknown language", {}, "9", "0", {}, "Error set language!", ""},
      {"no language, other section", "Other", {}, "0", {}, "Error set language!", ""},
      {"no language, events in lower case", "events", {}, "0", {}, "Error set language!", ""},
      {"language, other section", "Other", "1", "0-", {}, "", "$0005"},
      {"language, no such section", "Nowhere", "1", "0-", {}, "", ""},
      {"empty section", "", {}, "3", {}, "", "$0003"},
      {"quoted parameter", {}, {}, "1", {"Name=Ann Lee"}, "", "$0002,Ann Lee"},
  };
  return inputs;
}

// ------------------------------------------------------------------ the three

// The request that kestrova-host writes for these options.
std::string RequestOf(const Input& input) {
  std::string text = "ScnRequestID=1";
  if (input.section) text += "\r\nVoiceSection=" + *input.section;
  if (input.language) text += "\r\nVoiceLanguage=" + *input.language;
  if (input.idents) text += "\r\nVoiceIdents=" + *input.idents;
  std::string params;
  for (const std::string& param : input.params) {
    if (!params.empty()) params += ',';
    // A parameter holding a blank is quoted, so {"Name=Ann Lee"} becomes VoiceParams="Name=Ann
    // Lee" while Name=Ann stays bare.
    params += param.find(' ') == std::string::npos ? param : "\"" + param + "\"";
  }
  if (!input.params.empty()) text += "\r\nVoiceParams=" + params;
  return text;
}

HostRun RunHost(const fs::path& dir, const Input& input) {
  // Each value is shell-quoted, so inputs such as "   " or "3 - 5" reach the host as one argument,
  // unsplit.
  std::string arguments = "--library " + ShellQuoted((dir / LibraryName()).string());
  if (input.section) arguments += " --section " + ShellQuoted(*input.section);
  if (input.language) arguments += " --lang " + ShellQuoted(*input.language);
  if (input.idents) arguments += " --idents " + ShellQuoted(*input.idents);
  for (const std::string& param : input.params) arguments += " --param " + ShellQuoted(param);
  HostRun run = RunProgram(KESTROVA_HOST_FILE, arguments, dir);
  // The answer's lines as the host prints them (one a line), joined again.
  run.out = JoinAnswer(SplitAnswer(run.out));
  return run;
}

struct TraceRun {
  bool served = false;
  std::string error;
  std::string answer;
};

TraceRun RunTrace(const fs::path& scenario, const Input& input) {
  author::tScenario loaded;
  TraceRun run;
  // A scenario that fails to load leaves served false, with the loader's text in error.
  if (!loaded.Load(scenario.string(), run.error)) return run;
  author::tTraceRequest request;
  if (input.section) request.section = *input.section;
  if (input.language) request.language = IntegerOf(*input.language, author::kNoLanguage);
  request.idents = input.idents;
  request.parameters = input.params;
  author::tTraceResult result;
  run.served = author::TraceRequest(loaded, request, nullptr, result, run.error);
  run.answer = result.answer;
  return run;
}

class Agreement : public ::testing::TestWithParam<Input> {
 protected:
  // One plug-in copy serves every row of the suite; it is created once here, and RunHost and
  // RunTrace reuse its directory and scenario file.
  static void SetUpTestSuite() {
    plugin_ = new PluginCopy(&kScenario);
    plugin_->Start(RecordCallback);
  }
  static void TearDownTestSuite() {
    delete plugin_;
    plugin_ = nullptr;
  }
  static PluginCopy* plugin_;
};

PluginCopy* Agreement::plugin_ = nullptr;

TEST_P(Agreement, LibraryHostAndTraceAnswerAlike) {
  const Input& input = GetParam();
  Asker asker(*plugin_);
  const std::string answer = asker.Ask(RequestOf(input));
  // Whether the request is served is read only from the row's error text being empty.
  const bool served = std::string(input.error).empty();
  if (input.result != nullptr) {
    EXPECT_EQ(answer, served ? Served("1", input.result) : Refused("1", input.error));
  } else {
    // For the 4999-identifier row, the check is only that the answer begins with the served head
    // for ID 1; rfind from position 0 tests a prefix.
    EXPECT_EQ(answer.rfind(Served("1", ""), 0), 0u) << answer;
  }

  const HostRun host = RunHost(plugin_->Dir(), input);
  EXPECT_EQ(host.out, answer);
  // The host must exit with 0 when the request is served and with 1 when it is refused.
  EXPECT_EQ(host.exitCode, served ? 0 : 1);

  const TraceRun trace = RunTrace(plugin_->ScenarioPath(), input);
  EXPECT_EQ(trace.served, served) << trace.error;
  if (served) {
    // The trace returns only the result, so it is wrapped in the served form before being compared
    // with the library's answer.
    EXPECT_EQ(Served("1", trace.answer), answer);
  } else {
    // The plug-in's text, then why.
    EXPECT_EQ(trace.error.rfind(input.error, 0), 0u) << trace.error;
  }
}

// Each row of Inputs() becomes one test, named by its index and shown by its label.
INSTANTIATE_TEST_SUITE_P(Table, Agreement, ::testing::ValuesIn(Inputs()));

}  // namespace
}  // namespace kestrova::testing

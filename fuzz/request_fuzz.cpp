// Fuzzes the whole request path: the input is the bytes of one request as a
// host hands them to Command_Plugin. Each request is parsed, its language
// selected, its identifiers composed and its answer formatted, the way the
// worker does it, three times: against the demo scenario, against a
// pathological one, and with no usable scenario. Beyond "no crash, no hang",
// every answer must have the four-line form, a refusal must carry one of the
// known error texts, and whatever parsing refuses must be refused the same
// way whichever scenario is loaded.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "scnNumberText.h"
#include "scnVoices.h"
#include "uVoicePlugin.h"

namespace {

using namespace kestrova;

constexpr std::array<std::string_view, 3> kParseErrors = {"There are not requiered parameters!", "Bad Ident list!",
                                                          "Too big Ident list!"};
constexpr std::string_view kNoScenario = "There is not access to <srn> file!";
constexpr std::string_view kNoLanguage = "Error set language!";

struct Answer {
  std::string id;
  std::string status;
  std::string error;
  std::string result;
};

bool IsParseError(std::string_view error) {
  for (std::string_view known : kParseErrors) {
    if (error == known) return true;
  }
  return false;
}

// Splits the answer into its four lines and checks the form: the four keys
// in order, CR LF between the lines and nowhere else, a decimal number, a
// status of 0 or 1, and the text and result that go with the status.
Answer CheckForm(const std::string& text) {
  fuzz::Check(text.find('\0') == std::string::npos, "no NUL inside an answer", text.substr(0, 200));
  Answer answer;
  std::string_view rest = text;
  std::array<std::string*, 4> values = {&answer.id, &answer.status, &answer.error, &answer.result};
  constexpr std::array<std::string_view, 4> keys = {"ScnRequestID=", "VoiceStatus=", "VoiceError=", "VoiceResult="};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    fuzz::Check(rest.substr(0, keys[i].size()) == keys[i], "the answer's keys in order", text.substr(0, 200));
    rest.remove_prefix(keys[i].size());
    const std::size_t end = i + 1 < keys.size() ? rest.find("\r\n") : rest.size();
    fuzz::Check(end != std::string_view::npos, "four lines", text.substr(0, 200));
    *values[i] = std::string(rest.substr(0, end));
    fuzz::Check(values[i]->find_first_of("\r\n") == std::string::npos, "CR LF only between the lines",
                text.substr(0, 200));
    rest.remove_prefix(end);
    if (i + 1 < keys.size()) rest.remove_prefix(2);
  }
  fuzz::Check(std::to_string(IntegerOf(answer.id, 0)) == answer.id, "the number is plain decimal", answer.id);
  fuzz::Check(answer.status == "0" || answer.status == "1", "the status is 0 or 1", answer.status);
  if (answer.status == "0") {
    fuzz::Check(answer.error.empty(), "a served request has no error text", answer.error);
    fuzz::Check(answer.id != "0", "a served request has its number", text.substr(0, 200));
  } else {
    fuzz::Check(answer.result.empty(), "a refused request has no result", answer.result.substr(0, 200));
    fuzz::Check(IsParseError(answer.error) || answer.error == kNoScenario || answer.error == kNoLanguage,
                "a refusal carries a known text", answer.error);
  }
  if (answer.id == "0") {
    fuzz::Check(answer.error == kParseErrors[0], "no number, no service", text.substr(0, 200));
  }
  return answer;
}

Answer Run(std::string_view request, tAutoVoiceHolder* engine, std::int32_t loadStatus) {
  const std::optional<std::string> text = AnswerVoiceRequest(request, engine, loadStatus);
  // With a fixed scenario, composing must not fail: a failure means a fault
  // of the engine, which the worker would hide by not answering.
  fuzz::Check(text.has_value(), "every request is answered", std::string(request.substr(0, 200)));
  return CheckForm(*text);
}

struct Scenarios {
  fuzz::ScratchScenario scratch;
  tAutoVoiceHolder demo;
  tAutoVoiceHolder pathological;

  Scenarios() {
    fuzz::LoadFixed(demo, fuzz::ExamplesDirectory(), "Common Scenario.snr");
    fuzz::Check(scratch.Write(fuzz::kRequestPathological), "the scratch scenario is written",
                scratch.Directory() + scratch.FileName());
    fuzz::LoadFixed(pathological, scratch.Directory(), scratch.FileName());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scenarios scenarios;
  const std::string_view request(reinterpret_cast<const char*>(data), size);

  const Answer demo = Run(request, &scenarios.demo, 0);
  const Answer pathological = Run(request, &scenarios.pathological, 0);
  const Answer unusable = Run(request, nullptr, 3);

  // Parsing comes before the scenario: its verdict is the same everywhere.
  fuzz::Check(demo.id == pathological.id && demo.id == unusable.id, "the number does not depend on the scenario",
              std::string(request.substr(0, 200)));
  if (IsParseError(demo.error)) {
    fuzz::Check(pathological.error == demo.error && unusable.error == demo.error,
                "a parse refusal does not depend on the scenario", demo.error);
  } else {
    fuzz::Check(!IsParseError(pathological.error), "a parsed request parses everywhere", pathological.error);
    fuzz::Check(unusable.error == kNoScenario, "without a scenario a parsed request is refused so", unusable.error);
  }
  return 0;
}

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
#include "scnUtil.h"
#include "scnVoices.h"
#include "uVoicePlugin.h"

namespace {

using namespace kestrova;

// Pathological, yet every identifier composes in a small bounded time: a
// request may select up to 4999 identifiers, so no line here fans out.
constexpr std::string_view kPathological =
    "[Languages]\n"
    "1=One\n"
    "2=Two\n"
    "-1=Minus\n"
    "0=Zero\n"
    "[Macro]\n"
    "Self=@Self\n"
    "PingA=1,@PingB\n"
    "PingB=2,@PingA\n"
    "Deep=IF(T,IF(T,IF(T,IF(T,@Deep))))\n"
    "Calls=NUMBER(@Calls)\n"
    "Unclosed=IF(T,(((((\n"
    "Param=%Param,%Amount,%\n"
    "[Events]\n"
    "Base=$FFFFFFFF\n"
    "0=1,2,3\n"
    "1=@Self\n"
    "2=@PingA,@Deep\n"
    "3=2147483647,$7FFFFFFF,$FFFFFFFF,4294967295,$,1.,@Unclosed\n"
    "4=IFELSE(%Flag,@Param,ELSE,NUMBER(AMOUNT,%Amount))\n"
    "5=CURRENCY(%Sum),DATE(%Date),DURATION(%Seconds),PHONE(%Phone)\n"
    "6=INRANGE(%Amount,0.0,5000.0),NEGATIVE(%Neg),AND(%A,%B),OR(%A),NOT(%A),EMPTY(%X)\n"
    "7=\n"
    "8=%Missing\n"
    "10=after a gap\n"
    "-5=minus five\n"
    "[Events.1]\n"
    "Base=x7FFFFFFF\n"
    "0=1,2,3,NUMBER(AMOUNT,%Amount)\n"
    "1=@PingB\n"
    "2=@Calls\n"
    "[Events.Two]\n"
    "Key=%Lang,%Empty\n"
    "RU.0=@Self\n"
    "RU.1=%Lang\n"
    "[Other.1]\n"
    "Key=Fixed\n"
    "Fixed.0=ASIS(%Name)\n"
    "[Numbers(Amount).1]\n"
    "m.s=@Self\n"
    "t.s=NUMBER(1)\n"
    "h.s=\n"
    "d.s=1,2\n"
    "1=1\n"
    "[Currency.1]\n"
    "Base=-1\n"
    "1=NUMBER(1)\n"
    "[TimeUnits.1]\n"
    "Hour.1=$FFFFFFFF\n"
    "[.1]\n"
    "0=1\n";

constexpr std::array<std::string_view, 3> kParseErrors = {
    "There are not requiered parameters!", "Bad Ident list!", "Too big Ident list!"};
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
  constexpr std::array<std::string_view, 4> keys = {"ScnRequestID=", "VoiceStatus=", "VoiceError=",
                                                    "VoiceResult="};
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
    fuzz::Check(scratch.Write(kPathological), "the scratch scenario is written",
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
    fuzz::Check(unusable.error == kNoScenario, "without a scenario a parsed request is refused so",
                unusable.error);
  }
  return 0;
}

// Fuzzes phrase expansion: the input is a phrase (up to the first line
// break) followed by parameter items (one per line), expanded against the
// demo scenario or against a pathological one: self-referring macros,
// extreme offsets, keys of empty parts, and a macro fan-out that passes the
// size bound only when the long parameter is given (pieces that stay empty
// are bounded by count, not bytes, and would only slow the fuzzer down).
// Also composes a few identifiers with the fuzzed parameters.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "scnVoices.h"

namespace {

using namespace kestrova;

// Every line is something the engine must survive without help.
constexpr std::string_view kPathological =
    "[Languages]\n"
    "1=One\n"
    "2=Two\n"
    "-1=Minus\n"
    "[Macro]\n"
    "Self=@Self\n"
    "PingA=1,@PingB\n"
    "PingB=2,@PingA\n"
    "Deep=IF(T,IF(T,IF(T,IF(T,@Deep))))\n"
    "Fan=@F1,@F1,@F1,@F1,@F1,@F1,@F1,@F1\n"
    "F1=@F2,@F2,@F2,@F2,@F2,@F2,@F2,@F2\n"
    "F2=@F3,@F3,@F3,@F3,@F3,@F3,@F3,@F3\n"
    "F3=ASIS(%Long),ASIS(%Long),ASIS(%Long),ASIS(%Long)\n"
    "Calls=NUMBER(@Calls)\n"
    "Values=CURRENCY(@Calls),DATE(@Calls),DURATION(@Calls),PHONE(@Calls)\n"
    "Unclosed=IF(T,(((((\n"
    "Param=%Param,%Amount,%\n"
    "[Events]\n"
    "Base=$FFFFFFFF\n"
    "Key=%Empty,,%Missing,Fixed\n"
    "Fixed.0=@Self\n"
    "Fixed.1=@PingA\n"
    "Fixed.2=@Fan\n"
    "Fixed.3=@Deep,@Values\n"
    "Fixed.4=2147483647,$7FFFFFFF,$FFFFFFFF,4294967295,$,1.,@Unclosed\n"
    "Fixed.5=IFELSE(%Flag,@Param,ELSE,@Fan)\n"
    "Fixed.4294967291=NUMBER(%Amount)\n"
    "[Events.1]\n"
    "Base=x7FFFFFFF\n"
    "0=1,2,3,NUMBER(%Amount),@Fan\n"
    "1=@PingB\n"
    "[Events.Two]\n"
    "Key=%Lang\n"
    "RU.0=@Self\n"
    "[Numbers(Amount)]\n"
    "m.s=@Self\n"
    "t.s=NUMBER(1)\n"
    "1=@Fan\n"
    "h.s=\n"
    "d.s=1,2\n"
    "[Currency]\n"
    "Base=-1\n"
    "1=NUMBER(1)\n"
    "[TimeUnits]\n"
    "Hour.1=$FFFFFFFF\n"
    "[.1]\n"
    "0=1\n";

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

constexpr std::int32_t kOffsets[8] = {0, 256, -1, std::numeric_limits<std::int32_t>::max(),
                                     std::numeric_limits<std::int32_t>::min(), 0x7FFF, 16, -256};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scenarios scenarios;
  fuzz::Reader in(data, size);
  const std::uint8_t choice = in.Byte();
  const std::uint8_t languagePick = in.Byte();
  // choice: bit 0 the scenario, bits 1-3 the offset, bits 4-7 the
  // identifier (modulo 7), bit 7 also the long parameter.
  tAutoVoiceHolder& holder = (choice & 1) != 0 ? scenarios.pathological : scenarios.demo;
  const std::int32_t offset = kOffsets[(choice >> 1) & 7];

  const std::string_view phrase = in.Until('\n');
  tNameValueList parameters;
  while (!in.AtEnd()) parameters.Add(std::string(in.Until('\n')));
  // A long value lets the fan-out macros grow the text quickly.
  if ((choice & 0x80) != 0) parameters.Add("Long=" + std::string(1000, 'x'));

  fuzz::SelectSomeLanguage(holder, languagePick);
  holder.ExpandPhrase(offset, phrase, parameters);
  // One identifier per input keeps the costly pathological lines from
  // running on every input.
  const std::int32_t ident = (choice >> 4) % 7 == 6 ? -5 : (choice >> 4) % 7;
  bool stop = false;
  holder.ComposeRangeIdent("Events", parameters, ident, stop);
  return 0;
}

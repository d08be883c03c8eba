// Fuzzes phrase expansion: the input is a phrase (up to the first line
// break) followed by parameter items (one per line), expanded against the
// demo scenario or against a pathological one: self-referring macros,
// extreme offsets, keys of empty parts, and a macro fan-out that passes the
// size bound only when the long parameter is given (pieces that stay empty
// are bounded by count, not bytes, and would only slow the fuzzer down).
// Also composes a few identifiers with the fuzzed parameters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "scnVoices.h"

namespace {

using namespace kestrova;

struct Scenarios {
  fuzz::ScratchScenario scratch;
  tAutoVoiceHolder demo;
  tAutoVoiceHolder pathological;

  Scenarios() {
    fuzz::LoadFixed(demo, fuzz::ExamplesDirectory(), "Common Scenario.snr");
    fuzz::Check(scratch.Write(fuzz::kExpandPathological), "the scratch scenario is written",
                scratch.Directory() + scratch.FileName());
    fuzz::LoadFixed(pathological, scratch.Directory(), scratch.FileName());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scenarios scenarios;
  fuzz::Reader in(data, size);
  const std::uint8_t choice = in.Byte();
  const std::uint8_t languagePick = in.Byte();
  // choice: bit 0 the scenario, bits 1-3 the offset, bits 4-7 the
  // identifier (modulo 7), bit 7 also the long parameter.
  tAutoVoiceHolder& holder = (choice & 1) != 0 ? scenarios.pathological : scenarios.demo;
  const std::int32_t offset = fuzz::kOffsets[(choice >> 1) & 7];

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

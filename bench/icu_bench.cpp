// ICU's side of the comparisons: RuleBasedNumberFormat spellout (the
// locale's default rule set) over the same one million integers that NUMBER
// speaks, in every language of the demo.
// Built only when ICU is found. Main thread only.
#include <benchmark/benchmark.h>
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench_support.h"

namespace kestrova::bench {
namespace {

void IcuSpellout(benchmark::State& state, const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::RuleBasedNumberFormat format(icu::URBNF_SPELLOUT, icu::Locale(locale), status);
  if (U_FAILURE(status)) {
    state.SkipWithError((std::string("ICU has no spellout rules: ") + u_errorName(status)).c_str());
    return;
  }
  const auto& numbers = MillionNumbers();
  icu::UnicodeString words;
  std::int64_t spoken = 0;
  for (auto _ : state) {
    for (const std::int32_t n : numbers) {
      words.remove();
      format.format(n, words);
      spoken += words.length();
    }
  }
  benchmark::DoNotOptimize(spoken);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers.size()));
}

}  // namespace

void RegisterIcuBenchmarks() {
  for (const DemoLanguage& language : DemoLanguages()) {
    benchmark::RegisterBenchmark(("ICU/Spellout/" + std::string(language.name)).c_str(), IcuSpellout,
                                 language.locale)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace kestrova::bench

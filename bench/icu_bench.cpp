// ICU's side of the comparisons: RuleBasedNumberFormat spellout (the
// locale's default rule set) over the same one million integers that NUMBER
// speaks, in every language of the demo and in those spoken by imported
// rules only (RulesLanguages), each answer compared with ICU's
// words from a formatter of their own, computed before timing.
// Built only when ICU is found. Main thread only.
#include <benchmark/benchmark.h>
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  // ICU's words for every number, from a formatter of their own, before
  // timing: the measured one must say the same.
  std::u16string expected;
  std::vector<std::uint32_t> ends;
  {
    UErrorCode referenceStatus = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat reference(icu::URBNF_SPELLOUT, icu::Locale(locale), referenceStatus);
    if (U_FAILURE(referenceStatus)) {
      state.SkipWithError(u_errorName(referenceStatus));
      return;
    }
    ends.reserve(numbers.size());
    icu::UnicodeString words;
    for (const std::int32_t n : numbers) {
      words.remove();
      reference.format(n, words);
      expected.append(reinterpret_cast<const char16_t*>(words.getBuffer()), static_cast<std::size_t>(words.length()));
      ends.push_back(static_cast<std::uint32_t>(expected.size()));
    }
  }
  icu::UnicodeString words;
  std::string error;
  for (auto _ : state) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      words.remove();
      format.format(numbers[i], words);
      const std::size_t from = i == 0 ? 0 : ends[i - 1];
      const std::u16string_view want(expected.data() + from, ends[i] - from);
      const std::u16string_view got(reinterpret_cast<const char16_t*>(words.getBuffer()),
                                    static_cast<std::size_t>(words.length()));
      if (got != want) {
        error = "ICU's words for " + std::to_string(numbers[i]) + " changed between two formatters";
        break;
      }
    }
    if (!error.empty()) break;
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers.size()));
}

}  // namespace

void RegisterIcuBenchmarks() {
  for (const DemoLanguage& language : RulesLanguages()) {
    benchmark::RegisterBenchmark(("ICU/Spellout/" + std::string(language.name)).c_str(), IcuSpellout, language.locale)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace kestrova::bench

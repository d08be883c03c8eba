// NUMBER spoken by number rules: each language of RulesLanguages imported
// from ICU's spellout rules at set-up (the importer of kestrova-scn, the
// locale's default rule set as the language's Numbers(Amount) rules), then
// the same one million integers as NUMBER/<language> spoken through
// NUMBER's handler, memos included. Before timing, the words of the first
// numbers are checked against ICU's own (through the importer's catalogue,
// as the every-locale test compares them), and every timed answer is
// compared with what a separate engine said. Built only with ICU.
// Main thread only.
#include <benchmark/benchmark.h>
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "scnEngineTesting.h"
#include "scnImportIcu.h"
#include "scnCommaList.h"
#include "scnNameIndex.h"
#include "scnNumberText.h"
#include "scnText.h"
#include "scnVoices.h"

namespace kestrova::bench {
namespace {

constexpr std::uint32_t kBase = 0x10000;
// How many of the million are checked against ICU's words before timing.
constexpr std::size_t kCheckedAgainstIcu = 20000;

// The imported languages, by locale, imported once per process.
const author::tIcuLanguage* Imported(const std::string& locale, std::string& error) {
  static std::map<std::string, author::tIcuLanguage> imported;
  const auto found = imported.find(locale);
  if (found != imported.end()) return &found->second;
  author::tIcuLanguage language;
  if (!author::ImportIcuLanguage(locale, language, error)) return nullptr;
  return &imported.emplace(locale, std::move(language)).first->second;
}

// ICU's words of `n` and ours (the prompts' catalogue words), both without
// the separators at which the importer split them.
std::string IcuWords(icu::RuleBasedNumberFormat& format, std::int32_t n) {
  icu::UnicodeString words;
  format.format(n, words);
  std::string text;
  words.toUTF8String(text);
  return author::WithoutWordSeparators(text);
}

std::string OurWords(const author::tIcuLanguage& language, const std::string& prompts) {
  std::string out;
  for (const std::string& item : SplitCommaList(prompts)) {
    const auto index = static_cast<std::int64_t>(static_cast<std::uint32_t>(IntegerOf(item, 0))) -
                       static_cast<std::int64_t>(kBase) - 1;
    out += index >= 0 && index < static_cast<std::int64_t>(language.words.size())
               ? language.words[static_cast<std::size_t>(index)]
               : "<" + item + ">";
  }
  return author::WithoutWordSeparators(out);
}

void NumberByRules(benchmark::State& state, const DemoLanguage& which) {
  std::string error;
  const author::tIcuLanguage* language = Imported(which.locale, error);
  if (language == nullptr) {
    state.SkipWithError(("cannot import " + std::string(which.locale) + ": " + error).c_str());
    return;
  }
  const std::string scenario = author::ImportedScenarioText(*language, 1, which.name, kBase);
  const tEngineLoader load = [&scenario](std::string& why) {
    auto engine = LoadEngineFromText(scenario, why);
    if (engine && engine->SelectLanguage(1) != 0) {
      why = "the imported language cannot be selected";
      return std::unique_ptr<tTestVoiceHolder>();
    }
    return engine;
  };
  // The rules speak what ICU spells, before anything is timed.
  {
    const auto engine = load(error);
    UErrorCode status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat format(icu::URBNF_SPELLOUT, icu::Locale(which.locale), status);
    if (!engine || U_FAILURE(status)) {
      state.SkipWithError(engine ? u_errorName(status) : error.c_str());
      return;
    }
    const auto& numbers = MillionNumbers();
    for (std::size_t i = 0; i < kCheckedAgainstIcu && i < numbers.size(); ++i) {
      const std::int32_t n = numbers[i];
      const std::string ours = OurWords(*language, engine->MacroNumber("AMOUNT," + std::to_string(n)));
      const std::string icu = IcuWords(format, n);
      if (ours != icu) {
        state.SkipWithError(("NUMBER " + std::to_string(n) + " by rules " + Difference(icu, ours)).c_str());
        return;
      }
    }
  }
  NumberOverMillion(state, load);
}

}  // namespace

void RegisterRulesBenchmarks() {
  for (const DemoLanguage& language : RulesLanguages()) {
    benchmark::RegisterBenchmark(("NUMBER/Rules/" + std::string(language.name)).c_str(), NumberByRules, language)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace kestrova::bench

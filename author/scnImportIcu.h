// The importer of number words from ICU (kestrova-scn import-icu): a
// locale's spellout rule sets, as ICU's RuleBasedNumberFormat states them,
// rewritten as the engine's number rules over prompt numbers, with the
// language's plural categories and the words each prompt says. Linux only,
// at authoring time: the plug-in never needs ICU.
//
// Prompts are what a voice studio records: the rules' text is split into
// words at blanks, hyphens and soft hyphens only, each distinct word one
// prompt. A word that ICU glues to the words of a substitution (Italian
// "vent" + "i" = "venti") cannot be recorded alone; such a rule is written
// out as one rule per number it covers, whole words only, when it covers
// few numbers (kMaxSpelledRange); a glued word left is named in
// `fragments`.
//
// Single thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::author {

// A rule that glues words to its substitutions is written out number by
// number when it covers at most this many numbers.
inline constexpr std::int64_t kMaxSpelledRange = 1000;

struct tIcuLanguage {
  std::string locale;
  std::string defaultSet;               // ICU's default rule set, with its "%"
  std::vector<std::string> publicSets;  // with their "%"
  std::vector<std::string> keys;        // "Cardinal.one=...", "Ordinal.few=...", "Plural.1=...", "Plural.4=..."
  std::vector<std::string> rules;       // the rule lines over prompt numbers
  std::vector<std::string> words;       // words[i]: the words of prompt number i + 1
  std::vector<std::string> fragments;   // glued words that remain prompts of their own
};

// The locales whose spellout rules ICU keeps (not those that fall back to
// another locale's), in ICU's order.
std::vector<std::string> IcuSpelloutLocales();

// Imports one locale; false, with the reason, when ICU has no spellout
// rules for it.
bool ImportIcuLanguage(const std::string& locale, tIcuLanguage& language, std::string& error);

// The scenario text of an imported language: its [Languages] line and its
// Numbers(Amount) table (Base, Rules, the plural keys, the rules).
std::string ImportedScenarioText(const tIcuLanguage& language, int number, const std::string& name, std::uint32_t base);
// Its catalogue lines: a heading, then "$XXXX<TAB>words" per prompt.
std::string ImportedCatalogueText(const tIcuLanguage& language, int number, const std::string& name,
                                  std::uint32_t base);

// A plural condition as ICU writes it ("n mod 10 in 2..4", "is not") in the
// engine's syntax ("n % 10 = 2..4", "!=").
std::string EnginePluralCondition(std::string_view icu);

// Blanks, hyphens and soft hyphens: where the importer splits words. The
// length in bytes of the separator at `pos` (0: none).
std::size_t WordSeparatorAt(std::string_view text, std::size_t pos);
// The text without its separators: how ICU's words and the prompts' words,
// joined, compare.
std::string WithoutWordSeparators(std::string_view text);

}  // namespace kestrova::author

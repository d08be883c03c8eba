// Every locale that ICU spells out, imported by kestrova-scn's importer and
// spoken by the engine's number rules, against ICU's own spellout: for every
// public rule set every number from 0 to 10 000, the edges of each group
// (10^k, 10^k +- 1, 11 * 10^k, 2 * 10^k and the largest 32-bit number), 2 000
// pseudo-random numbers up to 2 147 483 647 (fixed seed), and negative and
// fractional numbers (fractions where the set has x.x rules). The prompts' words,
// through the imported catalogue and joined without the blanks, hyphens and
// soft hyphens at which the importer split them, must be ICU's words.
//
// Deliberately not interpreted: a decimal-format substitution (=#,##0=, =0=)
// gives digits, not words, and the engine says nothing there. Those numbers
// are counted apart ("digits") and must be ones where ICU writes digits:
//   ja %spellout-numbering-year-latn  every year as digits
//   ta %spellout-ordinal              digits and a suffix from 21 on
//   ru %spellout-ordinal-*, %spellout-numbering-year, hu %spellout-ordinal*
//                                     digits and a point past some size
//   every fraction of %spellout-numbering-year (=0.0=) and of a few
//   ordinals (=#,##0.#=).
// and the numbers of kExceptions below.
//
// Prints one line per locale. Under the sanitizers the sample is smaller
// (0 to 1 000, 200 random numbers), for time.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "support/IcuWords.h"
#include "scnBounds.h"
#include "scnCommaList.h"
#include "scnImportIcu.h"
#include "scnNumberRules.h"
#include "scnNumberText.h"

namespace kestrova {
namespace {

using author::tIcuLanguage;
using testing::HasDigit;

#ifdef KESTROVA_SMALL_SAMPLE
constexpr std::int64_t kAllUpTo = 1000;
constexpr int kRandomCount = 200;
#else
constexpr std::int64_t kAllUpTo = 10000;
constexpr int kRandomCount = 2000;
#endif

constexpr std::uint32_t kBase = 0x10000;

std::vector<std::int64_t> Sample() {
  std::vector<std::int64_t> numbers;
  for (std::int64_t n = 0; n <= kAllUpTo; ++n) numbers.push_back(n);
  for (std::int64_t p = 10; p <= 1000000000; p *= 10) {
    for (const std::int64_t n : {p - 1, p, p + 1, 2 * p, 11 * p, 11 * p + 1, 21 * p, 99 * p + 99}) {
      if (n > kAllUpTo && n <= 2147483647) numbers.push_back(n);
    }
  }
  numbers.push_back(2147483647);
  std::mt19937 random(20231);
  for (int i = 0; i < kRandomCount; ++i) {
    // Spread over the magnitudes: a random number of digits, then digits.
    const int digits = 1 + static_cast<int>(random() % 10);
    std::int64_t n = 0;
    for (int d = 0; d < digits; ++d) n = n * 10 + static_cast<std::int64_t>(random() % 10);
    numbers.push_back(n % 2147483648);
  }
  return numbers;
}

const std::vector<std::int64_t> kNegatives = {-1, -2, -7, -10, -21, -100, -101, -1000, -1234, -1000000, -2147483647};
const std::vector<const char*> kFractions = {"0.5", "0.25", "1.5", "2.75", "12.125", "21.5", "100.0625", "1001.5"};

// What the import cannot say as ICU does, with the reason.
struct tException {
  const char* locale;
  const char* number;
  const char* reason;
};
const tException kExceptions[] = {
    {"pl", "100.0625",
     "ICU's getRules() writes the numerator of %%spellout-fraction as <%%spellout-fraction-digits< without the "
     "second \"<\" that says its leading zeros (0.0625: zero sześć dwa pięć); the rule edited to end in \"<<\" "
     "says them"},
};

bool Excepted(const std::string& locale, const std::string& number) {
  for (const tException& e : kExceptions) {
    if (locale == e.locale && number == e.number) return true;
  }
  return false;
}

struct tCounts {
  std::size_t same = 0;
  std::map<std::string, std::size_t> digits;  // by set: ICU writes digits, the engine says nothing
  std::size_t excepted = 0;
  std::size_t differ = 0;
  std::vector<std::string> examples;
};

class tLocaleCheck {
 public:
  explicit tLocaleCheck(const tIcuLanguage& language) : language_(language) {
    rules_.Parse(language.rules, tRuleLiteral::kPhrase, static_cast<std::int32_t>(kBase), &errors_);
    tNameValueList keys(tItems(language.keys.begin(), language.keys.end()));
    plurals_ = tRulePlurals::FromTable(&keys);
    UErrorCode status = U_ZERO_ERROR;
    icu_ =
        std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale(language.locale.c_str()), status);
    ok_ = U_SUCCESS(status);
  }
  bool Ok() const { return ok_; }
  const std::vector<tRuleError>& Errors() const { return errors_; }

  // The prompts' words, joined without separators.
  std::string Words(const std::string& prompts) const {
    std::string out;
    for (const std::string& item : SplitCommaList(prompts)) {
      const std::int32_t number = IntegerOf(item, -1);
      const std::int64_t index = static_cast<std::int64_t>(static_cast<std::uint32_t>(number)) - kBase - 1;
      if (number == -1 || index < 0 || index >= static_cast<std::int64_t>(language_.words.size())) {
        out += "<" + item + ">";
        continue;
      }
      out += language_.words[static_cast<std::size_t>(index)];
    }
    return author::WithoutWordSeparators(out);
  }

  template <typename Number>
  void Compare(const std::string& set, const Number& number, const std::string& shown, tCounts& counts) {
    const int ours = rules_.FindRuleSet(set);
    std::string prompts;
    bool spoken = false;
    if (ours >= 0) spoken = Say(static_cast<std::size_t>(ours), number, prompts);
    icu::UnicodeString text;
    icu::FieldPosition position;
    UErrorCode status = U_ZERO_ERROR;
    IcuFormat(number, icu::UnicodeString::fromUTF8(set), text, position, status);
    std::string expected;
    text.toUTF8String(expected);
    const std::string want = author::WithoutWordSeparators(expected);
    const std::string got = spoken ? Words(prompts) : std::string();
    if (spoken && got == want) {
      ++counts.same;
    } else if (!spoken && HasDigit(expected)) {
      ++counts.digits[set];
    } else if (Excepted(language_.locale, shown)) {
      ++counts.excepted;
    } else {
      ++counts.differ;
      if (counts.examples.size() < 5) {
        counts.examples.push_back(language_.locale + " " + set + " " + shown + ": ICU \"" + expected +
                                  "\", prompts say \"" + got + "\"" + (spoken ? "" : " (nothing)"));
      }
    }
  }

  bool HasNegativeRule(const std::string& set) const {
    const int s = rules_.FindRuleSet(set);
    return s >= 0 && rules_.HasNegativeRule(static_cast<std::size_t>(s));
  }
  bool HasFractionRule(const std::string& set) const {
    const int s = rules_.FindRuleSet(set);
    return s >= 0 && rules_.HasFractionRule(static_cast<std::size_t>(s));
  }

 private:
  // With the memo of small numbers, as the engine speaks.
  bool Say(std::size_t set, std::int64_t n, std::string& out) {
    return rules_.Format(set, n, plurals_, out, nullptr, &memo_);
  }
  bool Say(std::size_t set, const char* decimal, std::string& out) {
    tRuleNumber number;
    return tRuleNumber::Read(decimal, number) && rules_.Format(set, number, plurals_, out, nullptr, &memo_);
  }
  void IcuFormat(std::int64_t n, const icu::UnicodeString& set, icu::UnicodeString& text, icu::FieldPosition& position,
                 UErrorCode& status) const {
    icu_->format(n, set, text, position, status);
  }
  void IcuFormat(const char* decimal, const icu::UnicodeString& set, icu::UnicodeString& text,
                 icu::FieldPosition& position, UErrorCode& status) const {
    icu_->format(std::stod(decimal), set, text, position, status);
  }

  const tIcuLanguage& language_;
  tNumberRules rules_;
  std::vector<tRuleError> errors_;
  tRulePlurals plurals_;
  tRuleMemo memo_;
  std::unique_ptr<icu::RuleBasedNumberFormat> icu_;
  bool ok_ = false;
};

TEST(IcuSpellout, EveryLocaleSpeaksWhatIcuSpells) {
  const std::vector<std::string> locales = author::IcuSpelloutLocales();
  // ICU 72 has 100; a much smaller list means the locales were not found.
  EXPECT_GE(locales.size(), 90u);
  const std::vector<std::int64_t> sample = Sample();
  std::size_t totalSame = 0;
  std::size_t totalDigits = 0;
  for (const std::string& locale : locales) {
    tIcuLanguage language;
    std::string error;
    ASSERT_TRUE(author::ImportIcuLanguage(locale, language, error)) << error;
    tLocaleCheck check(language);
    ASSERT_TRUE(check.Ok()) << locale;
    for (const tRuleError& e : check.Errors()) {
      ADD_FAILURE() << locale << ": rule line " << e.line + 1 << " (" << language.rules[e.line] << "): " << e.message;
    }
    tCounts counts;
    for (const std::string& set : language.publicSets) {
      for (const std::int64_t n : sample) check.Compare(set, n, std::to_string(n), counts);
      // Negative numbers in every set: one without a -x rule speaks the
      // number by the rule of its size, as ICU does.
      for (const std::int64_t n : kNegatives) check.Compare(set, n, std::to_string(n), counts);
      if (check.HasFractionRule(set)) {
        for (const char* f : kFractions) check.Compare(set, f, f, counts);
      }
    }
    std::cout << locale << ": " << language.publicSets.size() << " rule sets, " << language.words.size() << " prompts, "
              << counts.same << " same";
    for (const auto& [set, count] : counts.digits) {
      std::cout << ", " << count << " digits in " << set;
      totalDigits += count;
    }
    if (counts.excepted > 0) std::cout << ", " << counts.excepted << " excepted";
    if (counts.differ > 0) std::cout << ", " << counts.differ << " DIFFER";
    if (!language.fragments.empty()) std::cout << ", " << language.fragments.size() << " glued words";
    std::cout << "\n";
    EXPECT_EQ(counts.differ, 0u) << locale;
    for (const std::string& example : counts.examples) ADD_FAILURE() << example;
    totalSame += counts.same;
  }
  std::cout << locales.size() << " locales: " << totalSame << " same, " << totalDigits << " digits\n";
}

// The memo of the number rules changes no words: in every locale, every
// public rule set says the sample, the negative numbers and the sample in a
// shuffled order (so that the memo learns its texts in other calls than
// they serve) the same with a memo as without, after nothing, after a word
// and after a comma; and under small budgets it stops where the rules
// without it stop, with the same work charged.
TEST(IcuSpellout, TheRulesMemoChangesNoWordsInAnyLocale) {
  std::vector<std::int64_t> sample = Sample();
  sample.insert(sample.end(), kNegatives.begin(), kNegatives.end());
  std::vector<std::int64_t> shuffled = sample;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  sample.insert(sample.end(), shuffled.begin(), shuffled.end());
  std::size_t compared = 0;
  std::size_t budgeted = 0;
  for (const std::string& locale : author::IcuSpelloutLocales()) {
    tIcuLanguage language;
    std::string error;
    ASSERT_TRUE(author::ImportIcuLanguage(locale, language, error)) << error;
    tNumberRules rules;
    rules.Parse(language.rules, tRuleLiteral::kPhrase, static_cast<std::int32_t>(kBase));
    tNameValueList keys(tItems(language.keys.begin(), language.keys.end()));
    const tRulePlurals plurals = tRulePlurals::FromTable(&keys);
    tRuleMemo memo;
    std::size_t differ = 0;
    for (const std::string& name : language.publicSets) {
      const int found = rules.FindRuleSet(name);
      ASSERT_GE(found, 0) << locale << " " << name;
      const auto set = static_cast<std::size_t>(found);
      std::size_t i = 0;
      for (const std::int64_t n : sample) {
        const char* const before = i % 3 == 0 ? "" : i % 3 == 1 ? "7" : "7,";
        ++i;
        std::string plain = before;
        std::string kept = before;
        const bool plainSpoken = rules.Format(set, n, plurals, plain);
        const bool keptSpoken = rules.Format(set, n, plurals, kept, nullptr, &memo);
        ++compared;
        if (plainSpoken != keptSpoken || plain != kept) {
          if (++differ <= 5)
            ADD_FAILURE() << locale << " " << name << " " << n << ": \"" << plain << "\" without the memo, \"" << kept
                          << "\" with it";
        }
      }
      // Budgets around what the words cost: the same end, the same work.
      for (std::size_t k = 0; k < sample.size(); k += 97) {
        const std::int64_t n = sample[k];
        for (std::size_t work = 1; work < 120; work += 7) {
          std::string outs[2];
          bool spoken[2];
          std::size_t left[2];
          bool exhausted[2];
          for (int withMemo = 0; withMemo < 2; ++withMemo) {
            tExpansionBounds bounds;
            bounds.StartRequest(work, nullptr);
            if (!bounds.StartComposition(1)) break;
            spoken[withMemo] = rules.Format(set, n, plurals, outs[withMemo], &bounds, withMemo != 0 ? &memo : nullptr);
            left[withMemo] = bounds.Left();
            exhausted[withMemo] = bounds.Exhausted();
            bounds.EndComposition();
          }
          ++budgeted;
          if (spoken[0] != spoken[1] || outs[0] != outs[1] || left[0] != left[1] || exhausted[0] != exhausted[1]) {
            if (++differ <= 5)
              ADD_FAILURE() << locale << " " << name << " " << n << " within " << work << ": \"" << outs[0] << "\" ("
                            << left[0] << " left) without the memo, \"" << outs[1] << "\" (" << left[1]
                            << " left) with it";
          }
        }
      }
    }
    EXPECT_EQ(differ, 0u) << locale;
    EXPECT_GT(memo.Kept(), 0u) << locale;
  }
  std::cout << compared << " numbers and " << budgeted << " budgets compared\n";
}

}  // namespace
}  // namespace kestrova

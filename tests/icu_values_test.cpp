// Years, the 12-hour clock, negative numbers and decimals against ICU.
//
// The demo's English: DATE's year (R) against ICU's %spellout-numbering-year
// for every year from 1 to 9999; its 12-hour clock (I and P) against ICU's
// date formatting of the skeleton "h" (the hour and the day period, in the
// order and words ICU gives them) for every hour; NUMBER(DECIMAL,...) of
// negative numbers and decimals against ICU's %spellout-numbering. Words
// come through the prompt catalogue; spacing, hyphens and case are
// normalised.
//
// Every locale that ICU spells out, imported by kestrova-scn's importer:
// DATE's year against ICU's %spellout-numbering-year where the locale has
// that set, else against its default set (the year said as a number);
// NUMBER of negative numbers and decimals against the default set where the
// set has fraction rules, and nothing for a decimal where it has none.
// Where ICU writes digits (a decimal-format substitution), the engine says
// nothing; such cases are counted apart and must be ones with digits.
//
// ICU is a test dependency on Linux only. One thread.
#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/fpositer.h>
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/udat.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/IcuWords.h"
#include "support/TempDir.h"
#include "os.h"
#include "scnCatalogue.h"
#include "scnCommaList.h"
#include "scnDateTime.h"
#include "scnEngineTesting.h"
#include "scnImportIcu.h"
#include "scnNumberRules.h"
#include "scnNumberText.h"
#include "scnVoices.h"

namespace kestrova {
namespace {

using testing::HasDigit;
using testing::kExamples;
using testing::Normalised;
using testing::Utf8;

#ifdef KESTROVA_SMALL_SAMPLE
constexpr int kYearStep = 7;
#else
constexpr int kYearStep = 1;
#endif

// The day count of 1 January of a year, as DATE reads it.
std::string NewYear(int year) { return std::to_string(DayCountOf(year, 1, 1)); }

const std::vector<const char*> kDecimals = {"0.5",    "0.25", "1.5",  "2.75",  "3.25",    "12.125",  "21.5", "100.0625",
                                            "1001.5", "0.05", "-0.5", "-3.25", "-1001.5", "-12.125", "7.0"};
const std::vector<std::int64_t> kNegatives = {-1, -2, -7, -10, -21, -100, -101, -1000, -1234, -1000000, -2147483647};

std::vector<int> Years() {
  std::vector<int> years;
  for (int y = 1; y <= 9999; y += kYearStep) years.push_back(y);
  return years;
}

// ------------------------------------------------------------------ the demo's English

class DemoEnglish : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.LoadScenario(kExamples, "Common Scenario.snr").Loaded());
    ASSERT_EQ(engine_.SelectLanguage(1), 0);
    std::string error;
    ASSERT_TRUE(catalogue_.Load(kExamples + "prompts.tsv", error)) << error;
    UErrorCode status = U_ZERO_ERROR;
    spell_ = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, locale_, status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  }

  std::string Spell(double n, const char* set) {
    icu::UnicodeString out;
    icu::FieldPosition position;
    UErrorCode status = U_ZERO_ERROR;
    spell_->format(n, icu::UnicodeString(set, -1, US_INV), out, position, status);
    EXPECT_TRUE(U_SUCCESS(status)) << set << " " << n;
    return Utf8(out);
  }

  void Expect(const std::string& what, const std::string& ours, const std::string& icu) {
    if (Normalised(ours) == Normalised(icu)) return;
    if (++mismatches_ <= 12) ADD_FAILURE() << what << "\n  ours: " << ours << "\n  ICU:  " << icu;
  }
  void TearDown() override { EXPECT_EQ(mismatches_, 0) << "differences from ICU in all (the first 12 are shown)"; }

  tTestVoiceHolder engine_;
  cli::tCatalogue catalogue_;
  icu::Locale locale_{"en"};
  std::unique_ptr<icu::RuleBasedNumberFormat> spell_;
  int mismatches_ = 0;
};

TEST_F(DemoEnglish, YearsAreIcusYears) {
  for (const int year : Years()) {
    Expect("DATE(YEAR,R) of " + std::to_string(year), catalogue_.Say(engine_.MacroDate("YEAR,R," + NewYear(year))),
           Spell(year, "%spellout-numbering-year"));
  }
  // 2026, as the demo's event says it.
  EXPECT_EQ(catalogue_.Say(engine_.MacroDate("YEAR,R,15.01.2026,,T")), "twenty twenty six");
}

// ICU's time of the skeleton "h": the hour of a 12-hour clock and the day
// period, in its order; the hour's digits spelt out.
TEST_F(DemoEnglish, TwelveHourTimesAreIcusHourAndDayPeriod) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createInstanceForSkeleton("h", locale_, status));
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
  for (int hour = 0; hour < 24; ++hour) {
    for (const int minute : {0, 30, 59}) {
      icu::UnicodeString text;
      icu::FieldPositionIterator fields;
      status = U_ZERO_ERROR;
      format->format(static_cast<UDate>((hour * 60 + minute) * 60) * 1000.0, text, &fields, status);
      ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
      std::string letters;
      std::string expected;
      icu::FieldPosition field;
      while (fields.next(field)) {
        const icu::UnicodeString part(text, field.getBeginIndex(), field.getEndIndex() - field.getBeginIndex());
        if (field.getField() == UDAT_HOUR1_FIELD) {
          letters += 'I';
          expected += Spell(std::stoi(Utf8(part)), "%spellout-cardinal") + " ";
        } else if (field.getField() == UDAT_AM_PM_FIELD) {
          letters += 'P';
          expected += Utf8(part) + " ";
        }
      }
      ASSERT_EQ(letters.size(), 2u) << Utf8(text);
      const std::string time = std::to_string(hour) + ":" + std::to_string(minute);
      Expect("DATE(AMOUNT," + letters + "," + time + ") (ICU: " + Utf8(text) + ")",
             catalogue_.Say(engine_.MacroDate("AMOUNT," + letters + "," + time + ",,T")), expected);
    }
  }
}

TEST_F(DemoEnglish, NegativeNumbersAndDecimalsAreIcusSpellout) {
  for (const std::int64_t n : kNegatives) {
    Expect("NUMBER(DECIMAL," + std::to_string(n) + ")",
           catalogue_.Say(engine_.MacroNumber("DECIMAL," + std::to_string(n))),
           Spell(static_cast<double>(n), "%spellout-numbering"));
  }
  for (const char* decimal : kDecimals) {
    Expect(std::string("NUMBER(DECIMAL,") + decimal + ")",
           catalogue_.Say(engine_.MacroNumber(std::string("DECIMAL,") + decimal)),
           Spell(std::stod(decimal), "%spellout-numbering"));
  }
  // AMOUNT's numbers have no minus and point words: as ever, nothing.
  EXPECT_EQ(engine_.MacroNumber("AMOUNT,-5"), "");
  EXPECT_EQ(engine_.MacroNumber("AMOUNT,3.25"), "");
}

// ------------------------------------------------------------------ every imported locale

struct tCounts {
  std::size_t same = 0;
  std::size_t digits = 0;  // ICU writes digits, the engine says nothing
  std::size_t silent = 0;  // decimals the default set does not say
  std::size_t excepted = 0;
  std::size_t differ = 0;
};

TEST(ImportedLocales, YearsNegativeNumbersAndDecimalsAreIcus) {
  const std::vector<std::string> locales = author::IcuSpelloutLocales();
  EXPECT_GE(locales.size(), 90u);
  // All the locales as the languages of one scenario, each with its own
  // Base and an (empty) TimeUnits table for DATE.
  std::vector<author::tIcuLanguage> imported;
  std::string scenario = "[Languages]\n";
  for (std::size_t i = 0; i < locales.size(); ++i)
    scenario += std::to_string(i + 1) + "=L" + std::to_string(i + 1) + "\n";
  for (std::size_t i = 0; i < locales.size(); ++i) {
    author::tIcuLanguage language;
    std::string error;
    ASSERT_TRUE(author::ImportIcuLanguage(locales[i], language, error)) << error;
    const int number = static_cast<int>(i + 1);
    const std::string text = author::ImportedScenarioText(language, number, "L" + std::to_string(number),
                                                          static_cast<std::uint32_t>(number) << 16);
    scenario += text.substr(text.find("[Numbers(Amount)."));
    scenario += "[TimeUnits.L" + std::to_string(number) + "]\n";
    imported.push_back(std::move(language));
  }
  testing::TempDir dir("kestrova-icu-values");
  dir.Write("Imported.snr", scenario);
  tTestVoiceHolder engine;
  ASSERT_TRUE(engine.LoadScenario(dir.Path() + os::PathSeparator(), "Imported.snr").Loaded());

  std::size_t totalSame = 0;
  std::size_t totalDigits = 0;
  for (std::size_t i = 0; i < imported.size(); ++i) {
    const author::tIcuLanguage& language = imported[i];
    const auto number = static_cast<std::int32_t>(i + 1);
    ASSERT_EQ(engine.SelectLanguage(number), 0) << language.locale;
    UErrorCode status = U_ZERO_ERROR;
    const icu::RuleBasedNumberFormat icu(icu::URBNF_SPELLOUT, icu::Locale(language.locale.c_str()), status);
    ASSERT_TRUE(U_SUCCESS(status)) << language.locale;
    // The prompts' words, joined as the importer split them.
    const auto words = [&](const std::string& prompts) {
      std::string out;
      for (const std::string& item : SplitCommaList(prompts)) {
        const std::int64_t index = static_cast<std::int64_t>(static_cast<std::uint32_t>(IntegerOf(item, 0))) -
                                   (static_cast<std::int64_t>(number) << 16) - 1;
        out += index >= 0 && index < static_cast<std::int64_t>(language.words.size())
                   ? language.words[static_cast<std::size_t>(index)]
                   : "<" + item + ">";
      }
      return author::WithoutWordSeparators(out);
    };
    tCounts counts;
    const auto compare = [&](const std::string& what, const std::string& ours, double value, const std::string& set) {
      icu::UnicodeString text;
      icu::FieldPosition position;
      UErrorCode formatStatus = U_ZERO_ERROR;
      if (set.empty()) {
        icu.format(value, text, position);
      } else {
        icu.format(value, icu::UnicodeString::fromUTF8(set), text, position, formatStatus);
      }
      const std::string want = author::WithoutWordSeparators(Utf8(text));
      if (!ours.empty() && words(ours) == want) {
        ++counts.same;
      } else if (ours.empty() && HasDigit(text)) {
        ++counts.digits;
      } else if (++counts.differ <= 5) {
        ADD_FAILURE() << language.locale << " " << what << ": ICU \"" << Utf8(text) << "\", prompts say \""
                      << words(ours) << "\"";
      }
    };
    bool hasYears = false;
    for (const std::string& set : language.publicSets) hasYears = hasYears || set == "%spellout-numbering-year";
    // Years: by the year set, else by the default set.
    for (const int year : Years()) {
      if (year % 10 != 1 && year > 2100 && kYearStep == 1) continue;
      compare("DATE(AMOUNT,R) of " + std::to_string(year), engine.MacroDate("AMOUNT,R," + NewYear(year)), year,
              hasYears ? "%spellout-numbering-year" : "");
    }
    // Negative numbers by the default set, as before; decimals where the
    // default set has fraction rules, else nothing.
    for (const std::int64_t n : kNegatives) {
      compare("NUMBER(AMOUNT," + std::to_string(n) + ")", engine.MacroNumber("AMOUNT," + std::to_string(n)),
              static_cast<double>(n), "");
    }
    // Decimals: the rules say what ICU says, or nothing where ICU rounds
    // or, a negative number meeting a fraction rule without a negative
    // one, says its floor without its sign (Korean -3.25: "minus four
    // point two five"); the rules' own reading with rounding (kRound) tells
    // which.
    tNumberRules rules;
    rules.Parse(language.rules, tRuleLiteral::kPlain, 0);
    const int set = rules.FindRuleSet(language.defaultSet);
    ASSERT_GE(set, 0) << language.locale;
    const tRulePlurals plurals;
    for (const char* decimal : kDecimals) {
      const std::string ours = engine.MacroNumber(std::string("AMOUNT,") + decimal);
      tRuleNumber n;
      ASSERT_TRUE(tRuleNumber::Read(decimal, n));
      std::string exact;
      std::string rounded;
      const bool saysExactly =
          rules.Format(static_cast<std::size_t>(set), n, plurals, exact, nullptr, nullptr, nullptr, tFractions::kExact);
      rules.Format(static_cast<std::size_t>(set), n, plurals, rounded, nullptr, nullptr, nullptr, tFractions::kRound);
      const std::string_view text(decimal);
      if (language.locale == "pl" && text.find(".0") != std::string_view::npos) {
        // ICU's getRules() writes the Polish numerator as
        // <%%spellout-fraction-digits< without the second "<" that says its
        // leading zeros (0.05: zero pięć); the rule edited to end in "<<"
        // says them (tests/icu_spellout_test.cpp lists it too).
        ++counts.excepted;
      } else if (saysExactly || rounded.empty()) {
        compare(std::string("NUMBER(AMOUNT,") + decimal + ")", ours, std::stod(decimal), "");
      } else {
        EXPECT_EQ(ours, "") << language.locale << " " << decimal;
        ++counts.silent;
      }
    }
    std::cout << language.locale << ": " << counts.same << " same, " << counts.digits << " digits, " << counts.silent
              << " decimals unsaid" << (counts.excepted > 0 ? ", " + std::to_string(counts.excepted) + " excepted" : "")
              << (hasYears ? "" : " (no year set)") << (counts.differ > 0 ? ", DIFFER" : "") << "\n";
    EXPECT_EQ(counts.differ, 0u) << language.locale;
    totalSame += counts.same;
    totalDigits += counts.digits;
  }
  std::cout << imported.size() << " locales: " << totalSame << " same, " << totalDigits << " digits\n";
}

}  // namespace
}  // namespace kestrova

// The demo scenario's grammar checked against CLDR as ICU implements it.
// For each of the eleven demo languages (the six written with number keys,
// Hindi to Italian with number rules): NUMBER in every form that the demo's
// callers use, over edge values and a few thousand pseudo-random integers up
// to 2147483647; CURRENCY, DURATION and the DATE of the demo's events with
// counts that take every plural form. Our words (read through the prompt
// catalogue) are compared with icu::RuleBasedNumberFormat's spellout in the
// rule set of the right gender, and every word form chosen with the one that
// icu::PluralRules' category calls for. Only spacing, hyphens (soft ones
// too) and letter case are normalised; every deliberate difference is
// listed in Exception() below with its reason.
//
// ICU is a test dependency on Linux only: the Windows builds have no ICU,
// so this test is not built for them. One thread.
#include <gtest/gtest.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/rbnf.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/IcuWords.h"
#include "scnCatalogue.h"
#include "scnEngineTesting.h"
#include "scnImportIcu.h"
#include "scnPlural.h"
#include "scnText.h"
#include "scnVoices.h"

namespace kestrova {
namespace {

using testing::kExamples;
using testing::Normalised;

// ------------------------------------------------------------------ words

// What a demo language is expected to say, in CLDR's terms.
struct tUnit {
  const char* ruleSet;                       // the gender in which its counts are spelt
  std::map<std::string, std::string> words;  // CLDR category -> the word
};

struct tCurrency {
  const char* code;
  tUnit whole;
  tUnit fraction;
};

struct tClock {
  const char* variant;       // of TimeUnits, as the demo's events use it
  const char* hourCategory;  // nullptr: the hours are not spelt by ICU (see Exception)
  tUnit hour;                // without words: the language's hour
  tUnit minute;              // without words: the language's minute
};

// A clock that says the hours and minutes of DURATION, in AMOUNT.
const tClock kClockOfTheUnits{"", "AMOUNT", {}, {}};

struct tLanguage {
  std::int32_t number;
  const char* name;
  const char* locale;
  // NUMBER's forms that the demo's callers use -> ICU's rule set.
  std::vector<std::pair<std::string, std::string>> numberForms;
  // CLDR category -> our plural form.
  std::map<std::string, std::string> formOfCategory;
  std::vector<tCurrency> currencies;
  tUnit hour, minute, second;
  tClock clock;
  // Days of DATE(ORD,DD): the rule set, or nullptr (see Exception).
  const char* dayRuleSet;
};

// NUMBER's forms that call for ICU's numbering set, its masculine and its
// feminine cardinals.
const std::vector<std::pair<std::string, std::string>> kNumberingMasculineFeminine = {
    {"", "%spellout-numbering"}, {"m", "%spellout-cardinal-masculine"}, {"f", "%spellout-cardinal-feminine"}};

const std::map<std::string, std::string> kOneOther = {{"one", "1"}, {"other", "*"}};
const std::map<std::string, std::string> kOneManyOther = {{"one", "1"}, {"many", "4"}, {"other", "*"}};
const std::map<std::string, std::string> kSlavic = {{"one", "1"}, {"few", "4"}, {"many", "*"}, {"other", "*"}};

tUnit Two(const char* ruleSet, const char* one, const char* other) {
  return tUnit{ruleSet, {{"one", one}, {"other", other}}};
}
tUnit Three(const char* ruleSet, const char* one, const char* many, const char* other) {
  return tUnit{ruleSet, {{"one", one}, {"many", many}, {"other", other}}};
}
tUnit Other(const char* ruleSet, const char* word) { return tUnit{ruleSet, {{"other", word}}}; }
tUnit Slavic(const char* ruleSet, const char* one, const char* few, const char* many) {
  return tUnit{ruleSet, {{"one", one}, {"few", few}, {"many", many}, {"other", many}}};
}

const std::vector<tLanguage>& Languages() {
  static const std::vector<tLanguage> languages = {
      {1,
       "English",
       "en",
       {{"", "%spellout-cardinal"}, {"m", "%spellout-cardinal"}},
       kOneOther,
       {{"USD", Two("%spellout-cardinal", "dollar", "dollars"), Two("%spellout-cardinal", "cent", "cents")},
        {"RUB", Two("%spellout-cardinal", "rouble", "roubles"), Two("%spellout-cardinal", "kopeck", "kopecks")}},
       Two("%spellout-cardinal", "hour", "hours"),
       Two("%spellout-cardinal", "minute", "minutes"),
       Two("%spellout-cardinal", "second", "seconds"),
       kClockOfTheUnits,
       "%spellout-ordinal"},
      {2,
       "Russian",
       "ru",
       {{"", "%spellout-cardinal-masculine"},
        {"m", "%spellout-cardinal-masculine"},
        {"f", "%spellout-cardinal-feminine"}},
       kSlavic,
       {{"USD", Slavic("%spellout-cardinal-masculine", "доллар", "доллара", "долларов"),
         Slavic("%spellout-cardinal-masculine", "цент", "цента", "центов")},
        {"RUB", Slavic("%spellout-cardinal-masculine", "рубль", "рубля", "рублей"),
         Slavic("%spellout-cardinal-feminine", "копейка", "копейки", "копеек")}},
       Slavic("%spellout-cardinal-masculine", "час", "часа", "часов"),
       Slavic("%spellout-cardinal-feminine", "минута", "минуты", "минут"),
       Slavic("%spellout-cardinal-feminine", "секунда", "секунды", "секунд"),
       kClockOfTheUnits,
       "%spellout-ordinal-neuter"},
      {3,
       "German",
       "de",
       {{"", "%spellout-numbering"},
        {"m", "%spellout-cardinal-masculine"},
        {"f", "%spellout-cardinal-feminine"},
        {"n", "%spellout-cardinal-neuter"}},
       kOneOther,
       {{"EUR", Two("%spellout-cardinal-masculine", "Euro", "Euro"),
         Two("%spellout-cardinal-masculine", "Cent", "Cent")},
        {"USD", Two("%spellout-cardinal-masculine", "Dollar", "Dollar"),
         Two("%spellout-cardinal-masculine", "Cent", "Cent")}},
       Two("%spellout-cardinal-feminine", "Stunde", "Stunden"),
       Two("%spellout-cardinal-feminine", "Minute", "Minuten"),
       Two("%spellout-cardinal-feminine", "Sekunde", "Sekunden"),
       {"Uhr", "AMOUNT", Two("%spellout-cardinal-neuter", "Uhr", "Uhr"),
        Two("%spellout-cardinal-feminine", "Minute", "Minuten")},
       "%spellout-ordinal"},
      {4,
       "French",
       "fr",
       kNumberingMasculineFeminine,
       kOneManyOther,
       {{"EUR", Three("%spellout-cardinal-masculine", "euro", "d'euros", "euros"),
         Three("%spellout-cardinal-masculine", "centime", "centimes", "centimes")},
        {"USD", Three("%spellout-cardinal-masculine", "dollar", "de dollars", "dollars"),
         Three("%spellout-cardinal-masculine", "cent", "cents", "cents")}},
       Two("%spellout-cardinal-feminine", "heure", "heures"),
       Two("%spellout-cardinal-feminine", "minute", "minutes"),
       Two("%spellout-cardinal-feminine", "seconde", "secondes"),
       kClockOfTheUnits,
       "%spellout-cardinal-masculine"},
      {5,
       "Spanish",
       "es",
       kNumberingMasculineFeminine,
       kOneManyOther,
       {{"EUR", Three("%spellout-cardinal-masculine", "euro", "de euros", "euros"),
         Three("%spellout-cardinal-masculine", "céntimo", "céntimos", "céntimos")},
        {"USD", Three("%spellout-cardinal-masculine", "dólar", "de dólares", "dólares"),
         Three("%spellout-cardinal-masculine", "centavo", "centavos", "centavos")}},
       Two("%spellout-cardinal-feminine", "hora", "horas"),
       Two("%spellout-cardinal-masculine", "minuto", "minutos"),
       Two("%spellout-cardinal-masculine", "segundo", "segundos"),
       kClockOfTheUnits,
       "%spellout-numbering"},
      {6,
       "Polish",
       "pl",
       {{"", "%spellout-numbering"},
        {"m", "%spellout-cardinal-masculine"},
        {"f", "%spellout-cardinal-feminine"},
        {"n", "%spellout-cardinal-neuter"}},
       kSlavic,
       {{"PLN", Slavic("%spellout-cardinal-masculine", "złoty", "złote", "złotych"),
         Slavic("%spellout-cardinal-masculine", "grosz", "grosze", "groszy")},
        {"EUR", Slavic("%spellout-cardinal-neuter", "euro", "euro", "euro"),
         Slavic("%spellout-cardinal-masculine", "cent", "centy", "centów")},
        {"USD", Slavic("%spellout-cardinal-masculine", "dolar", "dolary", "dolarów"),
         Slavic("%spellout-cardinal-masculine", "cent", "centy", "centów")}},
       Slavic("%spellout-cardinal-feminine", "godzina", "godziny", "godzin"),
       Slavic("%spellout-cardinal-feminine", "minuta", "minuty", "minut"),
       Slavic("%spellout-cardinal-feminine", "sekunda", "sekundy", "sekund"),
       {"Zegar", nullptr, Slavic("%spellout-cardinal-feminine", "", "", ""),
        Slavic("%spellout-cardinal-feminine", "minuta", "minuty", "minut")},
       nullptr},
      {7,
       "Hindi",
       "hi",
       {{"", "%spellout-numbering"}},
       kOneOther,
       {{"INR", Two("%spellout-cardinal", "रुपया", "रुपये"), Two("%spellout-cardinal", "पैसा", "पैसे")},
        {"USD", Two("%spellout-cardinal", "डॉलर", "डॉलर"), Two("%spellout-cardinal", "सेंट", "सेंट")}},
       Two("%spellout-cardinal", "घंटा", "घंटे"),
       Two("%spellout-cardinal", "मिनट", "मिनट"),
       Two("%spellout-cardinal", "सेकंड", "सेकंड"),
       {"Baje", "AMOUNT", Two("%spellout-cardinal", "बजकर", "बजकर"), Two("%spellout-cardinal", "मिनट", "मिनट")},
       "%spellout-cardinal"},
      {8,
       "Japanese",
       "ja",
       {{"", "%spellout-numbering"}},
       {},
       {{"JPY", Other("%spellout-cardinal", "円"), Other("%spellout-cardinal", "銭")},
        {"USD", Other("%spellout-cardinal", "ドル"), Other("%spellout-cardinal", "セント")}},
       Other("%spellout-cardinal", "時間"),
       Other("%spellout-cardinal", "分"),
       Other("%spellout-cardinal", "秒"),
       {"Ji", "AMOUNT", Other("%spellout-cardinal", "時"), Other("%spellout-cardinal", "分")},
       "%spellout-numbering"},
      {9,
       "Chinese",
       "zh",
       {{"", "%spellout-numbering"}, {"a", "%spellout-cardinal-alternate2"}},
       {},
       {{"CNY", Other("%spellout-cardinal-alternate2", "元"), Other("%spellout-cardinal-alternate2", "分")},
        {"USD", Other("%spellout-cardinal-alternate2", "美元"), Other("%spellout-cardinal-alternate2", "美分")}},
       Other("%spellout-cardinal-alternate2", "小时"),
       Other("%spellout-cardinal-alternate2", "分钟"),
       Other("%spellout-cardinal-alternate2", "秒"),
       {"Dian", "AMOUNT", Other("%spellout-cardinal-alternate2", "点"), Other("%spellout-numbering", "分")},
       "%spellout-numbering"},
      {10,
       "Portuguese",
       "pt",
       kNumberingMasculineFeminine,
       kOneManyOther,
       {{"BRL", Three("%spellout-cardinal-masculine", "real", "de reais", "reais"),
         Three("%spellout-cardinal-masculine", "centavo", "centavos", "centavos")},
        {"USD", Three("%spellout-cardinal-masculine", "dólar", "de dólares", "dólares"),
         Three("%spellout-cardinal-masculine", "centavo", "centavos", "centavos")}},
       Two("%spellout-cardinal-feminine", "hora", "horas"),
       Two("%spellout-cardinal-masculine", "minuto", "minutos"),
       Two("%spellout-cardinal-masculine", "segundo", "segundos"),
       kClockOfTheUnits,
       "%spellout-cardinal-masculine"},
      {11,
       "Italian",
       "it",
       kNumberingMasculineFeminine,
       kOneManyOther,
       {{"EUR", Three("%spellout-cardinal-masculine", "euro", "di euro", "euro"),
         Three("%spellout-cardinal-masculine", "centesimo", "centesimi", "centesimi")},
        {"USD", Three("%spellout-cardinal-masculine", "dollaro", "di dollari", "dollari"),
         Three("%spellout-cardinal-masculine", "centesimo", "centesimi", "centesimi")}},
       Two("%spellout-cardinal-feminine", "ora", "ore"),
       Two("%spellout-cardinal-masculine", "minuto", "minuti"),
       Two("%spellout-cardinal-masculine", "secondo", "secondi"),
       kClockOfTheUnits,
       "%spellout-cardinal-masculine"},
  };
  return languages;
}

// The deliberate differences from ICU, each with its reason; nullptr when
// the demo must say what ICU says.
const char* Exception(const std::string& language, const std::string& ruleSet, std::int64_t n) {
  // ICU writes the Russian ordinals with е where they are spoken with ё
  // (четвертое); the catalogue names the recording as it is spoken.
  if (language == "Russian" && ruleSet == "%spellout-ordinal-neuter" && n % 10 == 4 && n % 100 != 14) {
    return "ICU's Russian е for ё";
  }
  // ICU 72 says "miliard jedna" for 1 000 000 001 in the Polish feminine,
  // against its own "dwa miliardy jeden", "milion jeden" and "tysiąc jeden":
  // in a compound number Polish says jeden whatever the gender.
  if (language == "Polish" && ruleSet == "%spellout-cardinal-feminine" && n == 1000000001) {
    return "ICU's Polish feminine billion plus one";
  }
  return nullptr;
}

// ------------------------------------------------------------------ fixture

class Cldr : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = new tTestVoiceHolder();
    ASSERT_TRUE(engine_->LoadScenario(kExamples, "Common Scenario.snr").Loaded());
    catalogue_ = new cli::tCatalogue();
    std::string error;
    ASSERT_TRUE(catalogue_->Load(kExamples + "prompts.tsv", error)) << error;
  }
  static void TearDownTestSuite() {
    delete engine_;
    delete catalogue_;
    engine_ = nullptr;
    catalogue_ = nullptr;
  }

  // Selects the language and makes ICU's formatter and plural rules for it.
  void Use(const tLanguage& language) {
    ASSERT_EQ(engine_->SelectLanguage(language.number), 0) << language.name;
    locale_ = icu::Locale(language.locale);
    UErrorCode status = U_ZERO_ERROR;
    format_ = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, locale_, status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    plural_.reset(icu::PluralRules::forLocale(locale_, status));
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    language_ = &language;
  }

  std::string Spell(std::int64_t n, const char* ruleSet) {
    icu::UnicodeString out;
    icu::FieldPosition position;
    UErrorCode status = U_ZERO_ERROR;
    format_->format(n, icu::UnicodeString(ruleSet, -1, US_INV), out, position, status);
    EXPECT_TRUE(U_SUCCESS(status)) << ruleSet << " " << n << ": " << u_errorName(status);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
  }

  std::string Category(std::int64_t n) {
    std::string category;
    plural_->select(static_cast<double>(n)).toUTF8String(category);
    return category;
  }

  // The count spelt in the unit's gender, then its word for the count's
  // category.
  std::string Counted(std::int64_t n, const tUnit& unit) {
    const auto word = unit.words.find(Category(n));
    EXPECT_NE(word, unit.words.end()) << language_->name << ": no word for " << n;
    return Spell(n, unit.ruleSet) + " " + (word == unit.words.end() ? "?" : word->second);
  }

  // Our words of a macro's result.
  std::string Say(const std::string& result) { return catalogue_->Say(result); }

  // Compares, reporting the first few differences in full.
  void Expect(const std::string& what, const std::string& ours, const std::string& icu) {
    if (Normalised(ours, locale_) == Normalised(icu, locale_)) return;
    if (++mismatches_ <= 12) {
      ADD_FAILURE() << language_->name << " " << what << "\n  ours: " << ours << "\n  ICU:  " << icu;
    }
  }

  void TearDown() override { EXPECT_EQ(mismatches_, 0) << "differences from ICU in all (the first 12 are shown)"; }

  static tTestVoiceHolder* engine_;
  static cli::tCatalogue* catalogue_;
  icu::Locale locale_;
  std::unique_ptr<icu::RuleBasedNumberFormat> format_;
  std::unique_ptr<icu::PluralRules> plural_;
  const tLanguage* language_ = nullptr;
  int mismatches_ = 0;
};

tTestVoiceHolder* Cldr::engine_ = nullptr;
cli::tCatalogue* Cldr::catalogue_ = nullptr;

// 0 to 2147483647: the edges of every group and word, then pseudo-random
// numbers, a third of them below a thousand and a third below a million.
std::vector<std::int64_t> Numbers(std::size_t randomCount) {
  std::set<std::int64_t> numbers;
  for (std::int64_t n = 0; n <= 130; ++n) numbers.insert(n);
  for (const std::int64_t n :
       {180LL,        199LL,        200LL,        201LL,        221LL,        271LL,        280LL,        281LL,
        291LL,        999LL,        1000LL,       1001LL,       1021LL,       1080LL,       1100LL,       1101LL,
        1999LL,       2000LL,       2001LL,       5000LL,       11000LL,      12000LL,      21000LL,      22000LL,
        25000LL,      71000LL,      80000LL,      81000LL,      100000LL,     101000LL,     102000LL,     112000LL,
        200000LL,     201000LL,     280000LL,     999999LL,     1000000LL,    1000001LL,    1001000LL,    1200000LL,
        2000000LL,    2000005LL,    5000000LL,    21000000LL,   22000000LL,   80000000LL,   100000000LL,  200000000LL,
        201000000LL,  999999999LL,  1000000000LL, 1000000001LL, 1000000021LL, 1000001000LL, 1001000000LL, 1234567890LL,
        2000000000LL, 2000000001LL, 2001000000LL, 2000500000LL, 2100000000LL, 2147483647LL}) {
    numbers.insert(n);
  }
  std::mt19937 random(15);
  for (std::size_t i = 0; i < randomCount; ++i) {
    const std::uint32_t bound = i % 3 == 0 ? 1000u : i % 3 == 1 ? 1000000u : 2147483648u;
    numbers.insert(static_cast<std::int64_t>(random() % bound));
  }
  return {numbers.begin(), numbers.end()};
}

// ------------------------------------------------------------------ tests

TEST_F(Cldr, NumberWordsAreIcuSpellout) {
  const std::vector<std::int64_t> numbers = Numbers(3000);
  for (const tLanguage& language : Languages()) {
    Use(language);
    for (const auto& [form, ruleSet] : language.numberForms) {
      const std::string suffix = form.empty() ? std::string() : "," + form;
      for (const std::int64_t n : numbers) {
        if (Exception(language.name, ruleSet, n) != nullptr) continue;
        Expect("NUMBER(AMOUNT," + std::to_string(n) + suffix + ")",
               Say(engine_->MacroNumber("AMOUNT," + std::to_string(n) + suffix)), Spell(n, ruleSet.c_str()));
      }
    }
  }
}

TEST_F(Cldr, PluralFormsAreCldrCategories) {
  std::vector<std::int64_t> counts = Numbers(3000);
  for (std::int64_t n = 0; n <= 2000; ++n) counts.push_back(n);
  for (const tLanguage& language : Languages()) {
    // Japanese and Chinese have one category; their tables give every form
    // the same word, which the currency and duration tests check.
    if (language.formOfCategory.empty()) continue;
    Use(language);
    for (const std::int64_t n : counts) {
      const std::string category = Category(n);
      const auto form = language.formOfCategory.find(category);
      ASSERT_NE(form, language.formOfCategory.end()) << language.name << ": category " << category;
      Expect("plural form of " + std::to_string(n) + " (" + category + ")",
             engine_->PluralForm(static_cast<std::int32_t>(n)), form->second);
    }
  }
}

TEST_F(Cldr, CurrencyWordsTakeTheCategoriesForms) {
  std::vector<std::int64_t> wholes = Numbers(300);
  for (const tLanguage& language : Languages()) {
    Use(language);
    for (const tCurrency& currency : language.currencies) {
      for (const std::int64_t whole : wholes) {
        for (const int cents : {0, 1, 2, 5, 12, 21, 22, 50, 99}) {
          std::string amount = std::to_string(whole);
          if (cents > 0) amount += (cents < 10 ? ".0" : ".") + std::to_string(cents);
          std::string expected;
          if (whole == 0 && cents == 0) {
            // The demo's Russian keeps its zero phrase, a bare "ноль"; the
            // other languages say the count 0 with its word.
            expected = language.number == 2 ? Spell(0, currency.whole.ruleSet) : Counted(0, currency.whole);
          } else {
            if (whole != 0) expected = Counted(whole, currency.whole);
            if (cents > 0) expected += " " + Counted(cents, currency.fraction);
          }
          Expect("CURRENCY(AMOUNT," + std::string(currency.code) + "," + amount + ")",
                 Say(engine_->MacroCurrency("AMOUNT," + std::string(currency.code) + "," + amount)), expected);
        }
      }
    }
  }
}

TEST_F(Cldr, DurationWordsTakeTheCategoriesForms) {
  std::set<std::int64_t> durations;
  for (std::int64_t t = 0; t <= 130; ++t) durations.insert(t);
  for (const std::int64_t hours : {1LL, 2LL, 5LL, 11LL, 12LL, 21LL, 22LL, 25LL, 101LL, 112LL, 1000LL, 1001LL, 2000LL,
                                   21000LL, 22000LL, 100000LL, 596523LL}) {
    for (const std::int64_t rest : {0LL, 1LL, 61LL, 122LL, 1325LL, 3599LL}) {
      if (hours * 3600 + rest <= 2147483647LL) durations.insert(hours * 3600 + rest);
    }
  }
  for (const std::int64_t t : Numbers(300)) durations.insert(t);
  for (const tLanguage& language : Languages()) {
    Use(language);
    for (const std::int64_t t : durations) {
      const std::int64_t h = t / 3600;
      const std::int64_t m = t / 60 % 60;
      const std::int64_t s = t % 60;
      std::string expected;
      if (h > 0) expected = Counted(h, language.hour);
      if (m > 0) expected += " " + Counted(m, language.minute);
      if (s > 0 || expected.empty()) expected += " " + Counted(s, language.second);
      Expect("DURATION(" + std::to_string(t) + ")", Say(engine_->MacroDuration(std::to_string(t))), expected);
    }
  }
}

TEST_F(Cldr, TimesOfDayTakeTheCategoriesForms) {
  for (const tLanguage& language : Languages()) {
    Use(language);
    const tClock& clock = language.clock;
    const tUnit& hour = clock.hour.words.empty() ? language.hour : clock.hour;
    const tUnit& minute = clock.minute.words.empty() ? language.minute : clock.minute;
    for (int h = 0; h < 24; ++h) {
      for (int m = 0; m < 60; ++m) {
        const std::string time = std::to_string(h) + ":" + std::to_string(m);
        const std::string variant = clock.variant;
        if (clock.hourCategory != nullptr) {
          Expect("DATE(AMOUNT,HHNN," + time + ")",
                 Say(engine_->MacroDate("AMOUNT,HHNN," + time + "," + variant + ",T")),
                 Counted(h, hour) + " " + Counted(m, minute));
        } else {
          // ICU 72 has no Polish ordinals, in which the demo says its hours
          // (o dwunastej godzinie): only the minutes are compared.
          Expect("DATE(AMOUNT,NN," + time + ")", Say(engine_->MacroDate("AMOUNT,NN," + time + "," + variant + ",T")),
                 Counted(m, minute));
        }
      }
    }
  }
}

TEST_F(Cldr, DaysAndMonthsAreIcus) {
  for (const tLanguage& language : Languages()) {
    Use(language);
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(locale_, status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    std::int32_t count = 0;
    const icu::UnicodeString* months =
        symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    ASSERT_EQ(count, 12);
    for (int month = 1; month <= 12; ++month) {
      std::string name;
      months[month - 1].toUTF8String(name);
      // Japanese and Chinese write the month's number in digits (1月),
      // the demo says it: 一月.
      const std::size_t digits = name.find_first_not_of("0123456789");
      if (digits > 0 && digits != std::string::npos) {
        name = Spell(std::stoll(name.substr(0, digits)), "%spellout-numbering") + name.substr(digits);
      }
      const std::string date = "1." + std::to_string(month) + ".2024";
      Expect("DATE(ORD,MM," + date + ")", Say(engine_->MacroDate("ORD,MM," + date + ",,T")), name);
    }
    // ICU 72 has no Polish ordinals: the Polish days are not compared.
    if (language.dayRuleSet == nullptr) continue;
    for (int day = 1; day <= 31; ++day) {
      const std::string date = std::to_string(day) + ".1.2024";
      // French, Portuguese and Italian say the first of the month as an
      // ordinal, the other days as cardinals: le premier janvier, le deux
      // janvier; primeiro de maio; il primo maggio.
      const bool ordinalFirst = language.number == 4 || language.number == 10 || language.number == 11;
      const char* ruleSet = ordinalFirst && day == 1 ? "%spellout-ordinal-masculine" : language.dayRuleSet;
      if (Exception(language.name, ruleSet, day) != nullptr) continue;
      // Japanese and Chinese say the day with 日: 二十五日.
      const std::string dayWord = language.number == 8 || language.number == 9 ? "日" : "";
      Expect("DATE(ORD,DD," + date + ")", Say(engine_->MacroDate("ORD,DD," + date + ",,T")),
             Spell(day, ruleSet) + dayWord);
    }
  }
}

// The rule language expresses CLDR's rules for whole counts: the rules of
// eleven languages, written as an author copies them from CLDR's chart,
// choose the forms that ICU's categories call for.
TEST(CldrRules, TranscribedRulesChooseIcusCategories) {
  struct tRuleCase {
    const char* locale;
    const char* one;  // Plural.1
    const char* few;  // Plural.4
    std::map<std::string, std::string> formOfCategory;
  };
  const std::string kMillions = "e = 0 and i != 0 and i % 1000000 = 0 and v = 0 or e != 0..5";
  const std::vector<tRuleCase> cases = {
      {"en", "i = 1 and v = 0", "", kOneOther},
      {"de", "i = 1 and v = 0", "", kOneOther},
      {"nl", "i = 1 and v = 0", "", kOneOther},
      {"it", "i = 1 and v = 0", kMillions.c_str(), kOneManyOther},
      {"es", "n = 1 @integer 1 @decimal 1.0, 1.00", kMillions.c_str(), kOneManyOther},
      {"pt", "i = 0..1", kMillions.c_str(), kOneManyOther},
      {"fr", "i = 0,1", kMillions.c_str(), kOneManyOther},
      {"pl", "i = 1 and v = 0", "v = 0 and i % 10 = 2..4 and i % 100 != 12..14", kSlavic},
      {"cs", "i = 1 and v = 0", "i = 2..4 and v = 0", {{"one", "1"}, {"few", "4"}, {"other", "*"}}},
      {"uk", "v = 0 and i % 10 = 1 and i % 100 != 11", "v = 0 and i % 10 = 2..4 and i % 100 != 12..14", kSlavic},
      {"ru", "v = 0 and i % 10 = 1 and i % 100 != 11", "v = 0 and i % 10 = 2..4 and i % 100 != 12..14", kSlavic},
  };
  std::vector<std::int64_t> counts = Numbers(5000);
  for (std::int64_t n = 0; n <= 20000; ++n) counts.push_back(n);
  for (const tRuleCase& c : cases) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::PluralRules> icuRules(icu::PluralRules::forLocale(icu::Locale(c.locale), status));
    ASSERT_TRUE(U_SUCCESS(status)) << c.locale;
    const tNameValueList table(tItems{std::string("Plural.1=") + c.one, std::string("Plural.4=") + c.few});
    const tPluralRule rule = tPluralRule::FromTable(&table);
    ASSERT_TRUE(rule.Declared()) << c.locale;
    int wrong = 0;
    for (const std::int64_t n : counts) {
      std::string category;
      icuRules->select(static_cast<double>(n)).toUTF8String(category);
      const auto form = c.formOfCategory.find(category);
      ASSERT_NE(form, c.formOfCategory.end()) << c.locale << ": " << category;
      if (rule.FormOf64(n) != form->second && ++wrong <= 5) {
        ADD_FAILURE() << c.locale << " " << n << ": " << rule.FormOf64(n) << ", CLDR " << category;
      }
    }
    EXPECT_EQ(wrong, 0) << c.locale;
  }
  // Without a rule a language keeps the Russian one, which is CLDR's for
  // Russian, Ukrainian and Belarusian.
  for (const char* locale : {"ru", "uk", "be"}) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::PluralRules> icuRules(icu::PluralRules::forLocale(icu::Locale(locale), status));
    ASSERT_TRUE(U_SUCCESS(status)) << locale;
    const tPluralRule none;
    for (const std::int64_t n : counts) {
      std::string category;
      icuRules->select(static_cast<double>(n)).toUTF8String(category);
      ASSERT_EQ(none.FormOf64(n), kSlavic.at(category)) << locale << " " << n;
    }
  }
}

// The categories the importer writes (Cardinal.<category>, CLDR's
// conditions as ICU states them) read by the engine: for every locale ICU
// spells out, every category that whole counts reach is reached, and every
// count chooses the category that icu::PluralRules chooses. The counts are
// 0 to 20 000, the powers of ten and their neighbours, and ICU's own integer
// samples of every category. The three forms the importer writes beside
// them (Plural.1: one; Plural.4: few, else many) agree with the categories.
TEST(CldrRules, ImportedCategoriesAreIcus) {
  std::vector<std::int64_t> scanned;
  for (std::int64_t n = 0; n <= 20000; ++n) scanned.push_back(n);
  for (std::int64_t power = 100000; power <= 1000000000000000LL; power *= 10) {
    for (const std::int64_t n : {power - 1, power, power + 1, 2 * power, 3 * power}) scanned.push_back(n);
  }
  const std::vector<std::string> locales = author::IcuSpelloutLocales();
  ASSERT_GE(locales.size(), 90u);
  std::size_t categoriesReached = 0;
  for (const std::string& locale : locales) {
    author::tIcuLanguage language;
    std::string error;
    ASSERT_TRUE(author::ImportIcuLanguage(locale, language, error)) << error;
    const tNameValueList table(tItems(language.keys.begin(), language.keys.end()));
    const tPluralRule rule = tPluralRule::FromTable(&table);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::PluralRules> icuRules(icu::PluralRules::forLocale(icu::Locale(locale.c_str()), status));
    ASSERT_TRUE(U_SUCCESS(status)) << locale;

    // ICU's integer samples of each category, then the scanned counts.
    std::vector<std::int64_t> counts = scanned;
    std::set<std::string> sampled;
    std::unique_ptr<icu::StringEnumeration> keywords(icuRules->getKeywords(status));
    ASSERT_TRUE(U_SUCCESS(status)) << locale;
    while (const icu::UnicodeString* keyword = keywords->snext(status)) {
      double samples[64];
      UErrorCode sampleStatus = U_ZERO_ERROR;
      const std::int32_t count = icuRules->getSamples(*keyword, samples, 64, sampleStatus);
      for (std::int32_t i = 0; U_SUCCESS(sampleStatus) && i < count; ++i) {
        if (samples[i] < 0 || samples[i] != std::floor(samples[i]) || samples[i] > 1e15) continue;
        counts.push_back(static_cast<std::int64_t>(samples[i]));
        std::string name;
        keyword->toUTF8String(name);
        sampled.insert(name);
      }
    }
    EXPECT_TRUE(rule.NamesCategories()) << locale;

    std::set<std::string> reached;
    int wrong = 0;
    for (const std::int64_t n : counts) {
      std::string icu;
      icuRules->select(static_cast<double>(n)).toUTF8String(icu);
      const std::string ours = PluralCategoryName(rule.CategoryOf64(n));
      reached.insert(ours);
      if (ours != icu && ++wrong <= 3) ADD_FAILURE() << locale << " " << n << ": " << ours << ", ICU " << icu;
      // The three forms.
      const std::string four = Trim(table.ValueOf("Cardinal.few")).empty() ? "many" : "few";
      const std::string form = icu == "one" ? "1" : icu == four ? "4" : "*";
      if (rule.Declared() && rule.FormOf64(n) != form && ++wrong <= 3) {
        ADD_FAILURE() << locale << " " << n << ": form " << rule.FormOf64(n) << ", ICU " << icu;
      }
    }
    EXPECT_EQ(wrong, 0) << locale;
    // Every category with whole samples is reached.
    for (const std::string& category : sampled) EXPECT_EQ(reached.count(category), 1u) << locale << " " << category;
    categoriesReached += reached.size();
  }
  // Most locales have two categories or more.
  EXPECT_GT(categoriesReached, 2 * locales.size());
}

}  // namespace
}  // namespace kestrova

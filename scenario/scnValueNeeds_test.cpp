// ValueCallNeeds against the value macros themselves: every key a handler
// reads, for every call tried, lies in a family that the needs of the call
// name, and the handlers read each counted family's keys for the counts of
// its range. This is what makes the needs the engine's rule and not a copy.
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scnEngineTesting.h"
#include "scnNumberText.h"
#include "scnText.h"
#include "scnTrace.h"
#include "scnVoices.h"

namespace kestrova {
namespace {

struct KeyRead {
  std::string table;
  std::string key;
  std::int32_t count = 0;  // the plural count chosen last before the key
  bool counted = false;
};

class KeyRecorder : public tComposeObserver {
 public:
  std::vector<KeyRead> reads;

  void OnTableKey(std::string_view table, std::string_view key, std::string_view /*value*/) override {
    reads.push_back(KeyRead{std::string(table), std::string(key), count_, counted_});
  }
  void OnPluralForm(std::int32_t count, std::string_view /*form*/) override {
    count_ = count;
    counted_ = true;
  }

 private:
  std::int32_t count_ = 0;
  bool counted_ = false;
};

// The count of a family whose key `read` is, or -1 when the key is not of
// the family (kNumberWords and kCounts keys have no count of their own: 0).
std::int64_t CountInFamily(const tValueKeyFamily& family, const KeyRead& read) {
  if (UpperCase(family.table) != read.table) return -1;
  const std::string head = family.prefix + family.stem;
  switch (family.kind) {
    case tValueKeyKind::kNumberWords: {
      const bool amount = read.table == UpperCase(NumbersTableName("AMOUNT"));
      return IsValueTableKey(amount ? tValueTable::kNumbersAmount : tValueTable::kNumbers, read.key) ? 0 : -1;
    }
    case tValueKeyKind::kCounts:
      return -1;
    case tValueKeyKind::kNumbered: {
      if (read.key.compare(0, head.size(), head) != 0) return -1;
      const std::string digits = read.key.substr(head.size());
      const std::int32_t n = IntegerOf(digits, -1);
      if (digits.empty() || std::to_string(n) != digits || n < family.low || n > family.high) return -1;
      return n;
    }
    case tValueKeyKind::kUnit: {
      if (read.key != head + "1" && read.key != head + "4" && read.key != head + "*") return -1;
      if (!read.counted || read.count < family.low || read.count > family.high) return -1;
      return read.count;
    }
    case tValueKeyKind::kZero:
    case tValueKeyKind::kKey:
      return read.key == head ? 0 : -1;
  }
  return -1;
}

using Handler = std::string (tTestVoiceHolder::*)(std::string_view);

const std::map<std::string, Handler>& Handlers() {
  static const std::map<std::string, Handler> handlers = {
      {"NUMBER", &tTestVoiceHolder::MacroNumber}, {"CURRENCY", &tTestVoiceHolder::MacroCurrency},
      {"DATE", &tTestVoiceHolder::MacroDate},     {"DURATION", &tTestVoiceHolder::MacroDuration},
      {"PHONE", &tTestVoiceHolder::MacroPhone},
  };
  return handlers;
}

class ValueNeeds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.LoadScenario(KESTROVA_SOURCE_DIR "/examples", "Common Scenario.snr").Loaded());
  }

  // Runs the call and checks its keys against its needs; gives, per family
  // index, the counts read.
  std::map<std::size_t, std::set<std::int64_t>> Check(const std::string& name, const std::string& args) {
    const tValueCallNeeds needs = ValueCallNeeds(name, args);
    KeyRecorder recorder;
    engine_.SetObserver(&recorder);
    (engine_.*Handlers().at(name))(args);
    engine_.SetObserver(nullptr);
    std::map<std::size_t, std::set<std::int64_t>> counts;
    for (const KeyRead& read : recorder.reads) {
      bool found = false;
      for (std::size_t i = 0; i < needs.families.size(); ++i) {
        const std::int64_t count = CountInFamily(needs.families[i], read);
        if (count < 0) continue;
        found = true;
        counts[i].insert(count);
      }
      bool named = false;
      for (const tValueTableNeed& table : needs.tables) named = named || UpperCase(table.name) == read.table;
      EXPECT_TRUE(named) << name << "(" << args << ") read the table " << read.table << ", which its needs do not name";
      EXPECT_TRUE(found) << "language " << engine_.LanguageNumber() << ": " << name << "(" << args << ") read "
                         << read.table << " " << read.key << " (count " << read.count
                         << "), which its needs do not name";
    }
    return counts;
  }

  // The family of the needs of a call whose kind and head are these.
  static std::size_t FamilyIndex(const std::string& name, const std::string& args, tValueKeyKind kind,
                                 const std::string& head) {
    const tValueCallNeeds needs = ValueCallNeeds(name, args);
    for (std::size_t i = 0; i < needs.families.size(); ++i) {
      if (needs.families[i].kind == kind && needs.families[i].prefix + needs.families[i].stem == head) return i;
    }
    ADD_FAILURE() << name << "(" << args << ") names no family " << head;
    return needs.families.size();
  }

  // The handler reads the family `head` of the call for the count.
  void ExpectCount(const std::string& name, const std::string& args, tValueKeyKind kind, const std::string& head,
                   std::int64_t count) {
    const std::size_t index = FamilyIndex(name, args, kind, head);
    const tValueCallNeeds needs = ValueCallNeeds(name, args);
    ASSERT_LT(index, needs.families.size());
    EXPECT_GE(count, needs.families[index].low);
    EXPECT_LE(count, needs.families[index].high);
    const auto counts = Check(name, args);
    const auto found = counts.find(index);
    EXPECT_TRUE(found != counts.end() && found->second.count(count) != 0)
        << "language " << engine_.LanguageNumber() << ": " << name << "(" << args << ") did not read " << head
        << " for " << count;
  }

  tTestVoiceHolder engine_;
};

// A date of day 45292 (1 January 2024) shifted by days and seconds.
std::string DateValue(std::int32_t days, std::int32_t seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9f", 45292.0 + days + (seconds + 0.25) / 86400.0);
  return text;
}

TEST(ValueCallNeedsTables, NameTheTablesOfTheCall) {
  const tValueCallNeeds date = ValueCallNeeds("DATE", "ord,MMHH,45292.5,Uhr");
  EXPECT_EQ(date.gate, TimeUnitsTableName("Uhr"));
  std::set<std::string> tables;
  for (const tValueKeyFamily& family : date.families) tables.insert(family.table);
  EXPECT_EQ(tables, (std::set<std::string>{"TimeUnits(Uhr)", "Numbers(ORD)", "Numbers(Amount)"}));
  std::vector<std::string> named;
  for (const tValueTableNeed& table : date.tables) named.push_back(table.name + "/" + table.category);
  EXPECT_EQ(named, (std::vector<std::string>{"TimeUnits(Uhr)/", "Numbers(ORD)/ORD", "Numbers(Amount)/ORD"}));
  EXPECT_EQ(date.format, "MMHH");
  EXPECT_TRUE(ValueCallNeeds("IF", "1,2").families.empty());
  EXPECT_TRUE(ValueCallNeeds("DATE", "AMOUNT,Y,45292").families.empty());
  const tValueCallNeeds money = ValueCallNeeds("CURRENCY", "ord, USD ,0");
  for (const tValueKeyFamily& family : money.families) {
    EXPECT_NE(family.kind, tValueKeyKind::kZero) << "only AMOUNT says a zero phrase";
    if (family.kind == tValueKeyKind::kUnit) {
      EXPECT_EQ(family.prefix, "USD.");
    }
  }
}

// The year, the 12-hour clock and the day period: the year is a count of
// the call's category in the form that names the rule set of years; the
// clock's word and a currency's sign word are optional.
TEST(ValueCallNeedsTables, NameTheYearTheClockAndTheSign) {
  const tValueCallNeeds date = ValueCallNeeds("DATE", "year,RIP,45292.5");
  EXPECT_EQ(date.format, "RIP");
  std::vector<std::string> families;
  for (const tValueKeyFamily& f : date.families) {
    if (f.kind == tValueKeyKind::kNumberWords) continue;
    families.push_back(f.table + " " + f.prefix + f.stem + " " + std::to_string(f.low) + ".." + std::to_string(f.high) +
                       " " + f.category + " " + f.form + (f.optional ? " optional" : ""));
  }
  EXPECT_EQ(families, (std::vector<std::string>{"Numbers(YEAR)  1..9999 YEAR spellout-numbering-year",
                                                "TimeUnits Clock. 1..12 YEAR  optional", "TimeUnits AM 0..0  ",
                                                "TimeUnits PM 0..0  "}));
  bool sign = false;
  for (const tValueKeyFamily& f : ValueCallNeeds("CURRENCY", "AMOUNT,USD,-1").families) {
    if (f.kind == tValueKeyKind::kKey) sign = f.prefix + f.stem == "USD.minus" && f.optional;
  }
  EXPECT_TRUE(sign);
}

// Every key that the handlers read in every demo language, over calls from
// a table and random ones, lies in the call's needs.
TEST_F(ValueNeeds, EveryKeyReadLiesInTheNeeds) {
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"NUMBER", "AMOUNT,0"},
      {"NUMBER", "AMOUNT,-17"},
      {"NUMBER", "ORD,21,m"},
      {"NUMBER", ",2147483647"},
      {"NUMBER", "amount,1000001,f"},
      {"NUMBER", "GODZ,13"},
      {"NUMBER", "NONE,5"},
      {"CURRENCY", "AMOUNT,USD,0"},
      {"CURRENCY", "AMOUNT,RUB,0"},
      {"CURRENCY", "AMOUNT,USD,21.05"},
      {"CURRENCY", "ORD,RUB,-1234.5"},
      {"CURRENCY", "AMOUNT,EUR,0.01"},
      {"CURRENCY", "AMOUNT,PLN,2147483647.99"},
      {"CURRENCY", "ord,USD,0"},
      {"DATE", "ORD,MMDD,45292.5"},
      {"DATE", "AMOUNT,HHNNSS,45292.99999"},
      {"DATE", "AMOUNT,HHNN,10:30,,T"},
      {"DATE", "ORD,DDMMYY,17.04.2024,,T"},
      {"DATE", "GODZ,HH,45292.5,Zegar"},
      {"DATE", "AMOUNT,DDMMRRRRIP,45292.75"},
      {"DATE", "ORD,RIP,17.04.1905 10:30,,T"},
      {"DATE", "AMOUNT,HHNN,45292.75,Uhr"},
      {"DATE", "AMOUNT,X,1"},
      {"DURATION", "0"},
      {"DURATION", "3661"},
      {"DURATION", "2147483647"},
      {"DURATION", "75662,Uhr"},
      {"DURATION", "61,Zegar"},
      {"DURATION", "-5"},
      {"PHONE", "+74951234567"},
      {"PHONE", "12*#"},
      {"PHONE", ""},
  };
  std::mt19937 random(17);
  const std::vector<std::string> categories = {"AMOUNT", "ORD", "GODZ", "", "amount", "Ord"};
  const std::vector<std::string> variants = {"", "Uhr", "Zegar", "NONE"};
  const std::vector<std::string> codes = {"USD", "RUB", "EUR", "PLN", " usd ", "XXX"};
  const std::vector<std::string> formats = {"MMDD", "DDMM", "HHNN", "HHNNSS", "DMHNSY", "NS",
                                            "M",    "Q",    "RRRR", "IINNPP", "DMRIP"};
  const std::vector<std::string> forms = {"", "m", "f", "n", "x"};
  const auto pick = [&random](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  const auto anyNumber = [&random]() -> std::int64_t {
    switch (random() % 4) {
      case 0:
        return static_cast<std::int64_t>(random() % 1000);
      case 1:
        return static_cast<std::int64_t>(random() % 100000000);
      case 2:
        return static_cast<std::int64_t>(random()) % 2147483648LL;
      default:
        return -static_cast<std::int64_t>(random() % 100000);
    }
  };
  std::vector<std::pair<std::string, std::string>> all = calls;
  for (int i = 0; i < 300; ++i) {
    all.emplace_back("NUMBER", pick(categories) + "," + std::to_string(anyNumber()) + "," + pick(forms));
    all.emplace_back("CURRENCY", pick(categories) + "," + pick(codes) + "," + std::to_string(anyNumber()) + "." +
                                     std::to_string(random() % 100));
    all.emplace_back(
        "DATE", pick(categories) + "," + pick(formats) + "," +
                    DateValue(static_cast<std::int32_t>(random() % 400), static_cast<std::int32_t>(random() % 86400)) +
                    "," + pick(variants));
    all.emplace_back("DURATION", std::to_string(anyNumber()) + "," + pick(variants));
    all.emplace_back("PHONE", std::to_string(anyNumber()) + (random() % 2 == 0 ? "*" : ""));
  }
  for (std::int32_t language = 1; language <= 6; ++language) {
    ASSERT_EQ(engine_.SelectLanguage(language), 0);
    for (const auto& [name, args] : all) Check(name, args);
  }
}

// The handlers read each counted family's keys for the counts of its
// range: every month, hour, minute and second of DATE, DURATION's units,
// CURRENCY's whole amounts and cents.
TEST_F(ValueNeeds, CountedFamiliesAreReadAcrossTheirRanges) {
  for (std::int32_t language = 1; language <= 6; ++language) {
    ASSERT_EQ(engine_.SelectLanguage(language), 0);
    for (std::int32_t month = 1; month <= 12; ++month) {
      ExpectCount("DATE", "AMOUNT,MM," + DateValue(31 * (month - 1), 0), tValueKeyKind::kNumbered, "Month.", month);
    }
    for (std::int32_t hour = 0; hour <= 23; ++hour) {
      ExpectCount("DATE", "AMOUNT,HH," + DateValue(0, hour * 3600), tValueKeyKind::kUnit, "Hour.", hour);
    }
    for (std::int32_t hour = 0; hour <= 23; ++hour) {
      ExpectCount("DATE", "AMOUNT,II," + DateValue(0, hour * 3600), tValueKeyKind::kUnit, "Clock.",
                  hour % 12 == 0 ? 12 : hour % 12);
      ExpectCount("DATE", "AMOUNT,P," + DateValue(0, hour * 3600), tValueKeyKind::kKey, hour < 12 ? "AM" : "PM", 0);
    }
    for (std::int32_t minute = 0; minute <= 59; ++minute) {
      ExpectCount("DATE", "AMOUNT,NN," + DateValue(0, minute * 60), tValueKeyKind::kUnit, "Minute.", minute);
      ExpectCount("DATE", "AMOUNT,SS," + DateValue(0, minute), tValueKeyKind::kUnit, "Second.", minute);
      if (minute > 0) {
        ExpectCount("DURATION", std::to_string(minute * 60), tValueKeyKind::kUnit, "Minute.", minute);
      }
      ExpectCount("DURATION", std::to_string(minute), tValueKeyKind::kUnit, "Second.", minute);
    }
    for (const std::int32_t hour : {1, 2, 5, 21, 24, 100, 999, 1000, 12345, kLargestHours}) {
      ExpectCount("DURATION", std::to_string(hour * 3600), tValueKeyKind::kUnit, "Hour.", hour);
    }
    for (std::int32_t cents = 1; cents <= kLargestFraction; ++cents) {
      ExpectCount("CURRENCY", "AMOUNT,USD,1." + std::to_string(cents), tValueKeyKind::kUnit, "USD.div.", cents);
    }
    for (const std::int32_t whole : {1, 2, 5, 11, 21, 101, 1000, 1000000, 999999999}) {
      ExpectCount("CURRENCY", "AMOUNT,USD," + std::to_string(whole), tValueKeyKind::kUnit, "USD.mod.", whole);
    }
  }
  // A zero amount in a category other than AMOUNT is spoken as a number:
  // Polish hours have a word for 0.
  ASSERT_EQ(engine_.SelectLanguage(6), 0);
  ExpectCount("CURRENCY", "GODZ,PLN,0", tValueKeyKind::kUnit, "PLN.mod.", 0);
}

}  // namespace
}  // namespace kestrova

// Tests of the plural rule reader: conditions as CLDR writes them, the
// place and reason of every kind of unreadable condition, and a rule read
// from a table. The rules of real languages are checked against ICU by
// tests/cldr_test.cpp.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "scnPlural.h"

namespace kestrova {
namespace {

struct MatchCase {
  const char* condition;
  std::vector<std::int64_t> in;
  std::vector<std::int64_t> out;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.condition; }

const MatchCase kMatchCases[] = {
    {"n = 1", {1, -1}, {0, 2, 11, 21, 101}},
    {"i = 0,1", {0, 1}, {2, 10}},
    {"i = 0..1", {0, 1}, {2}},
    {"n % 10 = 1 and n % 100 != 11", {1, 21, 101, 1001, 2147483641}, {11, 111, 0, 2, 12}},
    {"n % 10 = 2..4 and n % 100 != 12..14", {2, 3, 4, 22, 104}, {12, 13, 14, 112, 5, 0}},
    {"n = 3..10,13..19", {3, 10, 13, 19}, {11, 12, 20, 2}},
    // v, w, f, t, e and c are 0 for a count.
    {"i = 1 and v = 0", {1}, {0, 2}},
    {"v != 0", {}, {0, 1, 2}},
    {"e = 0 and i != 0 and i % 1000000 = 0 and v = 0 or e != 0..5",
     {1000000, 2000000, 2000000000},
     {0, 1, 1000001, 999999}},
    // "and" binds tighter than "or"; blanks and case do not matter; CLDR's
    // samples after "@" are not read.
    {"n = 1 or n = 2 and n = 3", {1}, {2, 3}},
    {"N%10=1 AND n%100!=11", {1, 21}, {11}},
    {"n = 1 @integer 1 @decimal 1.0", {1}, {2}},
    {"  n\t=\t5  ", {5}, {4}},
    // Numbers up to 10^18 are read, and the count is compared as 64 bits.
    {"n % 1000000000000 = 0 and n != 0", {}, {1, 2147483647}},
};

class PluralMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PluralMatch, TakesItsCounts) {
  tPluralCondition condition;
  tPluralError error;
  ASSERT_TRUE(condition.Parse(GetParam().condition, &error)) << error.message << " at " << error.offset;
  EXPECT_FALSE(condition.Absent());
  for (const std::int64_t n : GetParam().in) EXPECT_TRUE(condition.Matches(n)) << n;
  for (const std::int64_t n : GetParam().out) EXPECT_FALSE(condition.Matches(n)) << n;
}

INSTANTIATE_TEST_SUITE_P(Plural, PluralMatch, ::testing::ValuesIn(kMatchCases));

struct ErrorCase {
  const char* condition;
  std::size_t offset;
  const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.condition; }

const ErrorCase kErrorCases[] = {
    {"x = 1", 0, "unknown operand \"x\" (n, i, v, w, f, t, e or c)"},
    {"= 1", 0, "expected an operand (n, i, v, w, f, t, e or c)"},
    {"nn = 1", 0, "unknown operand \"nn\" (n, i, v, w, f, t, e or c)"},
    {"n 1", 2, "expected \"=\" or \"!=\""},
    {"n in 1..2", 2, "expected \"=\" or \"!=\""},
    {"n % 0 = 1", 4, "expected a divisor above 0 after \"%\""},
    {"n % = 1", 4, "expected a divisor above 0 after \"%\""},
    {"n = ", 4, "expected a number"},
    {"n = 1,", 6, "expected a number"},
    {"n = 1..", 7, "expected a number after \"..\""},
    {"n = 5..2", 4, "the range 5..2 is empty"},
    {"n = 1 und n = 2", 6, "expected \"and\", \"or\" or the end of the condition"},
    {"n = 1 and", 9, "expected an operand (n, i, v, w, f, t, e or c)"},
    {"n = 99999999999999999999", 4, "expected a number"},
};

class PluralError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PluralError, IsPlacedAndTakesNoCount) {
  tPluralCondition condition;
  tPluralError error;
  EXPECT_FALSE(condition.Parse(GetParam().condition, &error));
  EXPECT_EQ(error.offset, GetParam().offset);
  EXPECT_EQ(error.message, GetParam().message);
  EXPECT_FALSE(condition.Absent());
  for (const std::int64_t n : {0, 1, 2, 5, 99}) EXPECT_FALSE(condition.Matches(n)) << n;
}

INSTANTIATE_TEST_SUITE_P(Plural, PluralError, ::testing::ValuesIn(kErrorCases));

TEST(PluralCondition, EmptyOrSamplesOnlyIsAbsent) {
  for (const char* text : {"", "   ", "@integer 0, 2~16"}) {
    tPluralCondition condition;
    EXPECT_TRUE(condition.Parse(text)) << text;
    EXPECT_TRUE(condition.Absent()) << text;
    EXPECT_FALSE(condition.Matches(0)) << text;
  }
}

// A condition up to kMaxPluralRuleLength bytes is read, samples included;
// a longer one is refused unread, at the byte that passes the bound, and
// takes no count.
TEST(PluralCondition, LongerThanTheBoundIsRefused) {
  const auto padded = [](std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
  };
  std::string chain = "n = 7";
  while (chain.size() + 9 <= kMaxPluralRuleLength + 100) chain += " or n = 1";
  struct Case {
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {padded("n = 1", kMaxPluralRuleLength), true},
      {padded("n = 1", kMaxPluralRuleLength + 1), false},
      {padded("n = 1 @integer 1", kMaxPluralRuleLength + 1), false},
      {chain.substr(0, chain.rfind(" or", kMaxPluralRuleLength)), true},
      {chain, false},
      {std::string(32u << 20, 'n'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.text.size()) + " bytes");
    tPluralCondition condition;
    tPluralError error;
    EXPECT_EQ(condition.Parse(c.text, &error), c.read) << error.message;
    EXPECT_EQ(condition.TooLong(), !c.read);
    EXPECT_FALSE(condition.Absent());
    EXPECT_EQ(condition.Matches(1), c.read);
    EXPECT_FALSE(condition.Matches(7) && !c.read);
    if (!c.read) {
      EXPECT_EQ(error.offset, kMaxPluralRuleLength);
      EXPECT_EQ(error.message, "the condition is longer than 4096 bytes");
      EXPECT_EQ(condition.Work(), 0u);
    } else {
      EXPECT_EQ(condition.Work(), c.text.substr(0, c.text.find('@')).size());
    }
  }
  // In a table: a refused condition takes no count, the other still does.
  const tNameValueList table(tItems{"Plural.1=" + chain, "Plural.4=n = 1..4"});
  const tPluralRule rule = tPluralRule::FromTable(&table);
  EXPECT_TRUE(rule.Declared());
  EXPECT_TRUE(rule.One().TooLong());
  EXPECT_STREQ(rule.FormOf(1), "4");
  EXPECT_STREQ(rule.FormOf(7), "*");
  EXPECT_EQ(rule.Work(), std::string_view("n = 1..4").size());
}

TEST(PluralRule, FromTable) {
  // No table, no lines: the rule of GetPluralForm.
  const tNameValueList blank(tItems{"1=1", "Plural.1=", "Plural.4= @integer 1"});
  for (const tPluralRule& none : {tPluralRule::FromTable(nullptr), tPluralRule::FromTable(&blank)}) {
    EXPECT_FALSE(none.Declared());
    for (const std::int32_t n : {0, 1, 2, 5, 11, 21, 22, 101, 1000, -1, -21}) {
      EXPECT_STREQ(none.FormOf(n), GetPluralForm(n)) << n;
    }
    EXPECT_STREQ(none.FormOf64(4000000021LL), "1");
    EXPECT_STREQ(none.FormOf64(-21), "*");
  }
  // Plural.1 before Plural.4; names ignore case; every other count takes *.
  const tNameValueList table(tItems{"plural.4=n % 10 = 1..4", "PLURAL.1=n = 1"});
  const tPluralRule rule = tPluralRule::FromTable(&table);
  EXPECT_TRUE(rule.Declared());
  EXPECT_STREQ(rule.FormOf(1), "1");
  EXPECT_STREQ(rule.FormOf(21), "4");
  EXPECT_STREQ(rule.FormOf(3), "4");
  EXPECT_STREQ(rule.FormOf(5), "*");
  EXPECT_STREQ(rule.FormOf(0), "*");
  EXPECT_STREQ(rule.FormOf(-1), "1");
  // The forms of small counts are worked out once; they are the
  // conditions' forms.
  for (std::int32_t n = -5; n <= 3000; ++n) ASSERT_STREQ(rule.FormOf(n), rule.FormOf64(n)) << n;
  const tNameValueList polish(
      tItems{"Plural.1=i = 1 and v = 0", "Plural.4=v = 0 and i % 10 = 2..4 and i % 100 != 12..14"});
  const tPluralRule slavic = tPluralRule::FromTable(&polish);
  for (std::int32_t n = 0; n <= 3000; ++n) ASSERT_STREQ(slavic.FormOf(n), slavic.FormOf64(n)) << n;
  EXPECT_EQ(PluralFormSlot("1"), 0u);
  EXPECT_EQ(PluralFormSlot("4"), 1u);
  EXPECT_EQ(PluralFormSlot("*"), 2u);
}

TEST(ScnUtilArgs, GetPluralFormFollowsTheLastTwoDigits) {
  const struct {
    std::int32_t n;
    std::string form;
  } cases[] = {
      {1, "1"},          {21, "1"}, {91, "1"},   {101, "1"}, {2, "4"},    {3, "4"},          {4, "4"},
      {24, "4"},         {94, "4"}, {1022, "4"}, {0, "*"},   {5, "*"},    {11, "*"},         {12, "*"},
      {13, "*"},         {14, "*"}, {20, "*"},   {25, "*"},  {99, "*"},   {111, "*"},        {112, "*"},
      {1000, "*"},       {-1, "*"}, {-2, "*"},   {-21, "*"}, {-100, "*"}, {2147483647, "*"}, {-2147483647 - 1, "*"},
      {2147483641, "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPluralForm(c.n), c.form) << c.n;
  }
}

}  // namespace
}  // namespace kestrova

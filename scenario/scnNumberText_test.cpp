// Tests of reading numbers: integers, floating values and the list items
// read as either.
#include "scnNumberText.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/ShowText.h"

namespace kestrova {
namespace {

using namespace std::string_literals;
using testshow::ListFloat;
using testshow::ListInt;
using testshow::Show;
using testshow::SplitCase;

// One row of the integer table: the text handed to IntegerOf and the value it must return.
struct IntegerCase {
  std::string text;
  std::int32_t expected;  // kDefault when the text is not an integer
};
// No text in the table reads as this fallback, so a case that wrongly falls back cannot pass by
// coincidence.
constexpr std::int32_t kDefault = 123456;

TEST(ScnUtilText, IntegerOfFollowsTheIntegerRules) {
  // Hex patterns are 32-bit signed: "$FFFFFFFF" is -1, and "-$FFFFFFFF" negates 0xFFFFFFFF with
  // wrap-around to 1. Decimal reaches a magnitude of 2^31 only with a minus, so "-2147483648"
  // passes and "2147483648" falls back. "00x1" falls back because the prefix is recognised only at
  // the first digit.
  const IntegerCase cases[] = {
      {"17", 17},
      {"     -5", -5},
      {"$1A", 26},
      {"x1a", 26},
      {"X1a", 26},
      {"0X10", 16},
      {"0x10", 16},
      {"-$10", -16},
      {"+$10", 16},
      {"0", 0},
      {"-0", 0},
      {"+7", 7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"-$80000000", -2147483647 - 1},
      {"-$FFFFFFFF", 1},
      {"$000000000000001F", 31},  // leading zeros are not significant
      {"0x0", 0},
      // Not integers.
      {"12 ", kDefault},
      {"1.5", kDefault},
      {"$", kDefault},
      {"2147483648", kDefault},
      {"-2147483649", kDefault},
      {"4294967295", kDefault},
      {"", kDefault},
      {" ", kDefault},
      {"--1", kDefault},
      {"+-1", kDefault},
      {"0x", kDefault},
      {"x", kDefault},
      {"-", kDefault},
      {"$1FFFFFFFF", kDefault},  // a ninth significant digit
      {"\t5", kDefault},         // tabs are not skipped
      {"5\t", kDefault},
      {"00x1", kDefault},
      {"1a", kDefault},
      {"$G", kDefault},
      {"$-5", kDefault},
      {"- 5", kDefault},
      {"5\0"s, kDefault},
      {"99999999999999999999999999", kDefault},
      {"\xD9", kDefault},
  };
  for (const auto& c : cases) {
    // Show(c.text) names the failing case in the message.
    EXPECT_EQ(IntegerOf(c.text, kDefault), c.expected) << Show(c.text);
  }
}

TEST(ScnUtilArgs, GetListFloatReadsTheLocaleFreeSyntax) {
  // A point or an exponent marker alone counts as a number: "e5" becomes "0.0e5" before
  // from_chars. "1e-400" is out of range with its first significant digit at order 0, and 0 +
  // (-400) < 0 gives zero. "1e400" gives 400 >= 0 and fails.
  const struct {
    // The quoted items carry spaces into the item text, so "\"  7\"" tests the leading-space skip
    // and "\"7 \"" the rejection of a trailing one.
    std::string list;  // item 0 is read
    bool ok;
    double value;
  } cases[] = {
      {"12", true, 12.0},
      {"-1.5", true, -1.5},
      {"+.5", true, 0.5},
      {"12.", true, 12.0},
      {"1E3", true, 1000.0},
      {"1.5e-2", true, 0.015},
      {"1.5E+2", true, 150.0},
      {".", true, 0.0},
      {"e5", true, 0.0},
      {"-.e3", true, 0.0},
      {"\"  7\"", true, 7.0},  // leading spaces are skipped
      {"0.1", true, 0.1},
      {"123456789012345678901234567890", true, 1.2345678901234568e29},
      {"0e999999999999999999", true, 0.0},
      {"1e-400", true, 0.0},  // below the range: zero
      {"1e-310", true, 1e-310},
      {"1,5", true, 1.0},  // item 0 of the list is "1"
      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      // Not numbers.
      {"", false, 0.0},
      {"-", false, 0.0},
      {"\" +\"", false, 0.0},
      {"1e", false, 0.0},
      {"1e+", false, 0.0},
      {"0x10", false, 0.0},
      {"$10", false, 0.0},
      {"\"7 \"", false, 0.0},
      {"\"\t7\"", false, 0.0},
      {"1.2.3", false, 0.0},
      {"1e400", false, 0.0},
      {"-1e400", false, 0.0},
      {"1e99999999999999999999", false, 0.0},
      {"inf", false, 0.0},
      {"nan", false, 0.0},
      {"\xD9", false, 0.0},
  };
  for (const auto& c : cases) {
    // Starting at -99 means a successful read must overwrite the value.
    double value = -99.0;
    EXPECT_EQ(ListFloat(c.list, 0, value), c.ok) << Show(c.list);
    if (c.ok) {
      // EXPECT_DOUBLE_EQ accepts a difference of a few units in the last place and treats -0.0 and
      // 0.0 as equal, so "-.e3" passing says nothing of the sign.
      EXPECT_DOUBLE_EQ(value, c.value) << Show(c.list);
    }
  }
  double value = -99.0;
  // "1,2" has only items 0 and 1, so index 2 fails.
  EXPECT_FALSE(ListFloat("1,2", 2, value));
  EXPECT_TRUE(ListFloat("1,2.5", 1, value));
  EXPECT_DOUBLE_EQ(value, 2.5);
}

TEST(ScnUtilArgs, GetListFloatReadsLongMantissas) {
  // One thousand zeros after the point, then 1, scaled back up: exactly 1.
  double value = 0.0;
  // An exponent skips the short path, so this goes to from_chars as one mantissa with a thousand
  // zeros. Its value is exactly 10^-1001 · 10^1001 = 1.
  EXPECT_TRUE(ListFloat("0." + std::string(1000, '0') + "1e1001", 0, value));
  EXPECT_DOUBLE_EQ(value, 1.0);
  // The integer part is 1002 digits, far past the 15 that are gathered, and the exponent sends it
  // through from_chars to 2.5.
  EXPECT_TRUE(ListFloat(std::string(1000, '0') + "25e-1", 0, value));
  EXPECT_DOUBLE_EQ(value, 2.5);
}

// Short decimals are read without from_chars; long ones with it. Both must
// give the double that from_chars gives for the same digits, bit for bit.
TEST(ScnUtilArgs, ReadFloatItemRoundsShortAndLongDecimalsAlike) {
  // The fixed seed 11 makes a failing case reproduce on every run.
  std::mt19937 random(11);
  const auto digits = [&random](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  for (int i = 0; i < 200000; ++i) {
    const bool negative = random() % 3 == 0;
    // Up to 11 whole digits and 9 fractional ones give up to 20 digits, so cases fall on both
    // sides of the 15-digit limit between the division path and the from_chars path.
    const std::string whole = digits(random() % 12);
    const bool point = random() % 4 != 0;
    const std::string fraction = point ? digits(random() % 10) : std::string();
    // Text with no digits, no point and no exponent is not a number to ReadFloatItem, so it is
    // skipped rather than checked.
    if (whole.empty() && fraction.empty() && !point) continue;
    // Zero or one leading space, and an explicit "+" on about a fifth of the unsigned cases,
    // exercise skipping that the normal form below does not contain.
    const std::string text = std::string(random() % 2, ' ') + (negative ? "-" : (random() % 5 == 0 ? "+" : "")) +
                             whole + (point ? "." : "") + fraction;
    // The expected value comes from from_chars on the same locale-free form ReadFloatItem builds,
    // with missing whole or fractional digits written as "0": "-.5" is checked against "-0.5".
    const std::string normal =
        std::string(negative ? "-" : "") + (whole.empty() ? "0" : whole) + "." + (fraction.empty() ? "0" : fraction);
    double expected = 1.0;
    const auto parsed = std::from_chars(normal.data(), normal.data() + normal.size(), expected);
    ASSERT_EQ(parsed.ec, std::errc()) << normal;
    double value = 1.0;
    ASSERT_TRUE(ReadFloatItem(text, value)) << Show(text);
    // memcmp compares bits, so the sign of zero counts. "-0" must read as -0.0, as from_chars
    // gives for "-0.0", where EXPECT_DOUBLE_EQ would also accept 0.0.
    ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << Show(text) << " " << value << " " << expected;
  }
}

TEST(ScnUtilArgs, GetListIntUsesIntegerOfWith65535AsFailure) {
  // ListInt reports failure by storing 65535, so any text that reads as 65535 counts as failure
  // too, whether written "65535", "$FFFF" or "0xffff".
  const struct {
    std::string list;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"42", true, 42},
      {"-42", true, -42},
      {"$1A", true, 26},
      {"x1A", true, 26},
      {"0X1a", true, 26},
      {"-$10", true, -16},
      {"0", true, 0},
      {"007", true, 7},
      {"-2147483648", true, -2147483647 - 1},
      {"$FFFFFFFF", true, -1},
      {"65534", true, 65534},
      {"\"  5\"", true, 5},
      {"", false, 65535},
      {"-", false, 65535},
      {"$", false, 65535},
      {"1.0", false, 65535},
      {"2147483648", false, 65535},
      {"65535", false, 65535},
      {"$FFFF", false, 65535},
      {"0xffff", false, 65535},
      {"\"4 2\"", false, 65535},
  };
  for (const auto& c : cases) {
    std::int32_t value = -99;
    EXPECT_EQ(ListInt(c.list, 0, value), c.ok) << Show(c.list);
    // The value is checked even on failure: each failing row expects 65535 there, not the -99 set
    // before the call.
    EXPECT_EQ(value, c.value) << Show(c.list);
  }
  std::int32_t value = -99;
  EXPECT_TRUE(ListInt("a,7", 1, value));
  EXPECT_EQ(value, 7);
  // "a,7" has two items, so index 2 fails and stores 65535 over the 7 read before.
  EXPECT_FALSE(ListInt("a,7", 2, value));
  EXPECT_EQ(value, 65535);
}

}  // namespace
}  // namespace kestrova

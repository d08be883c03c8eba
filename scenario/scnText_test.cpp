// Tests of the text rules: trimming, names that match ignoring case, lines.
#include "scnText.h"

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

#include "os.h"

#include <gtest/gtest.h>

#include "support/ShowText.h"

namespace kestrova {
namespace {

using namespace std::string_literals;
using testshow::Show;
using testshow::SplitCase;

// ------------------------------------------------------------- basic text

TEST(ScnUtilText, TrimRemovesCodesZeroToThirtyTwoAtBothEnds) {
  EXPECT_EQ(Trim("\0 \t a\x01 b \r\n\0"s), "a\x01 b");
  EXPECT_EQ(Trim(" \t\r\n"), "");
  EXPECT_EQ(TrimView("\xA0x\xA0"), "\xA0x\xA0");  // code 160 is not trimmed
}

TEST(ScnUtilText, NamesMatchAfterUpperCasing) {
  EXPECT_EQ(UpperCase("Main_1.x"), "MAIN_1.X");
  EXPECT_TRUE(SameName("Amount", "AMOUNT"));
  EXPECT_FALSE(SameName("Amount", "Amount "));
  EXPECT_FALSE(SameName("A", "B"));
  // Names compare as the platform compares texts, for every pair of bytes.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string x(1, static_cast<char>(a));
      const std::string y(1, static_cast<char>(b));
      ASSERT_EQ(SameName(x, y), os::SameText(x, y)) << a << " " << b;
    }
  }
}

TEST(ScnUtilLists, SplitLinesEndsLinesAtCrLfCrOrLfAndTheTextAtNul) {
  const SplitCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR ends two lines
      {"a\r\n", {"a"}},            // no empty line for a final break
      {"a\r\n\r\n", {"a", ""}},
      {"\n", {""}},
      {"\r\r", {"", ""}},
      {" x \r\n\ty", {" x ", "\ty"}},  // lines are not trimmed
      {"a\r\nb\0c\r\nd"s, {"a", "b"}},
      {"\0abc"s, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitLines(c.text), c.expected) << Show(c.text);
  }
}

}  // namespace
}  // namespace kestrova

// Tests of comma lists: splitting, joining and single items.
#include "scnCommaList.h"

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

#include "scnNumberText.h"

#include <gtest/gtest.h>

#include "support/ShowText.h"

namespace kestrova {
namespace {

using namespace std::string_literals;
using testshow::ListFloat;
using testshow::ListInt;
using testshow::Show;
using testshow::SplitCase;

TEST(ScnUtilLists, SplitCommaListCutsItemsAtCommasAndBlanks) {
  const SplitCase cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"a,b,c", {"a", "b", "c"}},
      {"a , b", {"a", "b"}},
      {"a b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},
      {"a,b,", {"a", "b", ""}},
      {"a,b, ", {"a", "b"}},
      {",", {"", ""}},
      {",,", {"", "", ""}},
      {"\"x y\",z", {"x y", "z"}},
      {"a\"b", {"a\"b"}},  // a quote inside an unquoted item is ordinary
      {"\"ab\"cd", {"ab", "cd"}},
      {"Amount=12,\"Name=J Smith\"", {"Amount=12", "Name=J Smith"}},
      {"\"abc", {"ab"}},  // no closing quote: the rest but its last character
      {"\"", {""}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"\"", {""}},
      {"\"\",\"\"", {"", ""}},
      {"\"a,b\" , c", {"a,b", "c"}},
      {"\t a \x01 b\x1F", {"a", "b"}},  // every code 1 to 32 is a blank
      {"a\0b,c"s, {"a\0b"s, "c"}},      // NUL is an ordinary character here
      {"\xE9t\xE9,\xFF", {"\xE9t\xE9", "\xFF"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommaList(c.text), c.expected) << Show(c.text) << " gave " << Show(SplitCommaList(c.text));
  }
}

// The quote-free reader must cut exactly where SplitCommaList does.
// Items one at a time: the same items as SplitCommaList, and the text is
// read no further than the item at which the caller stops.
TEST(ScnUtilLists, ForEachCommaListItemGivesTheItemsUntilTold) {
  const std::vector<std::string> texts = {
      "", "a", "a,b", " a , b ,", ",,", "\"x,y\"", "\"a\"\"b\",c", "\"open, end", "a b\tc,\"\",d"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    tItems items;
    EXPECT_TRUE(ForEachCommaListItem(text, [&items](std::string_view item) {
      items.emplace_back(item);
      return true;
    }));
    EXPECT_EQ(items, SplitCommaList(text));
  }
  // Stopped at the second item of a list of a million: false, two items seen.
  const std::string huge = "a,b" + std::string(1000000, ',');
  int seen = 0;
  EXPECT_FALSE(ForEachCommaListItem(huge, [&seen](std::string_view) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
}

TEST(ScnUtilLists, SplitPlainCommaListAgreesWithSplitCommaList) {
  const char pieces[] = {'a', 'B', ',', ' ', '\t', '\0', '\x01', '=', '\xE0'};
  std::mt19937 random(3);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const std::size_t length = random() % 9;
    for (std::size_t k = 0; k < length; ++k) text += pieces[random() % sizeof pieces];
    const tItems expected = SplitCommaList(text);
    std::string_view items[3];
    const std::size_t count = SplitPlainCommaList(text, items, 3);
    ASSERT_EQ(count, expected.size()) << Show(text);
    for (std::size_t k = 0; k < 3 && k < count; ++k) EXPECT_EQ(items[k], expected[k]) << Show(text);
  }
  std::string_view items[1];
  EXPECT_EQ(SplitPlainCommaList("a,\"b\"", items, 1), std::string_view::npos);
  EXPECT_TRUE(IsPlainItem(""));
  EXPECT_TRUE(IsPlainItem("F.m"));
  for (const char* quoted : {"f m", "a,b", "\"", "\t"}) EXPECT_FALSE(IsPlainItem(quoted)) << quoted;
}

TEST(ScnUtilLists, JoinCommaListQuotesOnlyWhereNeeded) {
  const struct {
    tItems items;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "", "b"}, "a,,b"},
      {{"x y", "z"}, "\"x y\",z"},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"", ""}, ","},
      {{"a", ""}, "a,"},
      {{"tab\there"}, "\"tab\there\""},
      {{"\xE9t\xE9"}, "\xE9t\xE9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinCommaList(c.items), c.expected) << Show(c.items);
  }
}

TEST(ScnUtilLists, SplitUndoesJoin) {
  std::vector<tItems> lists = {
      {},
      {""},
      {"", ""},
      {"", "", ""},
      {"a", ""},
      {"", "a"},
      {" "},
      {"", " "},
      {"\""},
      {"\"\""},
      {"\"abc"},
      {"ab\"", "\"", ","},
      {",", ",,", " , "},
      {"\t", "\r\n", "\x01"},
      {"\0"s},
      {"", "\0"s},
      {"a\0b"s, "c"},
      {"\xFF\xE9", "x y z"},
      {"Name=J Smith", "Amount=12"},
  };
  // Lists drawn from the awkward characters, with a fixed seed so that a
  // failure can be reproduced.
  std::mt19937 random(20240607);
  const std::string alphabet = "a \",\t\0\xFF="s;
  for (int round = 0; round < 2000; ++round) {
    tItems items(random() % 5);
    for (auto& item : items) {
      const auto length = random() % 5;
      for (unsigned i = 0; i < length; ++i) item += alphabet[random() % alphabet.size()];
    }
    lists.push_back(std::move(items));
  }
  for (const auto& items : lists) {
    const std::string joined = JoinCommaList(items);
    EXPECT_EQ(SplitCommaList(joined), items) << Show(items) << " joined as " << Show(joined);
  }
}

// ------------------------------------------------------------- macro arguments

TEST(ScnUtilArgs, GetListItemAndDeleteListItem) {
  const struct {
    std::string list;
    std::int32_t index;
    std::string item;
    std::string without;
  } cases[] = {
      {"a,b,c", 0, "a", "b,c"},
      {"a,b,c", 1, "b", "a,c"},
      {"a,b,c", 2, "c", "a,b"},
      {"a,b,c", 3, "", "a,b,c"},
      {"a,b,c", -1, "", "a,b,c"},
      {"a,,c", 1, "", "a,c"},
      {"a b", 1, "b", "a"},
      {"a b", 5, "", "a,b"},
      {"T,x,y", 0, "T", "x,y"},
      {"T", 0, "T", ""},
      {"T,", 0, "T", "\"\""},
      {"\"x y\",z", 1, "z", "\"x y\""},
      {"", 0, "", ""},
      {"a,b", -2147483647 - 1, "", "a,b"},
      {"a,b", 2147483647, "", "a,b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetListItem(c.list, c.index), c.item) << Show(c.list) << " at " << c.index;
    EXPECT_EQ(DeleteListItem(c.list, c.index), c.without) << Show(c.list) << " at " << c.index;
  }
}

// The macro handlers read their items through tListItems: every item must be
// what GetListItem gives, with and without quotes in the text.
TEST(ScnUtilArgs, ListItemsAgreeWithGetListItem) {
  const char pieces[] = {'a', 'B', '1', '.', ',', ' ', '\t', '"', '\0', '\xE0'};
  std::mt19937 random(5);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const std::size_t length = random() % 14;
    for (std::size_t k = 0; k < length; ++k) text += pieces[random() % sizeof pieces];
    const tListItems items(text);
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(tListItems::kMaxItems) + 2; ++k) {
      const std::string expected =
          k < static_cast<std::int32_t>(tListItems::kMaxItems) ? GetListItem(text, k) : std::string();
      ASSERT_EQ(items[static_cast<std::size_t>(k)], expected) << Show(text) << " item " << k;
    }
    double viaList = 1.0;
    double viaItem = 2.0;
    EXPECT_EQ(ListFloat(text, 2, viaList), ReadFloatItem(items[2], viaItem)) << Show(text);
    EXPECT_EQ(viaList, viaItem) << Show(text);
  }
}

}  // namespace
}  // namespace kestrova

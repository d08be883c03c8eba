// Tests of the shared text rules: integers, lines, comma lists, name=value
// lookups, the INI store, phrase tokens, prompt identifiers and the macro
// argument helpers, plus inputs large enough to expose anything non-linear.
#include "scnUtil.h"

#include <gtest/gtest.h>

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

#include "CollidingNames.h"
#include "os.h"
#include "os_testing.h"
#include "scnError.h"

namespace kestrova {
namespace {

// An argument item read as the value macros read it: a floating value, or
// an integer other than kNotAnInteger.
bool ListFloat(std::string_view list, std::int32_t index, double& value) {
  return ReadFloatItem(GetListItem(list, index), value);
}
bool ListInt(std::string_view list, std::int32_t index, std::int32_t& value) {
  value = IntegerOf(GetListItem(list, index), kNotAnInteger);
  return value != kNotAnInteger;
}

using namespace std::string_literals;

// Shows bytes below 32 and above 126 readably in failure messages.
std::string Show(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Show(const tItems& items) {
  std::string out = "{";
  for (const auto& item : items) out += Show(item) + " ";
  return out + "}";
}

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

TEST(ScnUtilText, MatchingNamesHashAlike) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Amount", "AMOUNT"}, {"events", "Events"}, {"", ""}, {"numbers(amount)", "Numbers(Amount)"},
      {"a-long-name-of-more-than-sixteen-bytes", "A-LONG-NAME-OF-MORE-THAN-SIXTEEN-BYTES"}};
  for (const auto& [a, b] : pairs) EXPECT_EQ(NameHash(a), NameHash(b)) << a;
  EXPECT_NE(NameHash("Amount"), NameHash("Amount "));
  EXPECT_NE(NameHash("12345678"), NameHash("123456789"));
}

// Names chosen to collide under a public, unkeyed hash (what a request's
// parameters or a scenario's sections could carry to make every lookup
// walk one long chain) do not collide under NameHash, whose key nobody
// outside the process knows.
TEST(ScnUtilText, NamesMadeToCollideUnderAPublicHashDoNotCollideUnderNameHash) {
  const std::vector<std::string> names = testsupport::CollidingNames(8);
  ASSERT_EQ(names.size(), 256u);
  for (const std::string& name : names) ASSERT_EQ(testsupport::FnvOfName(name), testsupport::FnvOfName(names[0]));
  std::set<std::uint64_t> hashes;
  for (const std::string& name : names) hashes.insert(NameHash(name));
  EXPECT_EQ(hashes.size(), names.size());

  // Indexed lists and the store still find each of them, the first of a
  // name winning in a list and the last one in the store.
  tItems items;
  std::string file;
  for (std::size_t i = 0; i < names.size(); ++i) {
    items.push_back(names[i] + "=" + std::to_string(i));
    file += "[" + names[i] + "]\nn=" + std::to_string(i) + "\n";
  }
  items.push_back(names[5] + "=again");
  file += "[" + names[5] + "]\nn=again\n";
  const tNameValueList list(items);
  const SectionStore store = SectionStore::Parse(file);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(list.ValueOf(names[i]), std::to_string(i));
    EXPECT_EQ(ValueOf(store.SectionLines(names[i]), "n"), i == 5 ? "again" : std::to_string(i));
  }
}

struct IntegerCase {
  std::string text;
  std::int32_t expected;  // kDefault when the text is not an integer
};
constexpr std::int32_t kDefault = 123456;

TEST(ScnUtilText, IntegerOfFollowsTheIntegerRules) {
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
    EXPECT_EQ(IntegerOf(c.text, kDefault), c.expected) << Show(c.text);
  }
}

// ------------------------------------------------------------- lists

struct SplitCase {
  std::string text;
  tItems expected;
};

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
      {"a\0b,c"s, {"a\0b"s, "c"}},     // NUL is an ordinary character here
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
  const std::vector<std::string> texts = {"",       "a",       "a,b",        " a , b ,",     ",,",
                                          "\"x,y\"", "\"a\"\"b\",c", "\"open, end", "a b\tc,\"\",d"};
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

TEST(ScnUtilLists, FindNameAndValueOfTakeTheFirstMatchUntrimmed) {
  const tItems list = {"no equals", "A=1", "a=2", "Key=x=y", "=5", " b =3", "Empty="};
  const struct {
    std::string name;
    int index;
    std::string value;
  } cases[] = {
      {"a", 1, "1"},  {"A", 1, "1"},        {"a ", -1, ""},    {"key", 3, "x=y"}, {"", 4, "5"},
      {"b", -1, ""},  {" b ", 5, "3"},      {"Empty", 6, ""},  {"Missing", -1, ""},
      {"no equals", -1, ""},
  };
  const tNameValueList nameValues(list);
  for (const auto& c : cases) {
    EXPECT_EQ(FindName(list, c.name), c.index) << Show(c.name);
    EXPECT_EQ(ValueOf(list, c.name), c.value) << Show(c.name);
    EXPECT_EQ(nameValues.FindName(c.name), c.index) << Show(c.name);
    EXPECT_EQ(nameValues.ValueOf(c.name), c.value) << Show(c.name);
  }
  EXPECT_EQ(tNameValueList().FindName("a"), -1);
  EXPECT_EQ(tNameValueList().ValueOf("a"), "");
}

// Long lists are looked up through an index; whichever way a list is built
// (at once, by Assign, item by item through every growth of the index), it
// must answer exactly as the scan over its items: the first match ignoring
// case, lines without "=" never found, names compared untrimmed.
TEST(ScnUtilLists, IndexedListsAnswerAsTheScan) {
  // Plain numbers too (found by their value below a bound), and names that
  // only look like them.
  const std::vector<std::string> names = {"a",   "A",    "b",        " b ", "",      "Key",     "KEY",
                                          "key", "\xE0\xE1", "\xC0\xC1", "x.1", "X.1.f", "t.s",  "T.S",
                                          "0",   "7",    "07",       "00",  "12",    "799",     "800",
                                          "4999", "999999999", "1000000000", "-1", "+3", "3 "};
  std::mt19937 random(5);
  tItems items;
  for (int i = 0; i < 400; ++i) {
    const std::string& name = names[random() % names.size()];
    switch (random() % 4) {
      case 0: items.push_back(name); break;  // no "=": not a name at all
      case 1: items.push_back(name + "=" + std::to_string(i) + "=x"); break;
      default: items.push_back(name + "=" + std::to_string(i)); break;
    }
  }
  std::vector<std::string> probes = names;
  for (const char* extra : {"missing", "a ", "=", "b", "\xE0\xC1", "1", "8", "0000", "5000"}) {
    probes.emplace_back(extra);
  }
  // Probes with "=" in them never match: an item's name ends at its first "=".
  for (int k = 0; k < 40; ++k) probes.push_back(names[static_cast<std::size_t>(k) % names.size()] + "=" + std::to_string(k));

  for (const std::size_t size : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{33}, items.size()}) {
    const tItems part(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(size));
    tNameValueList atOnce(part);
    tNameValueList assigned;
    assigned.Assign(part);
    tNameValueList added;
    for (const std::string& item : part) added.Add(item);
    for (const std::string& probe : probes) {
      const int expected = FindName(part, probe);
      // The rule itself: the first item whose text before its first "="
      // is the probe as the platform compares texts.
      int reference = -1;
      for (std::size_t i = 0; i < part.size() && reference < 0; ++i) {
        const std::size_t eq = part[i].find('=');
        if (eq != std::string::npos && os::SameText(std::string_view(part[i]).substr(0, eq), probe)) {
          reference = static_cast<int>(i);
        }
      }
      EXPECT_EQ(expected, reference) << Show(probe) << " size " << size;
      const std::string value = ValueOf(part, probe);
      for (const tNameValueList* list : {&atOnce, &assigned, &added}) {
        EXPECT_EQ(list->FindName(probe), expected) << Show(probe) << " size " << size;
        EXPECT_EQ(list->ValueOf(probe), value) << Show(probe) << " size " << size;
        EXPECT_EQ(list->ValueView(probe), value) << Show(probe) << " size " << size;
      }
    }
  }
  // A list emptied and refilled forgets its old index.
  tNameValueList list(items);
  list.Clear();
  EXPECT_EQ(list.FindName("a"), -1);
  list.Add("a=new");
  EXPECT_EQ(list.ValueOf("A"), "new");
}

TEST(ScnUtilLists, ListsAssignedFromViewsAgainAndAgainAnswerAsTheScan) {
  // One list refilled through shrinking and growing sizes, across the size
  // at which it is indexed: nothing of an earlier filling may remain.
  tItems items;
  for (int i = 0; i < 60; ++i) items.push_back("n" + std::to_string(i % 23) + "=" + std::to_string(i));
  tNameValueList list;
  for (const std::size_t size : {std::size_t{40}, std::size_t{3}, std::size_t{0}, std::size_t{9}, std::size_t{60},
                                 std::size_t{8}, std::size_t{7}}) {
    std::vector<std::string_view> views;
    // Offset by the size, so that each filling differs from the last.
    for (std::size_t i = 0; i < size; ++i) views.push_back(items[(i + size) % items.size()]);
    list.AssignViews(views.data(), views.size());
    const tItems expected(views.begin(), views.end());
    EXPECT_EQ(list.Items(), expected) << size;
    for (int k = 0; k < 25; ++k) {
      const std::string name = "N" + std::to_string(k);
      EXPECT_EQ(list.FindName(name), FindName(expected, name)) << name << " size " << size;
      EXPECT_EQ(list.ValueView(name), ValueOf(expected, name)) << name << " size " << size;
    }
  }
}

// ------------------------------------------------------------- INI store

// Lines of every kind the store meets: before the first header, comments,
// blanks, malformed headers, a nameless value, repeated sections and names.
constexpr std::string_view kEveryKindOfLine =
    "junk=1\r\n"
    "; comment\r\n"
    "[Main]\r\n"
    "  Key = a , b  \r\n"
    "#hash=1\r\n"
    "plain line  \r\n"
    "[broken\r\n"
    "broken]\r\n"
    "x;y=1 ; not a comment\r\n"
    "  ; indented comment\r\n"
    "\r\n"
    " = v \r\n"
    "[ A b ]\r\n"
    "[]\r\n"
    "e=\r\n"
    "[MAIN]\r\n"
    "Second = 2\r\n"
    "Second = 3\r\n";

TEST(ScnUtilStore, ParseBuildsSectionsInFileOrder) {
  const SectionStore store = SectionStore::Parse(kEveryKindOfLine);
  ASSERT_EQ(store.Sections().size(), 4u);
  EXPECT_EQ(store.SectionNames(), (tItems{"Main", "A b", "", "MAIN"}));
  EXPECT_EQ(store.Sections()[0].lines,
            (tItems{"Key=a , b", "#hash=1", "plain line", "[broken", "broken]", "x;y=1 ; not a comment", "=v"}));
  EXPECT_EQ(store.SectionLines("A B"), tItems{});
  EXPECT_EQ(store.SectionLines(""), tItems{"e="});
  // The last of two sections with one name wins; inside it the first key does.
  const tItems main = store.SectionLines("main");
  EXPECT_EQ(main, (tItems{"Second=2", "Second=3"}));
  EXPECT_EQ(ValueOf(main, "second"), "2");
  const tItems* found = store.FindSectionLines("Main");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &store.Sections()[3].lines);
  EXPECT_EQ(store.FindSectionLines("Nothing"), nullptr);
  EXPECT_EQ(store.SectionLines("Nothing"), tItems{});
}

TEST(ScnUtilStore, ParseHandlesEveryLineEndAndStopsAtNul) {
  const struct {
    std::string bytes;
    tItems names;
    tItems firstLines;
  } cases[] = {
      {"[A]\rx=1\n\ry=2\r\n", {"A"}, {"x=1", "y=2"}},
      {"[A]\r\nx=1\0\r\ny=2\r\n[B]\r\n"s, {"A"}, {"x=1"}},
      {"[A]\r\nx=1\r\n[B]\0"s, {"A", "B"}, {"x=1"}},
      {"\0[A]"s, {}, {}},
      {"", {}, {}},
      {"x=1\ny=2", {}, {}},
      {"[\xC0\xC1]\n\xE9=\xFF", {"\xC0\xC1"}, {"\xE9=\xFF"}},
      {"\t[A]\t\n\tk\t=\tv w\t", {"A"}, {"k=v w"}},
  };
  for (const auto& c : cases) {
    const SectionStore store = SectionStore::Parse(c.bytes);
    EXPECT_EQ(store.SectionNames(), c.names) << Show(c.bytes);
    if (!c.names.empty()) {
      EXPECT_EQ(store.Sections()[0].lines, c.firstLines) << Show(c.bytes);
    }
  }
}

// Where each section and line came from, for the author tools: the header's
// file line, each line's file line, the column of its name and of its value
// (past the blanks after "="; past the line's end for an empty value), and
// the lines before the first header that the store never reads.
TEST(ScnUtilStore, ParseRemembersWhereEachSectionAndLineCameFrom) {
  using tPosition = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;  // line, name column, value column
  const struct {
    std::string bytes;
    std::vector<std::uint32_t> headerLines;
    std::vector<std::vector<tPosition>> positions;  // by section
    std::vector<std::uint32_t> before;
  } cases[] = {
      {std::string(kEveryKindOfLine),
       {3, 13, 14, 16},
       {{{4, 3, 9}, {5, 1, 7}, {6, 1, 1}, {7, 1, 1}, {8, 1, 1}, {9, 1, 5}, {12, 2, 4}},
        {},
        {{15, 1, 3}},
        {{17, 1, 10}, {18, 1, 10}}},
       {1}},
      {"x;\r[A]\rk =  \t\n\r\tv\r\n [B] \n=\0[C]\n"s, {2, 6}, {{{3, 1, 7}, {5, 2, 2}}, {{7, 1, 2}}}, {1}},
      {"\n\n  a\n;b\n c = d\n", {}, {}, {3, 5}},
      {"", {}, {}, {}},
  };
  for (const auto& c : cases) {
    const SectionStore store = SectionStore::Parse(c.bytes);
    ASSERT_EQ(store.Sections().size(), c.headerLines.size()) << Show(c.bytes);
    for (std::size_t i = 0; i < c.headerLines.size(); ++i) {
      EXPECT_EQ(store.HeaderLine(i), c.headerLines[i]) << Show(c.bytes) << " section " << i;
      ASSERT_EQ(store.Sections()[i].lines.size(), c.positions[i].size()) << Show(c.bytes) << " section " << i;
      for (std::size_t j = 0; j < c.positions[i].size(); ++j) {
        const SectionStore::tLinePosition at = store.PositionOf(i, j);
        EXPECT_EQ(tPosition(at.line, at.nameColumn, at.valueColumn), c.positions[i][j])
            << Show(c.bytes) << " section " << i << " line " << j;
      }
    }
    EXPECT_EQ(store.LinesBeforeFirstSection(), c.before) << Show(c.bytes);
  }

  // Columns past 65535 (kept apart from the usual small ones) come back
  // exact, and so do the lines beside them.
  const std::string wide(70000, ' ');
  const SectionStore store = SectionStore::Parse("[A]\n" + wide + "a=1\nb" + wide + "=" + wide + "2\nc = 3\n[B]\n" +
                                                 wide + "d\n  e=\n");
  ASSERT_EQ(store.Sections().size(), 2u);
  const auto position = [&store](std::size_t section, std::size_t line) {
    const SectionStore::tLinePosition at = store.PositionOf(section, line);
    return tPosition(at.line, at.nameColumn, at.valueColumn);
  };
  EXPECT_EQ(position(0, 0), tPosition(2, 70001, 70003));
  EXPECT_EQ(position(0, 1), tPosition(3, 1, 140003));
  EXPECT_EQ(position(0, 2), tPosition(4, 1, 5));
  EXPECT_EQ(position(1, 0), tPosition(6, 70001, 70001));
  EXPECT_EQ(position(1, 1), tPosition(7, 3, 5));
}

// Which section gives a base name's table in a language: the number form
// when it has lines, else the name form; without a language the bare name.
TEST(ScnUtilStore, LanguageSectionsFindTheSectionATableIsReadFrom) {
  const SectionStore store = SectionStore::Parse(
      "[Events]\n0=1\n"            // 0
      "[Events.1]\n0=2\n"          // 1
      "[Events.ENGLISH]\n0=3\n"    // 2
      "[Macro.1]\n"                // 3: no lines
      "[Macro.English]\nA=4\n"     // 4
      "[Currency.1]\n"             // 5: no lines, and no name form
      "[TimeUnits.english]\nx=5\n" // 6: the name form alone
      "[a.b]\nx=6\n"               // 7
      "[Odd.X.2]\nx=7\n"           // 8: a name form that ends in the number suffix of 2
      "[Events.1]\n0=8\n");        // 9: the last of a name is read
  const tLanguageSections none(-1, "ignored");
  const tLanguageSections english(1, " English ");
  const tLanguageSections odd(2, "x.2");
  EXPECT_EQ(none.NumberSuffix(), "");
  EXPECT_EQ(english.NumberSuffix(), ".1");
  EXPECT_EQ(english.NameSuffix(), ".ENGLISH");
  const struct {
    const tLanguageSections* language;
    std::string base;
    std::ptrdiff_t section;
  } cases[] = {
      {&none, "Events", 0},     {&none, "events", 0},      {&none, "a.b", -1},      {&none, "Macro", -1},
      {&none, "", -1},          {&english, "Events", 9},   {&english, "Macro", 4},  {&english, "Currency", 5},
      {&english, "TimeUnits", 6}, {&english, "Other", -1}, {&english, "", -1},      {&odd, "Odd", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.language->SectionOf(store, c.base), c.section)
        << c.base << " in " << c.language->NumberSuffix() << c.language->NameSuffix();
  }
}

// A parse whose stop flag is set (the plug-in is being stopped) ends at
// its next look at the flag, every kLoadStopCheckLines lines, by raising;
// a flag that stays clear changes nothing.
TEST(ScnUtilStore, ParseStopsAtItsNextLookOnceItsStopFlagIsSet) {
  const std::size_t interval = SectionStore::kLoadStopCheckLines;
  const auto file = [](std::size_t lines) {
    std::string text = "[Events]\n";
    for (std::size_t i = 1; i < lines; ++i) text += "k" + std::to_string(i) + "=v\n";
    return text;
  };
  const std::string large = file(3 * interval);
  std::atomic<bool> stop{false};
  const SectionStore whole = SectionStore::Parse(large, &stop);
  ASSERT_EQ(whole.Sections().size(), 1u);
  EXPECT_EQ(whole.Sections()[0].lines, SectionStore::Parse(large).Sections()[0].lines);

  stop = true;
  try {
    static_cast<void>(SectionStore::Parse(large, &stop));
    ADD_FAILURE() << "a parse with its stop flag set went to the end of the file";
  } catch (const tScnError& e) {
    EXPECT_STREQ(e.what(), SectionStore::kLoadStopped);
  }
}

class ScnUtilFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    directory_ = std::filesystem::temp_directory_path() / ("kestrova_scnUtil_" + std::to_string(seed()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (directory_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return path;
  }
  std::filesystem::path directory_;
};

TEST_F(ScnUtilFile, LoadReadsAnExistingFile) {
  const std::string path = Write("Common Scenario.snr", "[Main]\r\nKey = 1\r\n[main]\r\nKey=2\0[x]"s);
  const SectionStore store = SectionStore::Load(path);
  EXPECT_EQ(store.SectionNames(), (tItems{"Main", "main"}));
  EXPECT_EQ(store.SectionLines("MAIN"), tItems{"Key=2"});
}

TEST_F(ScnUtilFile, LoadOfAMissingFileGivesAnEmptyStore) {
  EXPECT_TRUE(SectionStore::Load((directory_ / "none.snr").string()).Sections().empty());
  EXPECT_TRUE(SectionStore::Load("").Sections().empty());
  // A directory is not a file.
  EXPECT_TRUE(SectionStore::Load(directory_.string()).Sections().empty());
}

TEST_F(ScnUtilFile, LoadOfAFileHeldByAWriterRaisesTheOpenError) {
  const std::string path = Write("held.snr", "[A]\r\nx=1\r\n");
  os::FileWriteHold hold(path);
  ASSERT_TRUE(hold.Held());
  const std::string prefix = "Cannot open file \"" + path + "\". ";
  try {
    SectionStore::Load(path);
    FAIL() << "no error raised";
  } catch (const tScnError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
    EXPECT_GT(message.size(), prefix.size()) << "the system's error text is missing";
  }
}

// ------------------------------------------------------------- phrases

struct Tok {
  TokenKind kind;
  std::string text;
  std::string args;
  bool operator==(const Tok&) const = default;
};

std::string Show(const std::vector<Tok>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    out += std::to_string(static_cast<int>(t.kind)) + ":" + Show(t.text) + (t.args.empty() ? "" : "(" + Show(t.args) + ")") + " ";
  }
  return out;
}

// The token's text is shown as WordText gives it ("12." stands for "12.0").
TEST(ScnUtilPhrase, TokenScannerReadsEveryKindAndStopsAtMalformedText) {
  constexpr auto N = TokenKind::tkNumber;
  constexpr auto C = TokenKind::tkCall;
  constexpr auto P = TokenKind::tkParameter;
  constexpr auto W = TokenKind::tkWord;
  constexpr auto M = TokenKind::tkMacroRef;
  constexpr auto D = TokenKind::tkDecimal;
  const struct {
    std::string phrase;
    std::vector<Tok> tokens;  // up to, not including, tkEnd
    std::string restAtEnd;    // what is left when tkEnd comes
  } cases[] = {
      {"", {}, ""},
      {" \t\r\n ", {}, ""},
      {"1, 2,3", {{N, "1", ""}, {N, "2", ""}, {N, "3", ""}}, ""},
      {"1 2", {{N, "1", ""}, {N, "2", ""}}, ""},
      {"1 ,2", {{N, "1", ""}, {W, "", ""}, {N, "2", ""}}, ""},
      {"1,,2", {{N, "1", ""}, {W, "", ""}, {N, "2", ""}}, ""},
      {"  ,  ", {{W, "", ""}}, ""},
      {"$1A $ 5 $ff,", {{N, "$1A", ""}, {N, "$", ""}, {N, "5", ""}, {N, "$ff", ""}}, ""},
      {"$1G", {}, "$1G"},
      {"12.5 12. 0.0", {{D, "12.5", ""}, {D, "12.0", ""}, {D, "0.0", ""}}, ""},
      {"1.2.3", {}, "1.2.3"},
      {"1 1.5x", {{N, "1", ""}}, "1.5x"},
      {"5-7", {}, "5-7"},
      {"1\t2", {}, "1\t2"},
      {"12a", {}, "12a"},
      {"Hello World", {{W, "Hello", ""}, {W, "World", ""}}, ""},
      {"a_1B,x", {{W, "a_1B", ""}, {W, "x", ""}}, ""},
      {"ab-c", {}, "ab-c"},
      {"IF(EMPTY(%x),1,2)", {{C, "IF", "EMPTY(%x),1,2"}}, ""},
      {"NUMBER(%a)5 6", {{C, "NUMBER", "%a"}, {N, "6", ""}}, ""},
      {"NUMBER(%Amount) 5", {{C, "NUMBER", "%Amount"}, {N, "5", ""}}, ""},
      {"NUMBER(%a", {{C, "NUMBER", "%"}}, ""},
      {"NUMBER(", {{C, "NUMBER", ""}}, ""},
      {"F()", {{C, "F", ""}}, ""},
      {"F(\"a,b\" 'x')", {{C, "F", "\"a,b\" 'x'"}}, ""},  // quotes mean nothing
      {"F((a)", {{C, "F", "(a"}}, ""},
      {"%a.b", {{P, "a.b", ""}}, ""},
      {"%a) 1", {{P, "a", ""}, {N, "1", ""}}, ""},
      {"%Name_2,@Bye", {{P, "Name_2", ""}, {M, "Bye", ""}}, ""},
      {"@x.y 1", {{M, "x.y", ""}, {N, "1", ""}}, ""},
      {"%1x", {}, "%1x"},
      {"%", {}, "%"},
      {"@", {}, "@"},
      {"% a", {}, "% a"},
      {"%a-b", {}, "%a-b"},
      {"1,2,(x)", {{N, "1", ""}, {N, "2", ""}}, "(x)"},
      {"#x", {}, "#x"},
      {"\xC0\xC1 1", {}, "\xC0\xC1 1"},
      {"\0 1"s, {{N, "1", ""}}, ""},  // code 0 is trimmed like a blank
      {"1 \0"s, {{N, "1", ""}}, ""},
  };
  for (const auto& c : cases) {
    tTokenScanner scanner(c.phrase);
    std::vector<Tok> tokens;
    for (int guard = 0; guard < 100; ++guard) {
      const tToken t = scanner.Next();
      if (t.kind == TokenKind::tkEnd) break;
      tokens.push_back({t.kind, WordText(t), std::string(t.args)});
    }
    EXPECT_EQ(tokens, c.tokens) << Show(c.phrase) << " gave " << Show(tokens);
    EXPECT_EQ(scanner.Rest(), c.restAtEnd) << Show(c.phrase);
  }
}

// Where each token stands: the offsets of the token and of a call's
// arguments, the spans as they lie in the phrase (a bare decimal point kept),
// whether a call found its ")", and where reading stopped.
TEST(ScnUtilPhrase, TokenScannerGivesSpansAndOffsetsInThePhrase) {
  struct tSpan {
    TokenKind kind;
    std::string text;
    std::size_t offset;
    std::string args;
    std::size_t argsOffset;
    bool closed;
    bool operator==(const tSpan&) const = default;
  };
  constexpr auto N = TokenKind::tkNumber;
  constexpr auto C = TokenKind::tkCall;
  constexpr auto P = TokenKind::tkParameter;
  constexpr auto W = TokenKind::tkWord;
  constexpr auto M = TokenKind::tkMacroRef;
  constexpr auto D = TokenKind::tkDecimal;
  const struct {
    std::string phrase;
    std::vector<tSpan> tokens;
    std::size_t stop;  // offset of the unread rest at tkEnd
    std::string rest;
  } cases[] = {
      {"", {}, 0, ""},
      {"  1 ,  $2A", {{N, "1", 2, "", 0, true}, {W, "", 4, "", 0, true}, {N, "$2A", 7, "", 0, true}}, 10, ""},
      {" 12. 3.25", {{D, "12.", 1, "", 0, true}, {D, "3.25", 5, "", 0, true}}, 9, ""},
      {"\tNUMBER(%a, 2) x",
       {{C, "NUMBER", 1, "%a, 2", 8, true}, {W, "x", 15, "", 0, true}}, 16, ""},
      {"IF(F(1),(2))", {{C, "IF", 0, "F(1),(2)", 3, true}}, 12, ""},
      {"F()", {{C, "F", 0, "", 2, true}}, 3, ""},
      {"F(", {{C, "F", 0, "", 2, false}}, 2, ""},
      {"1 F((a)", {{N, "1", 0, "", 0, true}, {C, "F", 2, "(a", 4, false}}, 7, ""},
      {"1 F(x ", {{N, "1", 0, "", 0, true}, {C, "F", 2, "", 4, false}}, 5, ""},  // trailing blanks are trimmed first
      {" %Name.x,@Bye", {{P, "Name.x", 1, "", 0, true}, {M, "Bye", 9, "", 0, true}}, 13, ""},
      {"%a) 1", {{P, "a", 0, "", 0, true}, {N, "1", 4, "", 0, true}}, 5, ""},
      {"1, 2, 5-7 8", {{N, "1", 0, "", 0, true}, {N, "2", 3, "", 0, true}}, 6, "5-7 8"},
      {"  ab-c  ", {}, 2, "ab-c"},
  };
  for (const auto& c : cases) {
    tTokenScanner scanner(c.phrase);
    std::vector<tSpan> tokens;
    for (int guard = 0; guard < 100; ++guard) {
      const tToken t = scanner.Next();
      if (t.kind == TokenKind::tkEnd) {
        EXPECT_EQ(t.offset, c.stop) << Show(c.phrase);
        break;
      }
      tokens.push_back({t.kind, std::string(t.text), t.offset, std::string(t.args), t.argsOffset, t.closed});
    }
    EXPECT_EQ(tokens, c.tokens) << Show(c.phrase);
    EXPECT_EQ(scanner.Rest(), c.rest) << Show(c.phrase);
    EXPECT_EQ(scanner.RestOffset(), c.stop) << Show(c.phrase);
  }
}

// On any phrase the spans lie inside the phrase where the offsets say, a
// parameter's or macro reference's name right after its "%" or "@"; a
// call is closed exactly when balanced arguments are followed by ")"; and
// every token moves the reading on (a view into anything else would dangle,
// a token that reads nothing would loop).
TEST(ScnUtilPhrase, TokenScannerSpansLieInThePhraseOnRandomPhrases) {
  const char* const pieces[] = {"1", "$", "A", "f", "x", "_", ".", ",", " ", "(", ")", "%", "@",
                                "\t", "-", "\"", "9", "NUMBER(", "12.", "0.5", "\0", "\xE0"};
  std::mt19937 random(11);
  for (int i = 0; i < 20000; ++i) {
    std::string phrase;
    const std::size_t length = random() % 12;
    for (std::size_t k = 0; k < length; ++k) {
      const char* piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
      phrase += *piece == '\0' ? std::string(1, '\0') : std::string(piece);
    }
    const std::string_view whole = phrase;
    tTokenScanner scanner(whole);
    for (int guard = 0; guard < 100; ++guard) {
      const std::size_t before = scanner.RestOffset() + scanner.Rest().size();
      const tToken t = scanner.Next();
      ASSERT_LE(scanner.RestOffset() + scanner.Rest().size(), before) << Show(phrase);
      ASSERT_LE(scanner.RestOffset() + scanner.Rest().size(), whole.size()) << Show(phrase);
      if (t.kind == TokenKind::tkEnd) {
        EXPECT_EQ(t.offset, scanner.RestOffset()) << Show(phrase);
        break;
      }
      ASSERT_LT(t.offset, whole.size()) << Show(phrase);
      EXPECT_LE(t.offset + 1, scanner.RestOffset()) << "the token read nothing: " << Show(phrase);
      const bool named = t.kind == TokenKind::tkParameter || t.kind == TokenKind::tkMacroRef;
      if (!t.text.empty()) {
        EXPECT_EQ(t.text.data(), whole.data() + t.offset + (named ? 1 : 0)) << Show(phrase);
        EXPECT_EQ(whole.substr(t.offset + (named ? 1 : 0), t.text.size()), t.text) << Show(phrase);
      }
      if (t.kind != TokenKind::tkCall) {
        EXPECT_TRUE(t.args.empty() && t.argsOffset == 0 && t.closed) << Show(phrase);
        continue;
      }
      EXPECT_EQ(t.argsOffset, t.offset + t.text.size() + 1) << Show(phrase);
      EXPECT_EQ(whole.substr(t.argsOffset, t.args.size()), t.args) << Show(phrase);
      int depth = 0;
      bool balanced = true;
      for (const char ch : t.args) {
        if (ch == '(') ++depth;
        if (ch == ')' && --depth < 0) balanced = false;
      }
      const std::size_t close = t.argsOffset + t.args.size();
      EXPECT_EQ(t.closed, balanced && depth == 0 && close < whole.size() && whole[close] == ')') << Show(phrase);
    }
  }
}

TEST(ScnUtilPhrase, PromptIdentHasAtLeastFourUpperCaseHexDigits) {
  const struct {
    std::uint32_t value;
    std::string expected;
  } cases[] = {
      {0, "$0000"},         {7, "$0007"},         {256, "$0100"},          {0xABCD, "$ABCD"},
      {65536, "$10000"},    {0x7FFFFFFF, "$7FFFFFFF"}, {0xFFFFFFFF, "$FFFFFFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PromptIdent(c.value), c.expected);
    std::string out = "x";
    AppendPromptIdent(out, c.value);
    EXPECT_EQ(out, "x" + c.expected);
  }
}

TEST(ScnUtilPhrase, RenderPhraseTurnsNumbersIntoPromptIdentifiers) {
  const struct {
    std::string phrase;
    std::int32_t offset;
    std::string expected;
  } cases[] = {
      {"1, 2,3", 0, "$0001,$0002,$0003"},
      {"10 20", 0, "$000A,$0014"},
      {"7", 256, "$0107"},
      {"$1A", 256, "$011A"},
      {"$FFFF", 1, "$10000"},
      {"1 ,2", 0, "$0001,$0002"},
      {"NUMBER(%Amount) 5", 0, "NUMBER(%Amount),$0005"},
      {"NUMBER(%a)5", 0, "NUMBER(%a)"},
      {"12.5", 0, "12.5"},
      {"12.", 0, "12.0"},
      {"1.2.3", 0, ""},
      {"5-7", 0, ""},
      {"1\t2", 0, ""},
      {"1,2,(x)", 0, "$0001,$0002"},
      {"Hello World", 0, "Hello,World"},
      {"%Name", 0, "%Name"},
      {"@Bye,1", 0, "@Bye,$0001"},
      {"%1x", 0, ""},
      {"$", 0, ""},
      {"2147483648", 0, ""},
      {"1 2147483648 2", 0, "$0001,$0002"},  // a rejected number is only dropped
      {"$FFFFFFFF", 5, ""},                   // reads as -1: no identifier
      {"$FFFFFFFE", 1, "$FFFFFFFF"},
      {"2147483647", 1, "$80000000"},          // the sum wraps in 32 bits
      {"7", -8, "$FFFFFFFF"},
      {"0", 0, "$0000"},
      {"1,,,2", 0, "$0001,$0002"},
      {"", 7, ""},
      {"IF(EMPTY(%x),1,2) @M", 0, "IF(EMPTY(%x),1,2),@M"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RenderPhrase(c.offset, c.phrase), c.expected) << Show(c.phrase) << " offset " << c.offset;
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

TEST(ScnUtilArgs, FloatItemsReadTheLocaleFreeSyntax) {
  const struct {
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
    double value = -99.0;
    EXPECT_EQ(ListFloat(c.list, 0, value), c.ok) << Show(c.list);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << Show(c.list);
    }
  }
  double value = -99.0;
  EXPECT_FALSE(ListFloat("1,2", 2, value));
  EXPECT_TRUE(ListFloat("1,2.5", 1, value));
  EXPECT_DOUBLE_EQ(value, 2.5);
}

TEST(ScnUtilArgs, FloatItemsReadLongMantissas) {
  // One thousand zeros after the point, then 1, scaled back up: exactly 1.
  double value = 0.0;
  EXPECT_TRUE(ListFloat("0." + std::string(1000, '0') + "1e1001", 0, value));
  EXPECT_DOUBLE_EQ(value, 1.0);
  EXPECT_TRUE(ListFloat(std::string(1000, '0') + "25e-1", 0, value));
  EXPECT_DOUBLE_EQ(value, 2.5);
}

// Short decimals are read without from_chars; long ones with it. Both must
// give the double that from_chars gives for the same digits, bit for bit.
TEST(ScnUtilArgs, ReadFloatItemRoundsShortAndLongDecimalsAlike) {
  std::mt19937 random(11);
  const auto digits = [&random](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  for (int i = 0; i < 200000; ++i) {
    const bool negative = random() % 3 == 0;
    const std::string whole = digits(random() % 12);
    const bool point = random() % 4 != 0;
    const std::string fraction = point ? digits(random() % 10) : std::string();
    if (whole.empty() && fraction.empty() && !point) continue;
    const std::string text = std::string(random() % 2, ' ') + (negative ? "-" : (random() % 5 == 0 ? "+" : "")) +
                             whole + (point ? "." : "") + fraction;
    const std::string normal = std::string(negative ? "-" : "") + (whole.empty() ? "0" : whole) + "." +
                               (fraction.empty() ? "0" : fraction);
    double expected = 1.0;
    const auto parsed = std::from_chars(normal.data(), normal.data() + normal.size(), expected);
    ASSERT_EQ(parsed.ec, std::errc()) << normal;
    double value = 1.0;
    ASSERT_TRUE(ReadFloatItem(text, value)) << Show(text);
    ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << Show(text) << " " << value << " " << expected;
  }
}

TEST(ScnUtilArgs, IntegerItemsUseIntegerOfWith65535AsFailure) {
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
    EXPECT_EQ(value, c.value) << Show(c.list);
  }
  std::int32_t value = -99;
  EXPECT_TRUE(ListInt("a,7", 1, value));
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(ListInt("a,7", 2, value));
  EXPECT_EQ(value, 65535);
}

TEST(ScnUtilArgs, GetPluralFormFollowsTheLastTwoDigits) {
  const struct {
    std::int32_t n;
    std::string form;
  } cases[] = {
      {1, "1"},   {21, "1"},    {91, "1"},   {101, "1"},  {2, "4"},    {3, "4"},     {4, "4"},
      {24, "4"},  {94, "4"},    {1022, "4"}, {0, "*"},    {5, "*"},    {11, "*"},    {12, "*"},
      {13, "*"},  {14, "*"},    {20, "*"},   {25, "*"},   {99, "*"},   {111, "*"},   {112, "*"},
      {1000, "*"}, {-1, "*"},   {-2, "*"},   {-21, "*"},  {-100, "*"}, {2147483647, "*"},
      {-2147483647 - 1, "*"},   {2147483641, "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPluralForm(c.n), c.form) << c.n;
  }
}

// ------------------------------------------------------------- size

// Huge and hostile inputs must complete (the test's time-out catches a hang)
// and give the right answer; nothing here measures speed.
TEST(ScnUtilSize, OneMegabyteLine) {
  const std::string line(1 << 20, 'x');
  const tItems lines = SplitLines(line + "\r\n" + line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], line);

  const SectionStore store = SectionStore::Parse("[A]\r\nk=" + line + "\r\n[" + line + "]\r\n");
  ASSERT_EQ(store.Sections().size(), 2u);
  EXPECT_EQ(ValueOf(store.SectionLines("a"), "k"), line);
  EXPECT_EQ(store.Sections()[1].name, line);

  EXPECT_EQ(SplitCommaList(line + "," + line), (tItems{line, line}));
  EXPECT_EQ(SplitCommaList("\"" + line).front().size(), line.size() - 1);
  const std::string quotes(1 << 20, '"');  // half a million doubled quotes
  EXPECT_EQ(SplitCommaList(quotes).size(), 1u);
  EXPECT_EQ(IntegerOf(std::string(1 << 20, '0') + "5", -1), 5);
  EXPECT_EQ(IntegerOf(std::string(1 << 20, '9'), -1), -1);
  EXPECT_EQ(IntegerOf("$" + std::string(1 << 20, '0') + "F", -1), 15);
  double value = 0.0;
  EXPECT_FALSE(ListFloat(std::string(1 << 20, '1'), 0, value));  // far beyond the range
  EXPECT_TRUE(ListFloat("0." + std::string(1 << 20, '0') + "1", 0, value));
  EXPECT_EQ(value, 0.0);
}

TEST(ScnUtilSize, HundredThousandSections) {
  std::string file;
  constexpr int kSections = 100000;
  for (int i = 0; i < kSections; ++i) file += "[S" + std::to_string(i) + "]\nKey=" + std::to_string(i) + "\n";
  file += "[s0]\nKey=last\n";
  const SectionStore store = SectionStore::Parse(file);
  EXPECT_EQ(store.SectionNames().size(), static_cast<std::size_t>(kSections) + 1);
  EXPECT_EQ(ValueOf(store.SectionLines("S0"), "key"), "last");
  EXPECT_EQ(ValueOf(store.SectionLines("S99999"), "key"), "99999");
  EXPECT_EQ(store.FindSectionLines("S100000"), nullptr);
}

TEST(ScnUtilSize, TwentyMegabyteFile) {
  std::string file = "[Main]\r\n";
  const std::string line = "Key = 1,2,3,NUMBER(%Amount),@Bye ; and a long tail of text that is kept\r\n";
  while (file.size() < (20u << 20)) file += line;
  const SectionStore store = SectionStore::Parse(file);
  ASSERT_EQ(store.Sections().size(), 1u);
  EXPECT_EQ(store.Sections()[0].lines.size(), (file.size() - 8) / line.size());
  EXPECT_EQ(ValueOf(store.Sections()[0].lines, "KEY"), "1,2,3,NUMBER(%Amount),@Bye ; and a long tail of text that is kept");
}

TEST(ScnUtilSize, TenMegabytePhrase) {
  constexpr std::size_t kSize = 10u << 20;
  std::string phrase;
  phrase.reserve(kSize + 16);
  while (phrase.size() < kSize) phrase += "1,";
  const std::string rendered = RenderPhrase(0, phrase);
  EXPECT_EQ(rendered.size(), (phrase.size() / 2) * 6 - 1);
  EXPECT_EQ(rendered.substr(0, 11), "$0001,$0001");

  tTokenScanner scanner(phrase);
  std::size_t count = 0;
  while (scanner.Next().kind != TokenKind::tkEnd) ++count;
  EXPECT_EQ(count, phrase.size() / 2);

  // One call whose parentheses never close, and a phrase of blanks.
  const std::string call = "F" + std::string(kSize, '(');
  tTokenScanner callScanner(call);
  const tToken token = callScanner.Next();
  EXPECT_EQ(token.kind, TokenKind::tkCall);
  EXPECT_EQ(token.args.size(), kSize - 2);  // all but the first "(" and the last
  EXPECT_FALSE(token.closed);
  EXPECT_TRUE(callScanner.Rest().empty());
  EXPECT_EQ(RenderPhrase(0, std::string(kSize, ' ')), "");
  EXPECT_EQ(RenderPhrase(0, std::string(kSize, ',')), "");
}

}  // namespace
}  // namespace kestrova

// Tests of the scenario store and of inputs large enough to expose anything
// non-linear in the text rules it is built on.
#include "scnStore.h"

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
#include "os_testing.h"
#include "scnCommaList.h"
#include "scnError.h"
#include "scnNameIndex.h"
#include "scnNumberText.h"
#include "scnText.h"

#include <gtest/gtest.h>

#include "support/ShowText.h"

namespace kestrova {
namespace {

using namespace std::string_literals;
using testshow::ListFloat;
using testshow::ListInt;
using testshow::Show;
using testshow::SplitCase;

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
  const SectionStore store =
      SectionStore::Parse("[A]\n" + wide + "a=1\nb" + wide + "=" + wide + "2\nc = 3\n[B]\n" + wide + "d\n  e=\n");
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
      "[Events]\n0=1\n"             // 0
      "[Events.1]\n0=2\n"           // 1
      "[Events.ENGLISH]\n0=3\n"     // 2
      "[Macro.1]\n"                 // 3: no lines
      "[Macro.English]\nA=4\n"      // 4
      "[Currency.1]\n"              // 5: no lines, and no name form
      "[TimeUnits.english]\nx=5\n"  // 6: the name form alone
      "[a.b]\nx=6\n"                // 7
      "[Odd.X.2]\nx=7\n"            // 8: a name form that ends in the number suffix of 2
      "[Events.1]\n0=8\n");         // 9: the last of a name is read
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
      {&none, "Events", 0},    {&none, "events", 0},      {&none, "a.b", -1},
      {&none, "Macro", -1},    {&none, "", -1},           {&english, "Events", 9},
      {&english, "Macro", 4},  {&english, "Currency", 5}, {&english, "TimeUnits", 6},
      {&english, "Other", -1}, {&english, "", -1},        {&odd, "Odd", -1},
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
    directory_ = std::filesystem::temp_directory_path() / ("kestrova_scnStore_" + std::to_string(seed()));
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
  EXPECT_EQ(ValueOf(store.Sections()[0].lines, "KEY"),
            "1,2,3,NUMBER(%Amount),@Bye ; and a long tail of text that is kept");
}

}  // namespace
}  // namespace kestrova

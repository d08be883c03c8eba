#include "scnEngineTesting.h"
#include "scnNumberText.h"
#include "scnStore.h"
#include "scnText.h"
#include "support/TempDir.h"
#include "scnTuning.h"
#include "scnVoices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "os.h"
#include "os_testing.h"
#include "scnError.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

tNameValueList Params(tItems items) { return tNameValueList(std::move(items)); }

// Writes the scenario text as Test.snr and loads it into the engine.
void LoadText(tTestVoiceHolder& engine, const TempDir& dir, const std::string& text) {
  dir.Write("Test.snr", text);
  ASSERT_TRUE(engine.LoadScenario(dir.Path(), "Test").Loaded());
}

tItems ItemsOf(const std::string& text) {
  tItems items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// ------------------------------------------------------------------ loading

TEST(LoadScenarioTest, BuildsThePathFromDirectoryAndName) {
  const std::string sep(1, os::PathSeparator());
  enum class Dir { Plain, WithSeparator, WithSlash, Padded };
  struct Case {
    const char* label;
    Dir dir;
    const char* fileName;
    const char* created;       // file written before the load, relative
    const char* expectedName;  // ScnFileName after the load
  };
  const Case cases[] = {
      {"extension added", Dir::Plain, "Main", "Main.snr", "Main.snr"},
      {"extension kept", Dir::WithSeparator, "Main.txt", "Main.txt", "Main.txt"},
      {"slash ends the directory", Dir::WithSlash, "Main", "Main.snr", "Main.snr"},
      {"both trimmed", Dir::Padded, "  Main  ", "Main.snr", "Main.snr"},
      {"dot of a folder is no extension", Dir::Plain, "sub.d/Main", "sub.d/Main.snr", "sub.d/Main.snr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.Write(c.created, "[Events]\n7=1\n");
    std::string directory = dir.Path();
    std::string expectedDirectory = dir.Path() + sep;
    switch (c.dir) {
      case Dir::Plain:
        break;
      case Dir::WithSeparator:
        directory += sep;
        break;
      case Dir::WithSlash:
        directory += "/";
        expectedDirectory = dir.Path() + "/";
        break;
      case Dir::Padded:
        directory = " \t" + directory + "  ";
        break;
    }
    tTestVoiceHolder engine;
    EXPECT_TRUE(engine.LoadScenario(directory, c.fileName).Loaded());
    EXPECT_EQ(engine.ScnDirectory(), expectedDirectory);
    EXPECT_EQ(engine.ScnFileName(), c.expectedName);
    EXPECT_TRUE(engine.HasStore());
    EXPECT_NE(engine.FindSection("Events"), nullptr);
  }
}

TEST(LoadScenarioTest, EmptyDirectoryMeansTheExecutablesDirectory) {
  const std::string exe = os::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  const std::string expected = exe.substr(0, exe.find_last_of("\\/") + 1);
  for (const char* directory : {"", "   "}) {
    tTestVoiceHolder engine;
    engine.LoadScenario(directory, "kestrova-no-such-scenario-file");
    EXPECT_EQ(engine.ScnDirectory(), expected) << "directory \"" << directory << "\"";
  }
}

TEST(LoadScenarioTest, MissingFileLeavesNothingLoaded) {
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, "[Languages]\n1=English\n[Events]\n7=1\n");
  ASSERT_FALSE(engine.Languages().Empty());

  const tLoadResult loaded = engine.LoadScenario(dir.Path(), "Other");
  EXPECT_EQ(loaded.status, tLoadStatus::kMissing);
  EXPECT_TRUE(loaded.failure.empty());
  EXPECT_FALSE(engine.HasStore());
  EXPECT_TRUE(engine.ScnFileName().empty());
  EXPECT_TRUE(engine.Languages().Empty());
  EXPECT_EQ(engine.FindSection("Events"), nullptr);
  EXPECT_EQ(engine.ComposeIdent("Events", {}, 7), "");

  // A rebuild without a store reports the same.
  std::int32_t code = -1;
  EXPECT_EQ(engine.BuildSectionTables(&code), kScnResultFailed);
  EXPECT_EQ(code, kScnCodeNoFile);
  code = -1;
  EXPECT_EQ(engine.SelectLanguage(1, &code), kScnResultFailed);
  EXPECT_EQ(code, kScnCodeNoLanguage);
}

TEST(LoadScenarioTest, UnreadableFileIsReportedAndKeepsTheTables) {
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, "[Languages]\n1=English\n[Events]\n7=1\n");
  const std::string path = dir.File("Test.snr");

  os::FileWriteHold hold(path);
  if (!hold.Held()) GTEST_SKIP() << "this platform cannot hold the file";
  const tLoadResult loaded = engine.LoadScenario(dir.Path(), "Test.snr");
  EXPECT_EQ(loaded.status, tLoadStatus::kUnreadable);
  const std::string prefix = "Cannot open file \"" + path + "\". ";
  EXPECT_EQ(loaded.failure.substr(0, prefix.size()), prefix) << loaded.failure;
  EXPECT_GT(loaded.failure.size(), prefix.size()) << "no system error text";
  EXPECT_FALSE(engine.HasStore());
  EXPECT_EQ(engine.Languages().ValueOf("1"), "English");
  const tNameValueList* events = engine.FindSection("Events");
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->Items(), tItems{"7=1"});
  EXPECT_EQ(engine.ComposeIdent("Events", {}, 7), "$0001");
}

// ------------------------------------------------------------------ languages

const char kLanguageScenario[] =
    "[Languages]\n"
    "1=English\n"
    "2=Deutsch\n"
    "3=   \n"
    "[Events.1]\n"
    "[Events.English]\n"
    "7=1\n"
    "[Events]\n"
    "7=40\n"
    "[Macro]\n"
    "A=5\n"
    "[Macro.2]\n"
    "A=6\n"
    "[.1]\n"
    "x=1\n"
    "[events.deutsch]\n"
    "Base=$10\n"
    "7=2\n"
    "[Currency.2]\n"
    "Base=ten\n"
    "[Numbers(Amount).2]\n"
    "Base=x100\n"
    "[Greeting.English]\n"
    "7=8\n"
    "[Greeting.1]\n"
    "7=9\n";

TEST(SectionTablesTest, ChoosesTheTablesOfTheSelectedLanguage) {
  struct Case {
    std::int32_t language;
    const char* base;
    bool found;
    tItems lines;
    std::int32_t offset;
  };
  const Case cases[] = {
      // Language 1: an empty Events.1 gives way to Events.English.
      {1, "Events", true, {"7=1"}, 0},
      {1, "EVENTS", true, {"7=1"}, 0},
      {1, "Greeting", true, {"7=9"}, 0},  // the number form wins when it has lines
      {1, "Macro", false, {}, 0},         // bare sections are invisible
      {1, "", false, {}, 0},              // ".1" has no base name
      {1, "Events.1", false, {}, 0},
      // Language-free: only bare names.
      {-1, "Events", true, {"7=40"}, 0},
      {-1, "Macro", true, {"A=5"}, 0},
      {-1, "Events.1", false, {}, 0},
      {-1, "Greeting", false, {}, 0},
      // Language 2 by its name in any case, with offsets.
      {2, "Events", true, {"Base=$10", "7=2"}, 16},
      {2, "Currency", true, {"Base=ten"}, 0},
      {2, "numbers(amount)", true, {"Base=x100"}, 256},
      {2, "Macro", true, {"A=6"}, 0},
      {2, "Greeting", false, {}, 0},
  };
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, kLanguageScenario);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.language) + " " + c.base);
    engine.SelectLanguage(c.language);
    std::int32_t offset = -77;
    const tNameValueList* table = engine.FindSection(c.base, &offset);
    ASSERT_EQ(table != nullptr, c.found);
    if (table == nullptr) {
      EXPECT_EQ(offset, -77) << "the offset place is left alone";
      continue;
    }
    EXPECT_EQ(table->Items(), c.lines);
    EXPECT_EQ(offset, c.offset);
  }
}

// Tables are built when first looked for; they must be the ones that
// building all of a language's tables at once would give, in the corners
// too: a language name that ends like the number suffix, a name form with
// an empty number form, names in other cases, repeated headers.
TEST(SectionTablesTest, TablesLookedForLateAreTheTablesOfTheLanguage) {
  const char scenario[] =
      "[Languages]\n"
      "1=Version.1\n"
      "2=Two\n"
      "[Events.Version.1]\n"  // read by its number suffix: the base is EVENTS.VERSION
      "7=1\n"
      "[Greeting.1]\n"
      "[greeting.VERSION.1]\n"  // the base GREETING.VERSION, by number
      "7=2\n"
      "[Events.2]\n"
      "7=3\n"
      "[Events.Two]\n"
      "7=4\n"
      "[Menu.Two]\n"
      "7=5\n"
      "[Menu.Two]\n"
      "7=6\n"
      "[Plain]\n"
      "7=7\n";
  struct Case {
    std::int32_t language;
    const char* base;
    bool found;
    tItems lines;
  };
  const Case cases[] = {
      {1, "Events", false, {}},
      {1, "Events.Version", true, {"7=1"}},
      // The empty number form gives way to the name form's lines, although
      // that section also counts as the table GREETING.VERSION.
      {1, "Greeting", true, {"7=2"}},
      {1, "GREETING.version", true, {"7=2"}},
      {2, "Events", true, {"7=3"}},  // the number form has lines
      {2, "Menu", true, {"7=6"}},    // the last of two headers
      {2, "Plain", false, {}},
      {-1, "Plain", true, {"7=7"}},
      {-1, "Languages", true, {"1=Version.1", "2=Two"}},
      {-1, "Menu.Two", false, {}},
  };
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, scenario);
  for (int pass = 0; pass < 2; ++pass) {  // built, then found again
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(pass) + " " + std::to_string(c.language) + " " + c.base);
      engine.SelectLanguage(c.language);
      const tNameValueList* table = engine.FindSection(c.base);
      ASSERT_EQ(table != nullptr, c.found);
      if (table != nullptr) {
        EXPECT_EQ(table->Items(), c.lines);
      }
    }
  }
}

TEST(SectionTablesTest, SelectLanguageResults) {
  struct Case {
    std::int32_t language;
    std::int32_t result;
    std::int32_t code;
    std::int32_t languageAfter;  // LanguageNumber afterwards
    const char* eventsLine;      // first line of Events afterwards, or null
  };
  // Each case starts from language 2.
  const Case cases[] = {
      {1, kScnResultOk, kScnCodeOk, 1, "7=1"},
      {2, kScnResultOk, kScnCodeOk, 2, "Base=$10"},
      // Unknown numbers change nothing: language 2's tables stay.
      {4, kScnResultFailed, kScnCodeNoLanguage, 2, "Base=$10"},
      {3, kScnResultFailed, kScnCodeNoLanguage, 2, "Base=$10"},  // blank name
      {0, kScnResultFailed, kScnCodeNoLanguage, 2, "Base=$10"},
      // No language: reported, but the language-free tables are built.
      {-1, kScnResultFailed, kScnCodeNoLanguage, -1, "7=40"},
  };
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, kLanguageScenario);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_EQ(engine.SelectLanguage(2), kScnResultOk);
    std::int32_t code = -1;
    EXPECT_EQ(engine.SelectLanguage(c.language, &code), c.result);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(engine.LanguageNumber(), c.languageAfter);
    const tNameValueList* events = engine.FindSection("Events");
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->Items().front(), c.eventsLine);
  }
}

TEST(SectionTablesTest, LanguagesAreNamedByTheirExactDecimalForm) {
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir,
           "[Languages]\n01=English\n-3=Minus\n+4=Plus\n[Events.1]\n7=1\n[Events.English]\n7=2\n"
           "[Events.-3]\n7=3\n");
  struct Case {
    std::int32_t language;
    bool known;
  };
  for (const Case& c : {Case{1, false}, Case{-3, true}, Case{4, false}}) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(engine.IsLanguage(c.language), c.known);
    EXPECT_EQ(engine.SelectLanguage(c.language), c.known ? kScnResultOk : kScnResultFailed);
  }
  EXPECT_EQ(engine.LanguageNumber(), -3);
  EXPECT_EQ(engine.ComposeIdent("Events", {}, 7), "$0003");
}

TEST(SectionTablesTest, NewLoadStartsWithoutLanguage) {
  TempDir dir;
  tTestVoiceHolder engine;
  EXPECT_EQ(engine.LanguageNumber(), -1);
  EXPECT_FALSE(engine.HasStore());
  EXPECT_EQ(engine.FindSection("Events"), nullptr);
  LoadText(engine, dir, kLanguageScenario);
  EXPECT_EQ(engine.ComposeIdent("Events", {}, 7), "$0028");
  engine.FreeSectionTables();
  EXPECT_EQ(engine.FindSection("Events"), nullptr);
  EXPECT_EQ(engine.BuildSectionTables(), kScnResultOk);
  EXPECT_NE(engine.FindSection("Events"), nullptr);
}

// Each language's tables are built once per load and reused; a new load
// of the same engine must not see the tables of the old file.
TEST(SectionTablesTest, ReloadDropsTheTablesOfTheOldFile) {
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, kLanguageScenario);
  ASSERT_EQ(engine.SelectLanguage(2), kScnResultOk);
  ASSERT_EQ(engine.ComposeIdent("Events", {}, 7), "$0012");
  ASSERT_EQ(engine.SelectLanguage(-1), kScnResultFailed);
  ASSERT_EQ(engine.ComposeIdent("Events", {}, 7), "$0028");

  LoadText(engine, dir, "[Languages]\n2=Russian\n[Events.2]\n7=3\n[Events]\n7=4\n");
  EXPECT_EQ(engine.ComposeIdent("Events", {}, 7), "$0004");
  EXPECT_EQ(engine.SelectLanguage(2), kScnResultOk);
  EXPECT_EQ(engine.ComposeIdent("Events", {}, 7), "$0003");
  EXPECT_EQ(engine.SelectLanguage(1), kScnResultFailed) << "language 1 went with the old file";
  EXPECT_EQ(engine.ComposeIdent("Events", {}, 7), "$0003");
}

// Long tables are indexed: lines without "=" are still no names, the first
// of names that differ only in case wins, and "Base" is read the same way.
TEST(SectionTablesTest, LongTablesFindTheFirstNamedLine) {
  std::string text = "[Languages]\n1=English\n[Events.1]\n7\n7 x\nbase=$20\n";
  for (int i = 100; i < 140; ++i) text += std::to_string(i) + "=" + std::to_string(i) + "\n";
  text += "Key=%Kind\nA.7=1\na.7=2\nBASE=$30\n7=5\n7=6\n";
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, text);
  ASSERT_EQ(engine.SelectLanguage(1), kScnResultOk);
  std::int32_t offset = 0;
  ASSERT_NE(engine.FindSection("events", &offset), nullptr);
  EXPECT_EQ(offset, 0x20);
  EXPECT_EQ(engine.ComposeIdent("Events", Params({"Kind=a"}), 7), "$0021");
  EXPECT_EQ(engine.ComposeIdent("Events", Params({"Kind=A"}), 7), "$0021");
  EXPECT_EQ(engine.ComposeIdent("Events", Params({"Kind=b"}), 7), "");
}

// Languages whose suffixes lead to one section read one table (and one
// plural rule), built once; what each reads through it that lies in its own
// sections (its @macros) stays its own, whichever language came first.
TEST(SectionTablesTest, LanguagesThatReadOneSectionShareItsTable) {
  const char scenario[] =
      "[Languages]\n1=X\n2=X\n3=Y\n"
      "[Events.X]\n0=1,@Bye,NUMBER(AMOUNT,2)\n"
      "[Events.Y]\n0=1,@Bye,NUMBER(AMOUNT,2)\n"
      "[Macro.1]\nBye=5\n[Macro.2]\nBye=6\n[Macro.Y]\nBye=7\n"
      "[Numbers(Amount).X]\nPlural.1=n = 2\n2=20\n2.1=21\n"
      "[Numbers(Amount).Y]\n2=30\n";
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, scenario);
  const auto tableOf = [&engine](std::int32_t language, const char* base) {
    EXPECT_EQ(engine.SelectLanguage(language), kScnResultOk);
    return engine.FindSection(base);
  };
  const auto ruleOf = [&engine](std::int32_t language) {
    EXPECT_EQ(engine.SelectLanguage(language), kScnResultOk);
    return &engine.PluralRule();
  };
  ASSERT_NE(tableOf(1, "Events"), nullptr);
  EXPECT_EQ(tableOf(1, "Events"), tableOf(2, "Events"));
  EXPECT_NE(tableOf(1, "Events"), tableOf(3, "Events"));
  EXPECT_EQ(tableOf(1, "Numbers(Amount)"), tableOf(2, "Numbers(Amount)"));
  EXPECT_NE(tableOf(1, "Macro"), tableOf(2, "Macro"));
  EXPECT_EQ(ruleOf(1), ruleOf(2));
  EXPECT_NE(ruleOf(1), ruleOf(3));

  // Each language in turn, twice, so that each meets what the other kept.
  const std::pair<std::int32_t, const char*> answers[] = {
      {2, "$0001,$0006,$0014"}, {1, "$0001,$0005,$0014"}, {3, "$0001,$0007,$001E"},
      {1, "$0001,$0005,$0014"}, {2, "$0001,$0006,$0014"}, {3, "$0001,$0007,$001E"},
  };
  for (const auto& [language, answer] : answers) {
    SCOPED_TRACE(language);
    ASSERT_EQ(engine.SelectLanguage(language), kScnResultOk);
    EXPECT_EQ(engine.ComposeIdent("Events", {}, 0), answer);
  }
}

// Past the languages and table names whose lookups are kept, and past the
// number forms a load keeps, every language still reads its own tables.
TEST(SectionTablesTest, LanguagesAndNamesBeyondWhatIsKeptAnswerTheSame) {
  const int languages = static_cast<int>(kKeptLanguages) * 2 + 3;
  const int sections = static_cast<int>(kKeptTableNames) + 20;
  const int forms = static_cast<int>(kKeptNumberFormsPerLoad) + 5;
  std::string text = "[Languages]\n";
  for (int l = 1; l <= languages; ++l) text += std::to_string(l) + "=X\n";
  text += "[Events.X]\n0=1,NUMBER(AMOUNT,%n,%form),@Bye\n";
  text += "[Numbers(Amount).X]\n1=10\n2=20\n3=30\n";
  for (int l = 1; l <= languages; ++l) text += "[Macro." + std::to_string(l) + "]\nBye=" + std::to_string(l) + "00\n";
  for (int i = 0; i < sections; ++i) text += "[S" + std::to_string(i) + ".X]\n0=" + std::to_string(i + 1) + "\n";
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, text);
  const auto ident = [](int n) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "$%04X", n);
    return std::string(digits);
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (int l = 1; l <= languages; ++l) {
      SCOPED_TRACE("language " + std::to_string(l) + ", pass " + std::to_string(pass));
      ASSERT_EQ(engine.SelectLanguage(l), kScnResultOk);
      const int n = 1 + (l + pass) % 3;
      const std::string form = "f" + std::to_string((l * 7 + pass) % forms);
      EXPECT_EQ(engine.ComposeIdent("Events", Params({"n=" + std::to_string(n), "form=" + form}), 0),
                "$0001," + ident(n * 10) + "," + ident(l * 100));
      const int section = (l * 13 + pass) % sections;
      EXPECT_EQ(engine.ComposeIdent("S" + std::to_string(section), {}, 0), ident(section + 1));
    }
  }
  ASSERT_EQ(engine.SelectLanguage(1), kScnResultOk);
  for (int i = 0; i < sections; ++i) ASSERT_EQ(engine.ComposeIdent("S" + std::to_string(i), {}, 0), ident(i + 1));
}

// ------------------------------------------------------------------ building ahead

// Languages 1 to 3 (named L1 to L3, sections by number and by name) with
// NUMBER, a macro and `fillers` one-line sections each; "x" and "9" are
// listed but are no languages.
std::string BuildAheadScenario(int fillers) {
  std::string text = "[Languages]\n1=L1\n2=L2\nx=Nope\n9=\n3=L3\n";
  for (int l = 1; l <= 3; ++l) {
    const std::string n = std::to_string(l);
    text += "[Events." + n + "]\n0=1,NUMBER(AMOUNT,%n),@Bye\n";
    text += "[Numbers(Amount).L" + n + "]\n1=" + n + "01\n2=" + n + "02\n3=" + n + "03\n";
    text += "[Macro.L" + n + "]\nBye=" + n + "00\n";
    for (int i = 0; i < fillers; ++i)
      text += "[F" + std::to_string(i) + "." + n + "]\n0=" + std::to_string(i + 1) + "\n";
  }
  return text;
}

std::string Ident(int n) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "$%04X", n);
  return digits;
}

// Building ahead goes language by language, in slices when a language has
// more sections than a slice looks at; it leaves the selected language
// selected and changes no answer.
TEST(BuildAheadTest, BuildsEveryLanguageInSlicesAndChangesNoAnswer) {
  const int fillers = static_cast<int>(kWarmSectionsPerSlice) / 2;
  const std::string text = BuildAheadScenario(fillers);
  TempDir dir;
  tTestVoiceHolder ahead;
  tTestVoiceHolder plain;
  LoadText(ahead, dir, text);
  LoadText(plain, dir, text);
  ASSERT_EQ(ahead.SelectLanguage(2), kScnResultOk);
  EXPECT_EQ(ahead.WarmLanguages(), 0u);
  int slices = 0;
  while (ahead.BuildNextColdSlice() && slices < 1000) ++slices;
  ++slices;
  // Each language looks at all (3 * fillers + 10) sections, two slices' worth.
  EXPECT_GE(slices, 6);
  EXPECT_LT(slices, 1000);
  EXPECT_EQ(ahead.WarmLanguages(), 3u);
  EXPECT_FALSE(ahead.BuildNextColdSlice()) << "nothing left";

  // Still language 2, without selecting it again.
  EXPECT_EQ(ahead.ComposeIdent("Events", Params({"n=3"}), 0), Ident(1) + "," + Ident(203) + "," + Ident(200));
  for (int l = 1; l <= 3; ++l) {
    SCOPED_TRACE(l);
    ASSERT_EQ(ahead.SelectLanguage(l), kScnResultOk);
    ASSERT_EQ(plain.SelectLanguage(l), kScnResultOk);
    for (int n = 1; n <= 3; ++n) {
      const auto params = Params({"n=" + std::to_string(n)});
      EXPECT_EQ(ahead.ComposeIdent("Events", params, 0), plain.ComposeIdent("Events", params, 0));
    }
    EXPECT_EQ(ahead.ComposeIdent("F7", {}, 0), Ident(8));
  }

  // A load starts again; a missing file leaves nothing to build.
  LoadText(ahead, dir, text);
  EXPECT_EQ(ahead.WarmLanguages(), 0u);
  EXPECT_TRUE(ahead.BuildNextColdSlice());
  tTestVoiceHolder missing;
  EXPECT_EQ(missing.LoadScenario(dir.Path(), "Nothing").status, tLoadStatus::kMissing);
  EXPECT_FALSE(missing.BuildNextColdSlice());
  EXPECT_EQ(missing.WarmLanguages(), 0u);
}

// Only the languages whose tables are kept are built ahead; the others
// still answer.
TEST(BuildAheadTest, StopsAtTheLanguagesWhoseTablesAreKept) {
  const int languages = static_cast<int>(kKeptLanguages) + 3;
  std::string text = "[Languages]\n";
  for (int l = 1; l <= languages; ++l) text += std::to_string(l) + "=X\n";
  text += "[Events.X]\n0=1,@Bye\n";
  for (int l = 1; l <= languages; ++l) text += "[Macro." + std::to_string(l) + "]\nBye=" + std::to_string(l) + "\n";
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, text);
  int slices = 0;
  while (engine.BuildNextColdSlice() && slices < 1000) ++slices;
  // The load's language-free tables take one of the places.
  EXPECT_EQ(engine.WarmLanguages(), kKeptLanguages - 1);
  for (const int l : {1, languages}) {
    ASSERT_EQ(engine.SelectLanguage(l), kScnResultOk);
    EXPECT_EQ(engine.ComposeIdent("Events", {}, 0), Ident(1) + "," + Ident(l));
  }
}

// ------------------------------------------------------------------ ResolveKey

TEST(ResolveKeyTest, JoinsLiteralPartsAndParameterValues) {
  struct Case {
    const char* keySpec;
    tItems parameters;
    const char* expected;
  };
  const Case cases[] = {
      {"", {"Lang=RU"}, ""},
      {"%Lang,Greeting", {"Lang=RU"}, "RU.Greeting"},
      {"%lang", {"LANG=  RU  "}, "RU"},
      {"%Type,%Sub", {"Type=A"}, "A"},
      {"%Type,%Sub", {"Type=A", "Sub="}, "A"},
      {"%X", {}, ""},
      {"%", {"=x"}, ""},
      {"Fixed", {}, "Fixed"},
      {",A,,B", {}, "A.B"},
      {"A B", {}, "A.B"},
      {"\"% Lang\"", {"Lang=RU"}, ""},  // the name is not trimmed
      {"\"% Lang\"", {" Lang=RU"}, "RU"},
      {"%a.b,c", {"a.b=1"}, "1.c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveKey(c.keySpec, Params(c.parameters)), c.expected) << "key " << c.keySpec;
  }
}

// ------------------------------------------------------------------ composition

std::string Repeat(const std::string& text, std::size_t times) {
  std::string result;
  result.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) result += text;
  return result;
}

const char kEventScenario[] =
    "[Events]\n"
    "7=1,2\n"
    "8=%Amount\n"
    "9=1 , 2\n"
    "10=%Missing,1\n"
    "11=1,%Missing\n"
    "12=@Nothing\n"
    "13=\n"
    "14=1,FOO(2),3\n"
    "15=FOO(1,2)\n"
    "16=1.5 T ELSE 12.\n"
    "17=1,2,(x)\n"
    "18=%amount\n"
    "19=  $1A ,\n"
    "20=,1\n"
    "21=%Amount,%Amount\n"
    "22=@A\n"
    "4294967291=3\n"
    "[KeyLang]\n"
    "Key=%Lang\n"
    "RU.7=3\n"
    "7=4\n"
    "[KeyTwo]\n"
    "Key=%Type,%Sub\n"
    "A.7=5\n"
    "[KeyFixed]\n"
    "Key= Fixed \n"
    "Fixed.7=6\n"
    "[KeyBlank]\n"
    "Key=%X\n"
    "7=1\n"
    ".7=2\n"
    "[Based]\n"
    "Base=16\n"
    "7=@A\n"
    "8=@a, 3\n"
    "[Macro]\n"
    "Base=100\n"
    "A=1,@B\n"
    "B=2\n";

TEST(ComposeTest, ExpandsTheIdentifiersPhrase) {
  struct Case {
    const char* section;
    tItems parameters;
    std::int32_t ident;
    const char* expected;
    bool stop;
  };
  const Case cases[] = {
      {"Nope", {}, 7, "", true},
      {"Events", {}, 7, "$0001,$0002", false},
      {"events", {}, 7, "$0001,$0002", false},
      {"Events", {}, 99, "", true},
      {"Events", {"Amount=1,5"}, 8, "1,5", false},
      {"Events", {"Amount= 12 "}, 8, " 12 ", false},  // the value as supplied
      {"Events", {"AMOUNT=3"}, 18, "3", false},
      {"Events", {}, 9, "$0001,,$0002", false},
      {"Events", {}, 10, "$0001", false},
      {"Events", {}, 11, "$0001,", false},
      {"Events", {}, 12, "", false},
      {"Events", {}, 13, "", true},
      {"Events", {}, 14, "$0001,,$0003", false},
      {"Events", {}, 15, "", false},
      {"Events", {}, 16, "1.5,T,ELSE,12.0", false},
      {"Events", {}, 17, "$0001,$0002", false},
      {"Events", {}, 19, "$001A,", false},
      {"Events", {}, 20, "$0001", false},
      {"Events", {"Amount="}, 21, "", false},
      {"Events", {"Amount=x"}, 21, "x,x", false},
      {"Events", {}, 22, "$0001,$0002", false},
      {"Events", {}, -5, "$0003", false},
      {"KeyLang", {"Lang=RU"}, 7, "$0003", false},
      {"KeyLang", {"Lang=EN"}, 7, "", true},
      {"KeyLang", {}, 7, "", true},
      {"KeyTwo", {"Type=A"}, 7, "$0005", false},
      {"KeyFixed", {}, 7, "$0006", false},
      {"KeyBlank", {}, 7, "", true},
      {"KeyBlank", {"X= "}, 7, "", true},
      {"Based", {}, 7, "$0011,$0012", false},
      {"Based", {}, 8, "$0011,$0012,$0013", false},
  };
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, kEventScenario);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.ident));
    const tNameValueList parameters = Params(c.parameters);
    EXPECT_EQ(engine.ComposeIdent(c.section, parameters, c.ident), c.expected);
    bool stop = !c.stop;
    EXPECT_EQ(engine.ComposeRangeIdent(c.section, parameters, c.ident, stop), c.expected);
    EXPECT_EQ(stop, c.stop);
  }
}

TEST(ComposeTest, ExpandPhraseWithoutTables) {
  struct Case {
    std::int32_t offset;
    const char* phrase;
    const char* expected;
  };
  const Case cases[] = {
      {0, "", ""},
      {0, "1, 2,3", "$0001,$0002,$0003"},
      {256, "7", "$0107"},
      {1, "$FFFF", "$10000"},
      {0, "%P", "a,b"},
      {0, "@A", ""},  // no Macro table at all
      {0, "2147483648,1", "$0001"},
      {0, "1,2147483648", "$0001,"},
      {0, "5-7,1", ""},
      {0, "FOO(%a)5,1", "$0001"},
  };
  tTestVoiceHolder engine;
  const tNameValueList parameters = Params({"P=a,b"});
  for (const Case& c : cases) {
    EXPECT_EQ(engine.ExpandPhrase(c.offset, c.phrase, parameters), c.expected) << "phrase " << c.phrase;
  }
}

// A phrase line's tokens are read once and kept with the language's tables;
// a text from outside the tables is read every time. Both must compose the
// same: every line composed (twice, and into a buffer that already holds
// text) equals the same phrase copied out and expanded afresh.
TEST(ComposeTest, KeptPhrasesComposeAsFreshOnes) {
  const std::string scenario = std::string(kEventScenario) +
                               "[Calls]\n"
                               "Base=$100\n"
                               "1=IF(%Flag,1,2),ASIS(3,%Amount),IFELSE(EMPTY(%Flag),4,ELSE,5)\n"
                               "2=@M,ASIS(@M),NOT(%Flag)\n"
                               "3= 7 , ASIS( 8 ) ,9\n"
                               "4=ASIS(1,2)x,3\n"
                               "[Macro]\n"
                               "M=ASIS(%Amount),6\n";
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, scenario);
  const SectionStore& store = *engine.Store();
  for (const tItems& parameters : {tItems{}, tItems{"Amount=12", "Flag=1"}, tItems{"Amount=x,y", "Flag="}}) {
    const tNameValueList params = Params(parameters);
    for (const char* section : {"Events", "Calls", "Based"}) {
      std::int32_t offset = 0;
      const tNameValueList* table = engine.FindSection(section, &offset);
      ASSERT_NE(table, nullptr) << section;
      for (const std::string& line : store.SectionLines(section)) {
        const std::string name = line.substr(0, line.find('='));
        const std::int32_t ident = IntegerOf(name, -1);
        if (ident == -1) continue;
        SCOPED_TRACE(std::string(section) + " " + line);
        // A copy of the phrase lives outside the tables.
        const std::string phrase(TrimView(table->ValueView(name)));
        const std::string fresh = engine.ExpandPhrase(offset, phrase, params);
        EXPECT_EQ(engine.ComposeIdent(section, params, ident), fresh);
        EXPECT_EQ(engine.ComposeIdent(section, params, ident), fresh);
        std::string out = "before";
        engine.AppendIdentMessage(section, params, ident, out);
        EXPECT_EQ(out, "before" + fresh);
      }
    }
  }
}

TEST(ComposeTest, TextsOutsideTheTablesAreReadEachTime) {
  tTestVoiceHolder engine;
  // The same buffer holds one phrase after another.
  std::string phrase = "1,2";
  EXPECT_EQ(engine.ExpandPhrase(0, phrase, {}), "$0001,$0002");
  phrase.replace(0, 3, "3,4");
  EXPECT_EQ(engine.ExpandPhrase(0, phrase, {}), "$0003,$0004");
}

TEST(ComposeTest, PhrasesBeyondTheKeptTokensStillCompose) {
  // More tokens than are kept per language, in lines short enough to keep,
  // then one line longer than a kept text.
  const std::size_t lines = kMaxKeptPhraseTokens / 1000 + 2;
  std::string scenario = "[Events]\n";
  for (std::size_t line = 1; line <= lines; ++line) scenario += std::to_string(line) + "=" + Repeat("1,", 1000) + "2\n";
  scenario += "0=" + Repeat("3,", kMaxKeptPhraseLength) + "4\n";
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, scenario);
  const std::string expected = Repeat("$0001,", 1000) + "$0002";
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t line = 1; line <= lines; ++line) {
      ASSERT_EQ(engine.ComposeIdent("Events", {}, static_cast<std::int32_t>(line)), expected) << line;
    }
    EXPECT_EQ(engine.ComposeIdent("Events", {}, 0), Repeat("$0003,", kMaxKeptPhraseLength) + "$0004");
  }
}

// ------------------------------------------------------------------ dispatch

TEST(DispatchTest, UnknownNamesGiveNothing) {
  tTestVoiceHolder engine;
  for (const char* name : {"FOO", "", "NUMBERS", "IF_", " IF", "ELSE"}) {
    EXPECT_EQ(engine.CallMacro(name, "T,1,2"), "") << name;
  }
  EXPECT_EQ(ElseMarker, ",ELSE");
}

TEST(DispatchTest, NamesReachTheirHandlersIgnoringCase) {
  struct Case {
    const char* name;
    const char* args;
    const char* expected;
  };
  const Case cases[] = {
      {"ASIS", " a b,", " a b,"},
      {"asis", "", ""},
      {"If", "T,x", "x"},
      {"empty", "", "T"},
      {"NOT", "T", "F"},
      {"or", "F,T", "T"},
      {"And", "T,F", "F"},
      {"InRange", "0.5,1.0,10.0", "F"},
      {"INRANGE", "5.0,1.0,10.0", "T"},
      {"negative", "-5", "T"},
      {"IfElse", "F,x,ELSE,y", "y"},
  };
  tTestVoiceHolder engine;
  for (const Case& c : cases) {
    EXPECT_EQ(engine.CallMacro(c.name, c.args), c.expected) << c.name << "(" << c.args << ")";
  }
}

TEST(DispatchTest, HandlersReceiveExpandedArguments) {
  struct Case {
    std::int32_t offset;
    const char* phrase;
    tItems parameters;
    const char* expected;
  };
  const Case cases[] = {
      {256, "ASIS(5)", {}, "$0105"},
      {0, "asis(1.5 1. T ELSE %p)", {"p=4,5"}, "1.5,1.0,T,ELSE,4,5"},
      {0, "ASIS(%a,%b,1)", {"a=x"}, "x,,$0001"},
      {0, "ASIS(%b,%a,1)", {"a=x"}, "x,$0001"},  // an empty first piece vanishes
      {0, "IF(T,1,2)", {}, "$0001,$0002"},
      {0, "IF(EMPTY(%Name),1)", {}, "$0001"},
      {0, "EMPTY()", {}, "T"},
      {0, "1,ASIS(),2", {}, "$0001,,$0002"},
      {0, "IFELSE(NOT(%x),1,ELSE,2)", {"x=T"}, "$0002"},
  };
  tTestVoiceHolder engine;
  for (const Case& c : cases) {
    EXPECT_EQ(engine.ExpandPhrase(c.offset, c.phrase, Params(c.parameters)), c.expected) << "phrase " << c.phrase;
  }
}

// ------------------------------------------------------------------ bounds

TEST(BoundsTest, SelfReferringMacrosEnd) {
  std::string doubling = "[Events]\n7=@M0\n8=1\n[Macro]\n";
  for (int level = 0; level < 40; ++level) {
    doubling +=
        "M" + std::to_string(level) + "=@M" + std::to_string(level + 1) + ",@M" + std::to_string(level + 1) + "\n";
  }
  doubling += "M40=1\n";
  struct Case {
    const char* label;
    std::string scenario;
  };
  const Case cases[] = {
      {"itself", "[Events]\n7=@A\n8=1\n[Macro]\nA=@A\n"},
      {"through another", "[Events]\n7=@A\n8=1\n[Macro]\nA=@B\nB=@A\n"},
      {"itself twice, nothing else", "[Events]\n7=@A\n8=1\n[Macro]\nA=@A,@A\n"},
      {"inside a call", "[Events]\n7=@A\n8=1\n[Macro]\nA=FOO(@A,@A)\n"},
      {"doubling", doubling},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    tTestVoiceHolder engine;
    LoadText(engine, dir, c.scenario);
    bool stop = true;
    const std::string result = engine.ComposeRangeIdent("Events", {}, 7, stop);
    EXPECT_FALSE(stop);
    EXPECT_LE(result.size(), 3 * kMaxComposedSize);
    // The next composition starts with fresh bounds.
    EXPECT_EQ(engine.ComposeIdent("Events", {}, 8), "$0001");
  }
}

TEST(BoundsTest, DoublingStopsAtTheSizeBudget) {
  std::string scenario = "[Events]\n7=@M0\n[Macro]\n";
  for (int level = 0; level < 40; ++level) {
    scenario +=
        "M" + std::to_string(level) + "=@M" + std::to_string(level + 1) + ",@M" + std::to_string(level + 1) + "\n";
  }
  scenario += "M40=1\n";
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, scenario);
  const std::string result = engine.ComposeIdent("Events", {}, 7);
  // The text composed until the budget ran out is the result.
  EXPECT_GE(result.size(), 1024u);
  EXPECT_LE(result.size(), 3 * kMaxComposedSize);
  const tItems items = ItemsOf(result);
  EXPECT_EQ(items.front(), "$0001");
  for (std::size_t i = 0; i + 1 < items.size(); ++i) ASSERT_EQ(items[i], "$0001") << i;
}

TEST(BoundsTest, ASelfReferenceEndsAtTheNestingLimit) {
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, "[Events]\n7=@A\n[Macro]\nA=@A,1\n");
  const tItems items = ItemsOf(engine.ComposeIdent("Events", {}, 7));
  EXPECT_GT(items.size(), 1u);
  EXPECT_LE(items.size(), static_cast<std::size_t>(kMaxExpansionDepth));
  for (const std::string& item : items) EXPECT_EQ(item, "$0001");
}

TEST(BoundsTest, DeepNestingGivesAnEmptyPiece) {
  tTestVoiceHolder engine;
  struct Case {
    const char* label;
    std::string phrase;
    const char* expected;  // null: only bounded
  };
  const Case cases[] = {
      {"1000 balanced calls", "1," + Repeat("FOO(", 1000) + Repeat(")", 1000) + ",2", "$0001,,$0002"},
      {"100 asis calls", "1," + Repeat("ASIS(", 100) + "3" + Repeat(")", 100) + ",2", "$0001,,$0002"},
      {"100000 balanced calls", "1," + Repeat("FOO(", 100000) + Repeat(")", 100000) + ",2", nullptr},
      {"100000 open calls", "1," + Repeat("A(", 100000), "$0001,"},
      {"100000 parentheses", "1," + Repeat("(", 100000), "$0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string result = engine.ExpandPhrase(0, c.phrase, {});
    if (c.expected != nullptr) {
      EXPECT_EQ(result, c.expected);
    } else {
      EXPECT_EQ(result.substr(0, 5), "$0001");
      EXPECT_LE(result.size(), kMaxComposedSize);
    }
  }
  // A shallow call right after still works: the bounds start afresh.
  EXPECT_EQ(engine.ExpandPhrase(0, "ASIS(1),2", {}), "$0001,$0002");
}

// The demo scenario with language 1's plural rule (Plural.1 of
// [Numbers(Amount).1]) replaced by `rule`.
std::string DemoWithRule(const std::string& rule) {
  std::ifstream in(KESTROVA_SOURCE_DIR "/examples/Common Scenario.snr", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string demo = text.str();
  const std::string line = "Plural.1=i = 1 and v = 0";
  const std::size_t at = demo.find(line);
  if (at == std::string::npos) return std::string();
  return demo.replace(at, line.size(), "Plural.1=" + rule);
}

// "i = 1 and v = 0" followed by relations that take no count of a duration:
// the demo's rule, only longer.
std::string LongRule(std::size_t size) {
  std::string rule = "i = 1 and v = 0";
  while (rule.size() + 16 <= size) rule += " or n = 99999999";
  return rule;
}

// Evaluating a rule for a count beyond the kept small ones reads the rule:
// that work comes off the request's budget. Small counts cost nothing.
TEST(BoundsTest, PluralRulesAreChargedToTheRequest) {
  const std::string rules[] = {"i = 1 and v = 0", LongRule(kMaxPluralRuleLength)};
  std::string answers[2][2];
  bool cut[2][2] = {};
  for (int r = 0; r < 2; ++r) {
    TempDir dir;
    tTestVoiceHolder engine;
    const std::string text = DemoWithRule(rules[r]);
    ASSERT_FALSE(text.empty());
    LoadText(engine, dir, text);
    ASSERT_EQ(engine.SelectLanguage(1), kScnResultOk);
    // 3661 s: one hour; 3600061 s: a thousand hours, beyond the kept counts.
    const char* seconds[] = {"Seconds=3661", "Seconds=3600061"};
    for (int d = 0; d < 2; ++d) {
      engine.SetRequestBounds(2000);
      answers[r][d] = engine.ComposeIdent("Events", Params({seconds[d]}), 7);
      cut[r][d] = engine.Cut().request;
      // Without a budget every rule gives the demo's answer.
      engine.SetRequestBounds(std::size_t{4} << 20);
      EXPECT_EQ(engine.ComposeIdent("Events", Params({seconds[d]}), 7), answers[0][d])
          << "rule " << r << ", duration " << d;
    }
  }
  EXPECT_FALSE(cut[0][0] || cut[0][1] || cut[1][0]);
  EXPECT_EQ(answers[1][0], answers[0][0]);
  EXPECT_TRUE(cut[1][1]) << "4 KiB of rule read within a budget of 2000";
  EXPECT_NE(answers[1][1], answers[0][1]);
}

// The stop request ends the evaluation of a rule as it ends a composition:
// set while DURATION speaks a thousand hours, it leaves that call's result
// out and says the composition stopped.
TEST(BoundsTest, TheStopRequestEndsAPluralEvaluation) {
  struct StopAtCall : tComposeObserver {
    std::atomic<bool>* stop = nullptr;
    void OnCall(std::string_view name, std::string_view) override {
      if (name == "DURATION") stop->store(true);
    }
  };
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, DemoWithRule("i = 1 and v = 0"));
  ASSERT_EQ(engine.SelectLanguage(1), kScnResultOk);
  std::atomic<bool> stop{false};
  StopAtCall observer;
  observer.stop = &stop;
  engine.SetObserver(&observer);
  engine.SetRequestBounds(std::size_t{4} << 20, &stop);
  EXPECT_EQ(engine.ComposeIdent("Events", Params({"Seconds=3600061"}), 7), "$15E3,");
  EXPECT_TRUE(engine.Cut().stopped);
  engine.SetObserver(nullptr);
}

// A rule longer than the bound is not read (it takes no count, like a rule
// that cannot be read), and the engine asks its host to log that once.
TEST(BoundsTest, ATooLongPluralRuleIsRefusedAndNoted) {
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir, DemoWithRule(LongRule(kMaxPluralRuleLength + 100)));
  ASSERT_EQ(engine.SelectLanguage(1), kScnResultOk);
  EXPECT_TRUE(engine.TakeNotices().empty());
  EXPECT_STREQ(engine.PluralForm(1), "*");
  const std::vector<std::string> notices = engine.TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "[Numbers(Amount).1] Plural.1: the plural rule is longer than 4096 bytes and is not read; it takes no "
            "count");
  // Once per load, whatever uses the rule afterwards.
  EXPECT_FALSE(engine.ComposeIdent("Events", Params({"Seconds=3661"}), 7).empty());
  ASSERT_EQ(engine.SelectLanguage(2), kScnResultOk);
  ASSERT_EQ(engine.SelectLanguage(1), kScnResultOk);
  EXPECT_STREQ(engine.PluralForm(21), "*");
  EXPECT_TRUE(engine.TakeNotices().empty());
}

// A category's condition is bounded alike: too long, it takes no count and
// is noted; the count takes the next category whose condition it meets.
TEST(BoundsTest, ATooLongCategoryIsRefusedAndNoted) {
  TempDir dir;
  tTestVoiceHolder engine;
  LoadText(engine, dir,
           "[Languages]\n1=Cat\n[Numbers(Amount).1]\nCardinal.one=n = 1\nCardinal.two=" +
               LongRule(kMaxPluralRuleLength + 100) + "\n");
  ASSERT_EQ(engine.SelectLanguage(1), kScnResultOk);
  EXPECT_TRUE(engine.PluralRule().NamesCategories());
  EXPECT_EQ(engine.PluralRule().CategoryOf(1), kOne);
  const std::vector<std::string> notices = engine.TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "[Numbers(Amount).1] Cardinal.two: the plural rule is longer than 4096 bytes and is not read; it takes no "
            "count");
}

TEST(BoundsTest, TenMegabytePhraseLines) {
  const std::size_t tenMegabytes = 10u * 1024u * 1024u;
  struct Case {
    const char* label;
    std::string phrase;
    std::size_t minimum, maximum;  // bounds of the result's size
  };
  const Case cases[] = {
      {"numbers", Repeat("1,", tenMegabytes / 2), kMaxComposedSize / 2, 2 * kMaxComposedSize},
      {"empty items", Repeat(",", tenMegabytes), 0, 0},
      {"nested calls", Repeat("A(", tenMegabytes / 2), 0, 0},
      // Measured before it is copied, a piece larger than the bound is left
      // out whole.
      {"one word", std::string(tenMegabytes, 'w'), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    tTestVoiceHolder engine;
    LoadText(engine, dir, "[Events]\n7=" + c.phrase + "\n8=1\n");
    const std::string result = engine.ComposeIdent("Events", {}, 7);
    EXPECT_GE(result.size(), c.minimum);
    EXPECT_LE(result.size(), c.maximum);
    EXPECT_EQ(engine.ComposeIdent("Events", {}, 8), "$0001");
  }
}

}  // namespace
}  // namespace kestrova

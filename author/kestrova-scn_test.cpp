// Tests of kestrova-scn: each tool on the demo scenario and on the broken
// fixture, through the same command entry that the program runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScnRun.h"
#include "support/TempDir.h"
#include "os.h"
#include "os_testing.h"
#include "scnAuthor.h"
#include "scnCommaList.h"
#include "scnCommand.h"
#include "scnEngineTesting.h"
#include "scnLint.h"
#include "scnVoices.h"
#include "scnWav.h"

namespace kestrova::author {
namespace {

// A macro the build has to define; the code does not compile without it. Every fixture path below
// is built from it, so the tests read the scenario, catalogue and snapshot files of the source
// tree, not copies next to the test binary.
const std::string kSourceDir = KESTROVA_SOURCE_DIR;
// The demo's file name holds a blank. Scn passes it as one argument with no shell in between, so
// it needs no quoting.
const std::string kDemo = kSourceDir + "/examples/Common Scenario.snr";
const std::string kDemoCatalogue = kSourceDir + "/examples/prompts.tsv";
// Ends with "/" so that file names can be appended directly. Replacing it with "" in a report
// leaves bare names such as "broken.snr", which is how the checked-in reports name them.
const std::string kTestData = kSourceDir + "/author/testdata/";

// Reads a whole file as bytes, keeping CR LF and NUL bytes as they are. A file that cannot be
// opened yields an empty string rather than an exception, so a missing snapshot shows up as a
// mismatch against empty text.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The search resumes after the inserted text, so a replacement that contains `from` is never
// scanned again. For example, ReplaceAll("aa", "a", "ab") gives "aba", resumes at index 2, gives
// "abab", then resumes at 4 and finds nothing.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // `pos + to.size()` skips the text that was just written, not the length of `from`. This is what
  // keeps a replacement that grows the text, such as a path becoming "t.snr", from being matched
  // twice.
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// A file in the temporary directory, removed again by the destructor.
class TempFile {
 public:
  // Creates the file at once, so it exists before any tool reads the path.
  TempFile(const std::string& name, const std::string& text) {
    // Shared by every TempFile in the process. Two files given the same name, such as the "t.snr"
    // of each LintText call or "c.tsv" in two tests, still get distinct paths.
    static std::atomic<int> counter{0};
    // The given name ends the path, so its extension is kept. This matters because the command
    // adds ".snr" to a scenario named without one.
    path_ =
        (std::filesystem::temp_directory_path() / ("kestrova-scn-" + std::to_string(++counter) + "-" + name)).string();
    // The temporary stream is flushed and closed at the end of this statement, so the text is
    // complete on disk before the constructor returns.
    std::ofstream(path_, std::ios::binary) << text;
  }
  // Removes the file when the object leaves scope, including when an ASSERT ends the test early.
  ~TempFile() {
    std::error_code ignored;
    // Uses the error_code overload so the destructor never throws. A file that is already gone is
    // simply ignored.
    std::filesystem::remove(path_, ignored);
  }
  // Copying is forbidden: two objects would otherwise remove the same path, and the first removal
  // would delete the file under the other.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

using testing::RunResult;
using testing::Scn;

// The lint findings of a scenario text, with the temporary path shown as
// "t.snr"; the summary line that ends every report is checked and left out.
std::string LintText(const std::string& scenario, const std::vector<std::string>& extra = {}) {
  // The scenario lives only for this call. Its unpredictable temporary path is replaced below, so
  // expected reports can always say "t.snr".
  const TempFile file("t.snr", scenario);
  std::vector<std::string> args{"lint", file.Path()};
  args.insert(args.end(), extra.begin(), extra.end());
  // Only standard output is kept; the exit code and standard error of the run are dropped, which
  // is why some tests call Scn again to check the code.
  const std::string out = ReplaceAll(Scn(args).out, file.Path(), "t.snr");
  // Searches for the newline that ends the line before the summary, starting just before the final
  // newline. For "a\nt.snr: checked ...\n" it finds index 1, so the summary starts at 2. Output
  // shorter than two characters is searched from 0.
  const std::size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
  // With no earlier newline, the whole output is the summary line, and the findings are empty.
  const std::size_t summary = last == std::string::npos ? 0 : last + 1;
  // The 14 characters are exactly "t.snr: checked". A report that lacks the summary, or carries
  // something after it, fails here and is printed whole.
  EXPECT_EQ(out.compare(summary, 14, "t.snr: checked"), 0) << out;
  // Returns only the findings, so an empty string means a scenario linted with no errors and no
  // warnings.
  return out.substr(0, summary);
}

// ------------------------------------------------------------------ lint

TEST(Lint, DemoScenarioAndCatalogueAreClean) {
  // The demo and its catalogue must lint clean with exit code 0. The counts in the summary pin the
  // demo's size, so any edit to the demo that adds events, prompts or catalogue lines must also
  // change this text.
  const RunResult result = Scn({"lint", kDemo, "--catalogue", kDemoCatalogue});
  EXPECT_EQ(result.code, kExitClean) << result.err;
  EXPECT_EQ(result.out,
            kDemo +
                ": checked 12 languages and the language-free tables, 173 events, 1598 prompts against 1598 "
                "catalogue entries: no errors, no warnings\n");
}

// The summary line counts what was checked and what was found.
TEST(Lint, SummarySaysWhatWasChecked) {
  // One language, two event lines and a macro that no event calls. The summary counts 2 prompts, 1
  // and 2, leaving out the 3 of macro A.
  const TempFile file("s.snr", "[Languages]\n1=One\n[Events.1]\n0=1,2\n1=2\n[Macro.1]\nA=3\n");
  const RunResult clean = Scn({"lint", file.Path()});
  EXPECT_EQ(clean.code, kExitClean);
  // Singular forms are chosen by count: "1 language" here, against "languages" and "events"
  // elsewhere.
  EXPECT_EQ(ReplaceAll(clean.out, file.Path(), "s.snr"),
            "s.snr: checked 1 language, 2 events, 2 prompts: no errors, no warnings\n");

  // "0=1 2-" leaves an unreadable rest (the error). The catalogue's $0009 is never produced (the
  // warning).
  const TempFile broken("b.snr", "[Events]\n0=1 2-\n");
  const TempFile catalogue("b.tsv", "$0001\tone\n$0009\tnine\n");
  const RunResult found = Scn({"lint", broken.Path(), "--catalogue", catalogue.Path()});
  EXPECT_EQ(found.code, kExitFindings);
  const std::string out = ReplaceAll(found.out, broken.Path(), "b.snr");
  // Without a [Languages] section the summary says "0 languages and the language-free tables". It
  // also names the catalogue size next to the prompts produced: 1 prompt against 2 entries.
  EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1),
            "b.snr: checked 0 languages and the language-free tables, 1 event, 1 prompt against 2 catalogue entries: "
            "1 error, 1 warning\n");
}

// Words by plural category: a missing one is named with the categories the
// counts take, a category the rule never gives or that a language without
// categories never reads is warned about, and so is a count's place that is
// none of after, none and before. Prompts written in number rules are
// produced.
TEST(Lint, WordsByCategory) {
  // Language 1 states categories (Cardinal.one, Cardinal.two), so its words are named by category.
  // Language 2 states only Plural.1, so its words take the forms 1, 4 and *. The number rules'
  // prompts 10 and 11 are produced as well.
  const TempFile file(
      "c.snr",
      "[Languages]\n1=Cat\n2=Forms\n"
      "[Numbers(Amount).1]\nCardinal.one=n = 1\nCardinal.two=n = 2\n%spellout-numbering:\n0: 10;\n1: 11;\n"
      "[Currency.1]\nX.empty=1\nX.mod.s=m\nX.mod.one=1\nX.mod.two=2\nX.mod.two.count=alone\nX.mod.few=3\n"
      "X.div.one=1\nX.div.two=2\nX.div.other=3\n"
      "[Events.1]\n1=CURRENCY(AMOUNT,X,%A)\n"
      "[Numbers(Amount).2]\nPlural.1=n = 1\n%spellout-numbering:\n0: 10;\n"
      "[TimeUnits.2]\nHour.1=4\nHour.*=5\nMinute.1=4\nMinute.*=5\nSecond.1=4\nSecond.*=5\nSecond.two=6\n"
      "[Events.2]\n1=DURATION(%S)\n");
  // Prompt identifiers are hexadecimal: the rule words 10 and 11 of the scenario appear in the
  // catalogue as $000A and $000B. With all 8 entries produced, the report holds no unused-entry
  // warning.
  const TempFile catalogue("c.tsv", "$0001\ta\n$0002\tb\n$0003\tc\n$0004\td\n$0005\te\n$0006\tf\n$000A\tg\n$000B\th\n");
  const RunResult result = Scn({"lint", file.Path(), "--catalogue", catalogue.Path()});
  EXPECT_EQ(result.code, kExitFindings);
  // One error and three warnings, each at the line and column to edit. The count's place "alone"
  // is flagged at column 17 of its line, where the value begins.
  EXPECT_EQ(ReplaceAll(result.out, file.Path(), "c.snr"),
            "c.snr:10:1: error: Currency of Cat (1) lacks X.mod.other, needed by CURRENCY X (the plural rule gives "
            "X.mod. one, two, other; X.div. one, two, other) (line 21)\n"
            "c.snr:15:17: warning: key X.mod.two.count: \"alone\" is no place of a count; the count is said before "
            "the word (\"after\": after it, \"none\": not at all)\n"
            "c.snr:16:1: warning: key X.mod.few is never read: the plural rule of Cat (1) gives the category few to "
            "no count from 0 to 2147483647\n"
            "c.snr:33:1: warning: key Second.two is never read: Forms (2) names no plural categories "
            "(Cardinal.<category> in its Numbers(Amount)); its words are chosen by the forms 1, 4 and *\n"
            "c.snr: checked 2 languages, 2 events, 8 prompts against 8 catalogue entries: 1 error, 3 warnings\n");
}

// The broken fixture holds one mistake of every kind; its expected report
// is checked in beside it (regenerate with: kestrova-scn lint broken.snr
// --catalogue broken-prompts.tsv run inside author/testdata, after checking
// every line by hand).
TEST(Lint, BrokenFixtureShowsEveryMessage) {
  // Lints the fixture in place under author/testdata, with its own catalogue.
  const RunResult result = Scn({"lint", kTestData + "broken.snr", "--catalogue", kTestData + "broken-prompts.tsv"});
  EXPECT_EQ(result.code, kExitFindings);
  // Strips the directory from every path, so the checked-in report names the files bare, as a lint
  // run inside that directory prints them.
  EXPECT_EQ(ReplaceAll(result.out, kTestData, ""), ReadText(kTestData + "broken.lint"));
}

// One row of the lint table: a name shown by PrintTo, the scenario text, and the exact findings
// expected.
struct LintCase {
  const char* name;
  const char* scenario;
  // Compared with LintText's result, so it excludes the summary line; "" means the scenario must
  // lint clean.
  const char* expected;  // the whole report
};

// Each scenario is written to t.snr and linted with no catalogue. A row pins both a message's
// wording and its line:column, counted from 1 within the scenario text.
const LintCase kLintCases[] = {
    {"clean language-free file", "[Events]\n0=1,IF(EMPTY(%x),2)\n", ""},
    {"the 12-hour clock needs AM and PM, not Clock words; the sign words are keys that macros read",
     "[Numbers(Amount)]\n0=0\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\n10=10\n11=11\n12=12\n"
     "minus=20\npoint=21\npoint.read=number\n"
     "[TimeUnits]\nAM=30\nClock.s=m\n[Currency]\nEUR.minus=40\n"
     "[Events]\n0=DATE(AMOUNT,IP,%t,,T)\n",
     "t.snr:18:1: error: TimeUnits of no language lacks PM, needed by DATE format IP (line 24)\n"},
    {"column of an unreadable rest after blanks", "[Events]\n  7 =  1, 2,(x)\n",
     "t.snr:2:13: error: phrase stops being readable here; composition drops \"(x)\"\n"},
    {"unreadable rest inside call arguments", "[Events]\n0=IF(T, 1 5-7)\n",
     "t.snr:2:11: error: phrase stops being readable here; composition drops \"5-7\"\n"},
    {"call whose inner parenthesis is closed but not its own", "[Events]\n0=ASIS(a(b)\n",
     "t.snr:2:3: error: call ASIS( has no closing \")\"; its last character is dropped\n"
     "t.snr:2:8: error: no macro is named a: the call gives an empty piece\n"
     "t.snr:2:8: error: call a( has no closing \")\"; its last character is dropped\n"},
    {"value tables: .s forms are no phrases, other values are", "[Numbers(Amount)]\nh.s=m f\n1=1-1\n",
     "t.snr:3:3: error: phrase stops being readable here; composition drops \"1-1\"\n"},
    {"missing macro in the language-free mode", "[Macro]\nA=1\n[Events]\n0=@A,@B\n",
     "t.snr:4:6: error: @B is not a macro of no language: it gives nothing\n"},
    {"empty number form falls back to the name form", "[Languages]\n1=English\n[Events.1]\n[Events.English]\n0=1\n",
     "t.snr:3:1: warning: [Events.1] and [Events.English] both give English (1) its Events table, with "
     "different lines; only [Events.English] is read\n"},
    {"same lines in both forms are no conflict", "[Languages]\n1=English\n[Events.1]\n0=1\n[Events.english]\n0=1\n",
     ""},
    {"a repeated key", "[Events]\n0=1\n 0 = 2\n",
     "t.snr:3:2: warning: key 0 is already defined on line 2; this line is never read\n"},
    {"a value table of another language", "[Languages]\n1=English\n[Events.1]\n0=1\n[Currency.2]\nempty=0\n",
     "t.snr:5:1: warning: section [Currency.2] is read by no language: its suffix names no language of "
     "[Languages]\n"},
    {"currency code without words, only where first used",
     "[Numbers(Amount)]\n1=1\n[Currency]\nempty=0\nEUR.mod.1=5\n[Events]\n0=CURRENCY(AMOUNT,EUR,%a)\n"
     "1=CURRENCY(AMOUNT,EUR,%a)\n",
     "t.snr:1:1: error: Numbers(Amount) of no language lacks 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "
     "17, 18, 19, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 300, 400, 500, 600, 700, 800, 900, t.s, m.s, which "
     "CURRENCY (line 7) needs to speak every number from 0 to 999999999\n"
     "t.snr:3:1: error: Currency of no language lacks EUR.mod.4, EUR.mod.*, EUR.div.1, EUR.div.4, EUR.div.*, "
     "needed by CURRENCY EUR (line 7)\n"},
    {"days of the month need the words of 1 to 31 only",
     "[Numbers(Amount)]\n1=1\n[Numbers(Ord)]\n1=1\n2=2\n[TimeUnits]\n[Events]\n0=DATE(ORD,DD,%d)\n",
     "t.snr:1:1: error: Numbers(Amount) of no language lacks 20, 30, which DATE (line 8) needs to speak every "
     "number from 1 to 31\n"
     "t.snr:3:1: error: Numbers(Ord) of no language lacks 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, "
     "19, 20, 30, which DATE (line 8) needs to speak every number from 1 to 31\n"},
    {"counted tens and hundreds need no single words",
     "[Numbers(Amount)]\n0=0\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\nd.s=m\nd.1=10\nd.4=11\nd.*=12\n"
     "h.s=m\nh.1=13\nh.4=13\nh.*=13\nt.s=m\nt.1=14\nt.4=14\nt.*=14\nm.s=m\nm.1=15\nm.4=15\nm.*=15\n"
     "b.s=m\nb.1=16\nb.4=16\nb.*=16\n[Events]\n0=NUMBER(AMOUNT,%n)\n",
     ""},
    {"a group without its count form, a group word missing",
     "[Numbers(Amount)]\n0=0\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\nd.s=m\nd.1=10\nd.4=11\nd.*=12\n"
     "h.s=m\nh.1=13\nh.4=13\nh.*=13\nm.s=m\nm.1=15\nm.4=15\n"
     "[Events]\n0=NUMBER(AMOUNT,%n)\n",
     "t.snr:1:1: warning: Numbers(Amount) of no language counts no billions (b.s) and no millions past 999 "
     "(m.max): NUMBER (line 24) says nothing for numbers from 1000000000 to 2147483647\n"
     "t.snr:1:1: error: Numbers(Amount) of no language lacks t.s, m.*, which NUMBER (line 24) needs to speak every "
     "number from 0 to 999999999\n"},
    {"calls of names no handler has, in arguments too", "[Events]\n0=Foo(1),IF(T,bar(2))\n",
     "t.snr:2:3: error: no macro is named Foo: the call gives an empty piece\n"
     "t.snr:2:15: error: no macro is named bar: the call gives an empty piece\n"},
    {"a category from a parameter is not checked", "[Numbers(Amount)]\n1=1\n[Events]\n0=NUMBER(%Kind,%n)\n", ""},
    {"keys that no value macro reads",
     "[Numbers(Amount)]\n1=1\nt.5=1\n1000=2\n+25=3\n25+=4\n100+=5\n+1.f=6\n21.f=7\nb.one=8\nm.max=2147\n"
     "Plural.*=x\n[Numbers(Ord)]\nPlural.1=n = 1\n+=1\n[Currency]\nUSD.mod.5=1\nUSD.empty=1\n"
     "[TimeUnits]\nMonth.13=1\nHours.1=1\nMinute.4=1\n",
     "t.snr:3:1: warning: unknown key t.5 in [Numbers(Amount)]: NUMBER never reads it\n"
     "t.snr:4:1: warning: unknown key 1000 in [Numbers(Amount)]: NUMBER never reads it\n"
     "t.snr:5:1: warning: unknown key +25 in [Numbers(Amount)]: NUMBER never reads it\n"
     "t.snr:6:1: warning: unknown key 25+ in [Numbers(Amount)]: NUMBER never reads it\n"
     "t.snr:12:1: warning: key Plural.* is never read: every count that Plural.1 and Plural.4 leave takes the form *\n"
     "t.snr:14:1: warning: key Plural.1 is never read here: a language's plural rule is read from its Numbers(Amount)\n"
     "t.snr:15:1: warning: unknown key + in [Numbers(Ord)]: NUMBER never reads it\n"
     "t.snr:17:1: warning: unknown key USD.mod.5 in [Currency]: CURRENCY never reads it\n"
     "t.snr:20:1: warning: unknown key Month.13 in [TimeUnits]: DATE and DURATION never read it\n"
     "t.snr:21:1: warning: unknown key Hours.1 in [TimeUnits]: DATE and DURATION never read it; did you mean "
     "Hour.1?\n"},
    {"a plural condition that cannot be read, at its column",
     "[Numbers(Amount)]\nPlural.1 = n = 1 und n = 2\nPlural.4=n % 0 = 1\n",
     "t.snr:2:18: error: plural rule Plural.1: expected \"and\", \"or\" or the end of the condition; the condition "
     "takes no count\n"
     "t.snr:3:14: error: plural rule Plural.4: expected a divisor above 0 after \"%\"; the condition takes no count\n"},
    {"words of a form the rule gives to none of their counts",
     "[Numbers(Amount)]\nPlural.1=n = 1\nPlural.4=n = 1\nt.4=1\n[Currency]\nUSD.mod.1=1\nUSD.mod.4=2\nUSD.div.4=3\n"
     "[TimeUnits]\nHour.4=1\n",
     "t.snr:3:1: warning: Plural.4 takes no count that Plural.1 leaves: words of the form 4 are never read in no "
     "language\n"
     "t.snr:4:1: warning: key t.4 is never read: the plural rule of no language gives the form 4 to no count from 1 "
     "to 999\n"
     "t.snr:7:1: warning: key USD.mod.4 is never read: the plural rule of no language gives the form 4 to no count "
     "from 0 to 2147483647\n"
     "t.snr:8:1: warning: key USD.div.4 is never read: the plural rule of no language gives the form 4 to no count "
     "from 1 to 99\n"
     "t.snr:10:1: warning: key Hour.4 is never read: the plural rule of no language gives the form 4 to no count "
     "from 0 to 596523\n"},
    {"a one-and-other rule needs no words of the form 4",
     "[Numbers(Amount)]\nPlural.1=i = 1 and v = 0\n0=0\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\n"
     "d.s=m\nd.1=10\nd.*=12\nh.s=m\nh.1=13\nh.*=13\nt.s=m\nt.1=14\nt.*=14\nm.s=m\nm.1=15\nm.*=15\n"
     "b.s=m\nb.1=16\nb.*=16\n[Currency]\nUSD.mod.1=1\nUSD.mod.*=2\nUSD.div.1=3\nUSD.div.*=4\nUSD.empty=0,2\n"
     "[Events]\n0=CURRENCY(AMOUNT,USD,%a)\n",
     ""},
    {"without a rule the same tables lack the form 4; a currency's own zero phrase",
     "[Numbers(Amount)]\n0=0\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\n"
     "d.s=m\nd.1=10\nd.*=12\nh.s=m\nh.1=13\nh.*=13\nt.s=m\nt.1=14\nt.*=14\nm.s=m\nm.1=15\nm.*=15\n"
     "b.s=m\nb.1=16\nb.*=16\n[Currency]\nUSD.mod.1=1\nUSD.mod.*=2\nUSD.div.1=3\nUSD.div.*=4\nUSD.empty=0,2\n"
     "[Events]\n0=CURRENCY(AMOUNT,USD,%a)\n",
     "t.snr:1:1: error: Numbers(Amount) of no language lacks d.4, h.4, t.4, m.4, b.4, which CURRENCY (line 34) "
     "needs to speak every number from 0 to 2147483647\n"
     "t.snr:27:1: error: Currency of no language lacks USD.mod.4, USD.div.4, needed by CURRENCY USD (line 34)\n"},
    {"a zero amount needs the currency's own phrase or the table's",
     "[Numbers(Amount)]\n0=0\n1=1\n[Currency]\nX.mod.1=1\nX.mod.4=1\nX.mod.*=1\nX.div.1=1\nX.div.4=1\nX.div.*=1\n"
     "Y.mod.1=1\nY.mod.4=1\nY.mod.*=1\nY.div.1=1\nY.div.4=1\nY.div.*=1\nY.empty=0,1\n"
     "[Events]\n0=CURRENCY(AMOUNT,X,%a)\n1=CURRENCY(AMOUNT,Y,%a)\n2=CURRENCY(ORD,X,%a)\n",
     "t.snr:1:1: error: Numbers(Amount) of no language lacks 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "
     "17, 18, 19, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 300, 400, 500, 600, 700, 800, 900, t.s, m.s, which "
     "CURRENCY (line 19) needs to speak every number from 0 to 999999999\n"
     "t.snr:4:1: error: Currency of no language lacks X.empty (or empty), needed by CURRENCY X (line 19)\n"
     "t.snr:21:3: error: CURRENCY needs the table Numbers(ORD), which no language lacks\n"},
    {"a billions group asks for every number up to 2147483647",
     "[Numbers(Amount)]\nPlural.1=i = 1 and v = 0\n0=0\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\n"
     "d.s=m\nd.1=10\nd.*=12\nh.s=m\nh.1=13\nh.*=13\nt.s=m\nt.1=14\nt.*=14\nm.s=m\nm.1=15\nm.*=15\n"
     "b.s=m\nb.1=16\n[Events]\n0=NUMBER(AMOUNT,%a)\n",
     "t.snr:1:1: error: Numbers(Amount) of no language lacks b.*, which NUMBER (line 28) needs to speak every "
     "number from 0 to 2147483647\n"},
    {"millions counted past 999 need the thousands to count them",
     "[Numbers(Amount)]\n0=0\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\n"
     "d.s=m\nd.1=10\nd.4=11\nd.*=12\nh.s=m\nh.1=13\nh.4=13\nh.*=13\nm.s=m\nm.max=2147\nm.1=15\nm.4=15\nm.*=15\n"
     "[Events]\n0=NUMBER(AMOUNT,%a)\n",
     "t.snr:1:1: error: Numbers(Amount) of no language lacks t.s, which NUMBER (line 26) needs to speak every "
     "number from 0 to 2147483647\n"},
    {"a fan-out of macros: the walk ends at composition's size bound, so what lies past it is not reached",
     "[Events]\n0=@Nope,@A,@Late\n[Macro]\nA=@B,@B,@B,@B,@B,@B,@B,@B,@B,@B\nB=@C,@C,@C,@C,@C,@C,@C,@C,@C,@C\n"
     "C=@D,@D,@D,@D,@D,@D,@D,@D,@D,@D\nD=@E,@E,@E,@E,@E,@E,@E,@E,@E,@E\nE=@F,@F,@F,@F,@F,@F,@F,@F,@F,@F\n"
     "F=@G,@G,@G,@G,@G,@G,@G,@G,@G,@G\nG=1,1,1,1,1,1,1,1,1,1\n",
     "t.snr:2:3: error: @Nope is not a macro of no language: it gives nothing\n"
     "t.snr:2:3: error: Events 0 in no language expands past the size bound of 1048576 bytes: composing stops "
     "there\n"},
    {"identifiers in a row", "[Events]\n2=3\n0=1\n1=2\nBase=0\n", ""},
    {"a gap stops a range request", "[Events]\n0=1\n1=2\n3=4\n 5 = 6\n",
     "t.snr:4:1: warning: Events of no language has no line 2: a range request (0-) stops there and never reaches "
     "3, 5\n"},
    {"a blank line is a gap too", "[Languages]\n1=One\n[Events.1]\n0=1\n1=\n2=3\n",
     "t.snr:6:1: warning: Events of One (1) has no line 1: a range request (0-) stops there and never reaches 2\n"},
    {"without line 0 a table is not meant for range requests", "[Other]\n1=1\n2=2\n7=7\n", ""},
    {"a long list of lines never reached", "[Other]\n0=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n",
     "t.snr:3:1: warning: Other of no language has no line 1: a range request (0-) stops there and never reaches "
     "2, 3, 4, 5, 6 and 1 more\n"},
    {"names the engine reads as no identifier are not counted", "[Events]\n0=1\n02=2\n$3=3\nx=4\n", ""},
    {"each key prefix is a range of its own",
     "[Greetings]\nKey=%DayPart\nMorning.0=1\nMorning.1=2\nEvening.0=3\nEvening.2=4\nNight.1=5\n",
     "t.snr:6:1: warning: Greetings of no language has no line Evening.1: a range request (0-) stops there and "
     "never reaches Evening.2\n"},
    {"a Key with literal parts",
     "[Greetings]\nKey=Day,%Part,x\nDay.Morning.x.0=1\nDay.Morning.x.2=2\nDay.x.0=1\nOther.0=3\nOther.2=4\n"
     "[Fixed]\nKey=Always\nAlways.0=1\nAlways.5=2\n",
     "t.snr:4:1: warning: Greetings of no language has no line Day.Morning.x.1: a range request (0-) stops there "
     "and never reaches Day.Morning.x.2\n"
     "t.snr:11:1: warning: Fixed of no language has no line Always.1: a range request (0-) stops there and never "
     "reaches Always.5\n"},
    {"number rules: read by the rules' reader, their unreadable lines at their column",
     "[Languages]\n1=X\n"
     "[Numbers(Amount).X]\nRules=s\nRules.f=s\nCardinal.one=n = 1\nOrdinal.two=n = 2\n"
     "%s:\n0: 1;\n1:=%%u=;\n  abc: 2;\n3: x >%nope>;\n4: <<;\n"
     "%%u:\n0: 5;\n"
     "[Numbers(Ord).X]\nCardinal.one=n = 1\n%o:\n0: 1;\n"
     "[Events.X]\n1=NUMBER(AMOUNT,%N)\n2=NUMBER(ORD,%N)\n",
     "t.snr:11:3: error: rule: a rule starts with its base value, -x, x.x, 0.x or x.0 and a colon\n"
     "t.snr:12:1: error: rule: rule set %nope is not stated\n"
     "t.snr:17:1: warning: unknown key Cardinal.one in [Numbers(Ord).X]: NUMBER never reads it\n"},
};

// googletest finds this overload by argument-dependent lookup and uses it to name a failing
// parameter by its case name instead of by its bytes.
void PrintTo(const LintCase& c, std::ostream* os) { *os << c.name; }

class LintCases : public ::testing::TestWithParam<LintCase> {};

// Adds the case name to a failure, since the reports of several rows look alike.
TEST_P(LintCases, Report) { EXPECT_EQ(LintText(GetParam().scenario), GetParam().expected) << GetParam().name; }

// Instantiates one test per row of kLintCases, under the prefix Table.
INSTANTIATE_TEST_SUITE_P(Table, LintCases, ::testing::ValuesIn(kLintCases));

// The usual slips of an author, each made once in the demo scenario (which
// lints clean): one message at the place to fix, and exit code 1 for an
// error.
struct DemoSlip {
  const char* name;
  // Must occur in the demo. Only its first occurrence is replaced, so it has to be long enough to
  // pick the intended line.
  const char* from;  // a text of the demo, replaced at its first place
  const char* to;
  // Like LintCase::expected, without the summary. It also decides the exit code expected, by
  // whether it holds an error.
  const char* expected;  // the whole report
};

// Each row breaks the demo in one place. Line numbers in the messages are those of the demo after
// the edit, so edits to the demo that shift lines shift these rows too.
const DemoSlip kDemoSlips[] = {
    {"a parameter misspelt in one line", "9=IFELSE(INRANGE(%Amount,", "9=IFELSE(INRANGE(%Amout,",
     "t.snr:365:18: warning: %Amout is named by no other line; did you mean %Amount? (a request that sends Amount "
     "leaves this item empty)\n"},
    {"IFELSE with ELES", "1512,ELSE,1513", "1512,ELES,1513",
     "t.snr:365:43: error: ELES: did you mean ELSE? Without ELSE, IFELSE composes nothing\n"},
    {"IFELSE with else in small letters", "1512,ELSE,1513", "1512,else,1513",
     "t.snr:365:43: error: IFELSE finds its ELSE only in capitals: else is a word of the branch, and the call "
     "composes nothing\n"},
    {"IFELSE without ELSE", "1512,ELSE,1513", "1512,1513",
     "t.snr:365:3: error: IFELSE has no ELSE between its branches (IFELSE(condition,phrase,ELSE,phrase)): the call "
     "composes nothing\n"},
    {"INRANGE bounds written as whole numbers", "INRANGE(%Amount,0.0,5000.0)", "INRANGE(%Amount,0,5000)",
     "t.snr:365:26: error: INRANGE reads the whole number 0 as a prompt identifier, which is no number: the bound "
     "is absent and every value passes it; write 0.0\n"
     "t.snr:365:28: error: INRANGE reads the whole number 5000 as a prompt identifier, which is no number: the "
     "bound is absent and every value passes it; write 5000.0\n"},
    {"INRANGE bounds swapped", "INRANGE(%Amount,0.0,5000.0)", "INRANGE(%Amount,5000.0,0.0)",
     "t.snr:365:26: error: INRANGE's lower bound 5000.0 is above its upper bound 0.0: every value gives F\n"},
    {"NEGATIVE given a bound", "3=IFELSE(NEGATIVE(%Balance)", "3=IFELSE(NEGATIVE(%Balance,0.0)",
     "t.snr:353:28: error: NEGATIVE reads 1 argument (NEGATIVE(value)); its second and any after it are never "
     "read: NEGATIVE only tests whether its value begins with \"-\"\n"},
    {"NUMBER without its category", "10=1518,NUMBER(AMOUNT,%Order)", "10=1518,NUMBER(%Order)",
     "t.snr:367:9: error: NUMBER is given 1 argument; it is written NUMBER(category,number[,form]): %Order is read "
     "as the category and nothing is spoken; write NUMBER(AMOUNT,%Order)\n"},
    {"a parameter without its %", "7=1507,DURATION(%Seconds)", "7=1507,DURATION(Seconds)",
     "t.snr:361:17: error: DURATION is given the word Seconds to speak, which is no number: it speaks nothing; did "
     "you mean %Seconds?\n"},
    {"CURRENCY without its category, and nothing said of the tables it would read",
     "2=1503,CURRENCY(AMOUNT,RUB,%Balance)", "2=1503,CURRENCY(RUB,%Balance)",
     "t.snr:351:8: error: CURRENCY is given 2 arguments; it is written CURRENCY(category,code,amount)\n"},
    {"a parenthesis in the wrong place", "0=IF(NOT(EMPTY(%Name)),1500,1517),1501",
     "0=IF(NOT(EMPTY(%Name),1500),1517),1501",
     "t.snr:347:23: error: NOT reads 1 argument (NOT(condition)); its second and any after it are never read\n"},
    {"a section header without its ]", "[Events.1]\n", "[Events.1\n",
     "t.snr:344:10: error: section header \"[Events.1\" has no closing \"]\": it and the lines after it up to the "
     "next header are read as lines of [Macro.English]\n"},
    {"the header of a number table without its ], and nothing said of the tables it takes away",
     "[Numbers(Amount).1]\n", "[Numbers(Amount).1\n",
     "t.snr:94:19: error: section header \"[Numbers(Amount).1\" has no closing \"]\": it and the lines after it up "
     "to the next header are read as lines of [Languages]\n"},
    {"the header of [Languages] without its ]", "[Languages]\n", "[Languages\n",
     "t.snr:76:11: error: section header \"[Languages\" has no closing \"]\": it and the lines after it up to the "
     "next header are never read\n"},
    {"a table without Base", "[Currency.1]\nBase=$1000\n", "[Currency.1]\n",
     "t.snr:286:1: warning: [Currency.1] has no Base, unlike the other tables of English (1) (Base=$1000): its "
     "prompt numbers are not offset and name other recordings\n"},
    {"the plural rule's key misspelt, and no errors of the rule put in its place", "Plural.1=i = 1 and v = 0\n0=0\n",
     "Plurals.1=i = 1 and v = 0\n0=0\n",
     "t.snr:97:1: error: unknown key Plurals.1 in [Numbers(Amount).1]: NUMBER never reads it; did you mean "
     "Plural.1? Without it the language takes the built-in rule (1, 21, 31 ... take .1; 2-4, 22-24 ... take .4)\n"},
    {"a plural rule that cannot be read, and nothing said of the forms it would give",
     "Plural.1=i = 1 and v = 0\n0=0\n", "Plural.1=i = 1 und v = 0\n0=0\n",
     "t.snr:97:16: error: plural rule Plural.1: expected \"and\", \"or\" or the end of the condition; the "
     "condition takes no count\n"},
    {"a number word missing: at the table, naming the calls", "\n7=7\n8=8\n9=9\n10=10\n", "\n8=8\n9=9\n10=10\n",
     "t.snr:94:1: error: Numbers(Amount) of English (1) lacks 7, which CURRENCY (line 341) and NUMBER (line 366) "
     "need to speak every number from 0 to 2147483647\n"},
    {"a currency word missing: at the table", "USD.div.*=1203\n", "",
     "t.snr:286:1: error: Currency of English (1) lacks USD.div.*, needed by CURRENCY USD (line 341)\n"},
};

void PrintTo(const DemoSlip& c, std::ostream* os) { *os << c.name; }

class LintDemoSlips : public ::testing::TestWithParam<DemoSlip> {};

TEST_P(LintDemoSlips, AreReportedWhereToFixThem) {
  const DemoSlip& slip = GetParam();
  // Read afresh for every row, so one slip never leaks into the next.
  const std::string demo = ReadText(kDemo);
  const std::size_t at = demo.find(slip.from);
  // Stops the row when the demo was changed and no longer holds the text: a report of a scenario
  // that was never broken would be meaningless.
  ASSERT_NE(at, std::string::npos) << "the demo no longer holds " << slip.from;
  // Splices `to` in place of `from`. The rest of the demo is kept byte for byte, so only the slip
  // differs from a clean scenario.
  const std::string scenario = demo.substr(0, at) + slip.to + demo.substr(at + std::string(slip.from).size());
  EXPECT_EQ(LintText(scenario), slip.expected);
  // A second run through Scn directly, because LintText drops the exit code.
  const TempFile file("slip.snr", scenario);
  // Any ": error: " in the expected report means exit code 1; warnings alone keep exit code 0, as
  // WarningsAloneExitClean also checks.
  const bool error = std::string(slip.expected).find(": error: ") != std::string::npos;
  EXPECT_EQ(Scn({"lint", file.Path()}).code, error ? kExitFindings : kExitClean);
}

INSTANTIATE_TEST_SUITE_P(Demo, LintDemoSlips, ::testing::ValuesIn(kDemoSlips));

// Files that hold no scenario at all are an error, said once.
TEST(Lint, AFileWithoutSectionsIsAnError) {
  // An empty file and a file of comments and blanks get the same single message at 1:1.
  EXPECT_EQ(LintText(""),
            "t.snr:1:1: error: the file holds no section, nothing but blanks and comments: the "
            "plug-in finds no table in it\n");
  EXPECT_EQ(LintText("; only a comment\n\n"),
            "t.snr:1:1: error: the file holds no section, nothing but blanks and comments: the plug-in finds no "
            "table in it\n");
  EXPECT_EQ(LintText("; notes\nEvents.1\n0=1\n"),
            "t.snr:2:1: error: the file has no section header ([Languages], [Events.1] ...): the plug-in reads none "
            "of its 2 lines\n");
  // The demo's catalogue given as a scenario is recognised by its shape and pointed at the
  // --catalogue option.
  EXPECT_EQ(LintText(ReadText(kDemoCatalogue)),
            "t.snr:1:1: error: this is a prompt catalogue, not a scenario: it has no section header; give it with "
            "--catalogue\n");
  // The first header unclosed: the lines up to the next one are lost with
  // it, and said so once.
  EXPECT_EQ(LintText("  [Languages \n1=English\n2=Russian\n[Events]\n0=1\n"),
            "t.snr:1:13: error: section header \"[Languages\" has no closing \"]\": it and the lines after it up to "
            "the next header are never read\n");
  // A comment after the "]" keeps a line from being a header.
  EXPECT_EQ(LintText("[Events]\n0=1\n[Macro] ; bye\nBye=2\n"),
            "t.snr:3:8: error: section header \"[Macro] ; bye\" has text after its \"]\" (a header is a line that "
            "ends with \"]\"): it and the lines after it up to the next header are read as lines of [Events]\n");
  // LintText does not show the exit code, so the empty file is run once more to see that this
  // error exits with code 1.
  const TempFile empty("e.snr", "");
  EXPECT_EQ(Scn({"lint", empty.Path()}).code, kExitFindings);
}

// The engine leaves out a key written with an empty value, and so does
// lint: a language may leave a word empty on purpose. Hebrew says the
// count and the word of 3000 to 10000 as one (shloshet alafim), so its
// thousands word of the form 4 is empty, while 11000 and on say the count
// and "elef".
TEST(Lint, AWordLeftEmptyOnPurposeIsNoMissingWord) {
  // The thousands group t states t.4 with an empty value, next to t.one and t.* with words, and
  // separate count words 2.c to 10.c.
  const std::string table =
      "[Numbers(Amount)]\nPlural.1=n = 1\nPlural.4=n = 2..10\n0=0\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\n"
      "10=10\n11=11\n12=12\n13=13\n14=14\n15=15\n16=16\n17=17\n18=18\n19=19\n20=20\n30=30\n40=40\n50=50\n60=60\n"
      "70=70\n80=80\n90=90\nh.s=m\nh.1=100\nh.4=100\n"
      "t.s=c\nt.one=1000\n2.c=2000\n3.c=3000\n4.c=4000\n5.c=5000\n6.c=6000\n7.c=7000\n8.c=8000\n9.c=9000\n"
      "10.c=10000\nt.4=\nt.*=1000\nm.s=m\nm.1=1020\nm.4=1020\nm.*=1020\nb.s=m\nb.1=1040\nb.4=1040\n"
      "[Events]\n0=NUMBER(AMOUNT,%n)\n";
  // Lints clean: a key that is present with an empty value counts as a word that was stated.
  EXPECT_EQ(LintText(table), "");
  // Without the key the word is missing.
  EXPECT_EQ(LintText(ReplaceAll(table, "t.4=\n", "")),
            "t.snr:1:1: error: Numbers(Amount) of no language lacks t.4, which NUMBER (line 55) needs to speak "
            "every number from 0 to 2147483647\n");
}

// The engine reads a scenario up to its first NUL byte; lint says where
// that byte stands and what it hides.
struct NulCase {
  // The scenarios are std::string rather than const char*, because they hold NUL bytes that a C
  // string would cut short.
  const char* name;
  std::string scenario;
  // Compared with LintText's result, so the summary line is excluded.
  std::string expected;  // the whole report
};

void PrintTo(const NulCase& c, std::ostream* os) { *os << c.name; }

class LintNulByte : public ::testing::TestWithParam<NulCase> {};

// The scenario goes to disk unchanged, NUL bytes included, through TempFile's binary stream.
TEST_P(LintNulByte, IsReportedWithWhatItHides) { EXPECT_EQ(LintText(GetParam().scenario), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, LintNulByte,
    ::testing::Values(
        NulCase{
            "inside a line, sections after it",
            std::string("[Events]\n0=1\n1=2,", 17) + std::string(1, '\0') + "3\n[Events.1]\n0=4\n[Languages]\n1=One\n",
            "t.snr:3:5: error: a NUL byte: nothing after it is read, which hides 35 bytes on 5 lines, with the "
            "sections [Events.1], [Languages]\n"},
        NulCase{"lines ended by CR LF and lone CRs", std::string("[Events]\r\n0=1\r1=2\r\n") + '\0' + "2=3\r\n",
                "t.snr:4:1: error: a NUL byte: nothing after it is read, which hides 5 bytes on 1 line\n"},
        NulCase{"more sections than are named",
                std::string("[Events]\n0=1\n") + '\0' + "\n[A]\n[B]\n[C]\n[D]\n[E]\n[F]\n[G]\n",
                "t.snr:3:1: error: a NUL byte: nothing after it is read, which hides 29 bytes on 8 lines, with the "
                "sections [A], [B], [C], [D], [E] and 2 more\n"},
        NulCase{"only NUL bytes and blanks after it", std::string("[Events]\n0=1\n") + std::string(3, '\0') + "\n \n",
                "t.snr:3:1: warning: a NUL byte: nothing after it is read; only NUL bytes and blanks follow\n"}));

// 50 000 languages, each with its own events section: lint's work per
// language does not grow with the number of languages (it did: every
// section was matched against every language, some 280 s here). The
// time-out only catches that; speed is measured in bench/.
TEST(Lint, ManyLanguagesFinish) {
  // Big enough that work growing with languages times sections would blow the time-out below.
  constexpr int kLanguages = 50000;
  std::string text = "[Languages]\n";
  // Runs to kLanguages + 1, so language L50001 has no section of its own and earns the one "has no
  // tables" warning.
  for (int i = 1; i <= kLanguages + 1; ++i) text += std::to_string(i) + "=L" + std::to_string(i) + "\n";
  // Even languages name their section by number and odd ones by name, so both ways of matching a
  // section to a language are exercised at scale.
  for (int i = 1; i <= kLanguages; ++i) {
    // Every other language's section is named by the language's name.
    text += "[Events." + (i % 2 == 0 ? std::to_string(i) : "L" + std::to_string(i)) +
            "]\n0=" + std::to_string(i % 50 + 1) + "\n";
  }
  // A suffix matching no language: the second warning.
  text += "[Events.X1]\n0=1\n";
  const TempFile file("many.snr", text);
  // Runs on another thread so the test can stop waiting after a bound instead of hanging the whole
  // suite.
  auto lint = std::async(std::launch::async, [&file] { return Scn({"lint", file.Path()}); });
  // A future that is not ready within 120 s fails the test.
  ASSERT_EQ(lint.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "lint did not finish";
  const RunResult result = lint.get();
  // Two warnings and no errors still exit clean.
  EXPECT_EQ(result.code, kExitClean) << result.err;
  EXPECT_EQ(ReplaceAll(result.out, file.Path(), "many.snr"),
            "many.snr:50002:1: warning: language L50001 (50001) has no tables\n"
            "many.snr:150003:1: warning: section [Events.X1] is read by no language: its suffix names no language "
            "of [Languages]\n"
            "many.snr: checked 50001 languages, 50000 events, 50 prompts: no errors, 2 warnings\n");
}

// A plural condition longer than the engine reads is an error placed at the
// byte that passes the bound; the tools finish at once, even on a 31 MB
// chain of "or" (its relations are never read).
TEST(Lint, APluralConditionOverItsBoundIsAnError) {
  // Both lengths pass the 4096-byte bound: 400 relations give 5 + 400 × 13 = 5205 bytes. The
  // second length is there to show that lint finishes at once on a very long line.
  for (const std::size_t relations : {std::size_t{400}, std::size_t{2400000}}) {
    std::string rule = "n = 2";
    // Each " or n = 99999" is 13 bytes, so this reserves the whole rule once instead of growing it
    // 2.4 million times.
    rule.reserve(relations * 13 + 5);
    for (std::size_t i = 0; i < relations; ++i) rule += " or n = 99999";
    // The leading blank and " = " put the condition's first byte at column 13 of " Plural.1 =
    // ...". The first byte past 4096 is therefore at column 13 + 4096 = 4109, the column expected
    // for both lengths.
    EXPECT_EQ(LintText("[Numbers(Amount)]\n1=1\n Plural.1 = " + rule + "\n"),
              "t.snr:3:4109: error: plural rule Plural.1: the condition is longer than 4096 bytes; the condition "
              "takes no count\n")
        << relations;
  }
}

TEST(Lint, JsonReport) {
  // "2-" at column 5 is left unreadable, giving one error.
  const TempFile file("j.snr", "[Events]\n0=1 2-\n");
  const RunResult result = Scn({"lint", file.Path(), "--json"});
  EXPECT_EQ(result.code, kExitFindings);
  // The path is replaced in its JSON-escaped form, as JsonString writes it. The message's quotes
  // are escaped as \" inside the JSON string.
  EXPECT_EQ(ReplaceAll(result.out, JsonString(file.Path()), "\"j.snr\""),
            "[\n  {\"file\": \"j.snr\", \"line\": 2, \"column\": 5, \"severity\": \"error\", \"message\": "
            "\"phrase stops being readable here; composition drops \\\"2-\\\"\"}\n]\n");
}

TEST(Lint, WarningsAloneExitClean) {
  // The repeated key 0 is only a warning, so the exit code stays 0.
  const TempFile file("w.snr", "[Events]\n0=1\n0=2\n");
  EXPECT_EQ(Scn({"lint", file.Path()}).code, kExitClean);
}

TEST(Lint, CatalogueGapsBothWays) {
  const TempFile catalogue("c.tsv", "# words\n$0001\tone\n$00ff\tunused\n");
  const std::string report =
      ReplaceAll(LintText("[Events]\nBase=0\n0=1,2\n", {"--catalogue", catalogue.Path()}), catalogue.Path(), "c.tsv");
  EXPECT_EQ(report,
            "t.snr:3:5: error: prompt $0002 is not in the catalogue c.tsv\n"
            "c.tsv:3:1: warning: catalogue entry $00ff is never produced by t.snr\n");
}

// Catalogues written on Windows often start with a byte-order mark.
TEST(Lint, CatalogueWithAByteOrderMark) {
  const TempFile catalogue("bom.tsv", "\xEF\xBB\xBF$0001\tone\n");
  // If the three marker bytes were taken as part of the first key, $0001 would be missing and the
  // report would not be empty.
  EXPECT_EQ(LintText("[Events]\n0=1\n", {"--catalogue", catalogue.Path()}), "");
}

TEST(Lint, MissingFileIsAFailureNotAReport) {
  // A scenario that cannot be read is a failure of the run: exit code 1, an empty standard output,
  // and the file named on standard error.
  const RunResult result = Scn({"lint", kTestData + "no-such-file.snr"});
  EXPECT_EQ(result.code, kExitFindings);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("no-such-file"), std::string::npos);
}

// A scenario named without its extension is read with ".snr", as the
// plug-in and kestrova-host read it, and every message names the file
// tried.
TEST(Command, AScenarioNameWithoutExtensionGetsSnr) {
  // The ".snr" is added before the file is looked for, so the message names no-such-file.snr, the
  // path actually tried.
  const RunResult missing = Scn({"lint", kTestData + "no-such-file"});
  EXPECT_EQ(missing.code, kExitFindings);
  EXPECT_EQ(missing.err, "kestrova-scn: no scenario file " + kTestData + "no-such-file.snr\n");
  // "broken" resolves to broken.snr and gives exactly the report of the full name.
  const RunResult found = Scn({"lint", kTestData + "broken", "--catalogue", kTestData + "broken-prompts.tsv"});
  EXPECT_EQ(found.code, kExitFindings);
  EXPECT_EQ(ReplaceAll(found.out, kTestData, ""), ReadText(kTestData + "broken.lint"));
}

// ------------------------------------------------------------------ table

// Snapshots of the demo's grammar: a change in any number, currency or
// duration rule of the engine or the demo shows up here. After a deliberate
// change, regenerate with kestrova-scn table (and --markdown, and manifest)
// on the demo with --catalogue examples/prompts.tsv and review the diff.
struct SnapshotCase {
  // One snapshot: a name, the tool with its options, and the checked-in output file under
  // testdata.
  const char* name;
  // The command first; the demo path is inserted after it and the catalogue appended, by the test
  // body.
  std::vector<std::string> args;
  const char* expectedFile;
};

void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

// Every event of the demo with the parameters its comments suggest.
std::vector<std::string> TraceArgs(const std::string& language) {
  // "0-" asks for every event from 0, so each snapshot covers the whole Events table of the
  // language.
  std::vector<std::string> args{"trace", "--lang", language, "--idents", "0-"};
  // Values in the formats the demo's macros read: a decimal with a point, a negative, dd.mm.yyyy
  // dates, hh:mm times and a count of seconds.
  for (const char* parameter : {"Name=Ann", "Amount=21.05", "Balance=-1234.50", "BalanceUsd=13.70", "Stamp=45292.5",
                                "Date=17.04.2024", "Time=10:30", "Seconds=3661", "Phone=+74951234567", "Order=2000005",
                                "DueDate=15.01.2026", "DueTime=17:00", "Savings=-12.30", "Rate=3.25"}) {
    args.insert(args.end(), {"--param", parameter});
  }
  return args;
}

class Snapshots : public ::testing::TestWithParam<SnapshotCase> {};

TEST_P(Snapshots, MatchTheCheckedInFile) {
  std::vector<std::string> args = GetParam().args;
  // Index 1 puts the file right after the command, where the other tests place it.
  args.insert(args.begin() + 1, kDemo);
  args.insert(args.end(), {"--catalogue", kDemoCatalogue});
  const RunResult result = Scn(args);
  EXPECT_EQ(result.code, kExitClean) << result.err;
  // Byte-for-byte equality: any change in wording, order or a prompt identifier needs a new
  // snapshot.
  EXPECT_EQ(result.out, ReadText(kTestData + GetParam().expectedFile));
}

INSTANTIATE_TEST_SUITE_P(Demo, Snapshots,
                         ::testing::Values(SnapshotCase{"table text", {"table"}, "demo-table.txt"},
                                           SnapshotCase{"table markdown", {"table", "--markdown"}, "demo-table.md"},
                                           SnapshotCase{"manifest", {"manifest"}, "demo-manifest.txt"},
                                           SnapshotCase{"trace English", TraceArgs("1"), "demo-trace-en.txt"},
                                           SnapshotCase{"trace Russian", TraceArgs("2"), "demo-trace-ru.txt"},
                                           SnapshotCase{"trace keyed section",
                                                        {"trace", "--lang", "2", "--section", "Greetings", "--param",
                                                         "DayPart=Night", "--idents", "0"},
                                                        "demo-trace-greetings.txt"}));

TEST(Table, ValuesAndIdentifiersWithoutCatalogue) {
  // Base=16 applies only to its own Numbers(Amount).1; the TimeUnits(Gen) table states no Base of
  // its own.
  const TempFile file("v.snr",
                      "[Languages]\n1=Test\n[Numbers(Amount).1]\nBase=16\n1=1\n1.f=2\n2=3\n"
                      "[TimeUnits(Gen).1]\nSecond.1=9\n");
  const RunResult result = Scn({"table", file.Path(), "--values", "1,2,7"});
  EXPECT_EQ(result.code, kExitClean);
  // The expected cells follow from the bases. Under Base=16, 1 gives 17 = $0011, and the f form
  // takes 1.f=2 as $0012. 2 has no f key and falls back to 2=3 as $0013. DURATION joins that
  // number with Second.1=9 as $0009, which is not offset. For 2 no Second word exists, hence the
  // trailing comma, and 7 has no word at all: "-" for NUMBER and "," for DURATION.
  EXPECT_EQ(result.out,
            "== Test (1): NUMBER(Amount)\n1\t$0011\n2\t$0013\n7\t-\n\n"
            "== Test (1): NUMBER(Amount,f)\n1\t$0012\n2\t$0013\n7\t-\n\n"
            "== Test (1): DURATION(Gen)\n1\t$0011,$0009\n2\t$0013,\n7\t,\n\n");
}

// A language that states its plural rule: each form with its condition and
// the counts that take it, before the columns, which take those forms (a
// zero amount without any zero phrase says nothing).
TEST(Table, ShowsTheRuleOfALanguageThatStatesOne) {
  const TempFile file("r.snr",
                      "[Languages]\n1=Test\n[Numbers(Amount).1]\nPlural.1=i = 0,1\n"
                      "Plural.4=n % 100 = 2..4 @integer 2\n0=0\n1=1\n2=2\n5=5\n[Currency.1]\n"
                      "X.mod.1=7\nX.mod.4=8\nX.mod.*=9\n");
  // Only the three values asked for make the columns; the plural-forms block lists its own sample
  // of counts.
  const RunResult text = Scn({"table", file.Path(), "--values", "0,2,5"});
  EXPECT_EQ(text.code, kExitClean);
  // The * line lists the counts the sample holds that no stated form takes: the runs up to 130 and
  // a few large powers. 0 has a number word, but CURRENCY speaks "-", since neither X.empty nor
  // empty is stated.
  EXPECT_EQ(text.out,
            "== Test (1): plural forms\n"
            "1\ti = 0,1\t0-1\n"
            "4\tn % 100 = 2..4 @integer 2\t2-4, 102-104\n"
            "*\tevery other count\t5-101, 105-130, 1000-1001, 10000, 100000, 1000000, 2000000, 1000000000\n\n"
            "== Test (1): NUMBER(Amount)\n0\t$0000\n2\t$0002\n5\t$0005\n\n"
            "== Test (1): CURRENCY(AMOUNT,X)\n0\t-\n2\t$0002,$0008\n5\t$0005,$0009\n\n");
  const RunResult markdown = Scn({"table", file.Path(), "--markdown", "--values", "5"});
  // Compares only the markdown before the value table's "| value |" header: the plural-form table
  // with its three rows.
  EXPECT_EQ(markdown.out.substr(0, markdown.out.find("| value |")),
            "## Test (1)\n\n| plural form | rule | counts |\n|---|---|---|\n| 1 | i = 0,1 | 0-1 |\n"
            "| 4 | n % 100 = 2..4 @integer 2 | 2-4, 102-104 |\n"
            "| * | every other count | 5-101, 105-130, 1000-1001, 10000, 100000, 1000000, 2000000, 1000000000 |\n\n");
}

// A small language whose numbers are rules (the lakh of Hindi in miniature:
// 100000 is a group of its own) and whose currency words are keys.
const char* const kRulesFixture =
    "[Languages]\n1=Test\n"
    "[Numbers(Amount).1]\nBase=$0100\nRules=spellout-cardinal\nPlural.1=i = 1 and v = 0\n"
    "%spellout-cardinal:\n0: 0;\n1: 1;\n2: 2;\n"
    "100: << 10[ >>];\n"
    "100000: << 11[ >>];\n"
    "-x: 12 >>;\n"
    "[Currency.1]\nBase=$0100\nX.empty=0,20\nX.mod.1=20\nX.mod.*=20\nX.div.1=21\nX.div.*=21\n"
    "[Events.1]\n0=NUMBER(AMOUNT,%n)\n1=CURRENCY(AMOUNT,X,%n)\n";
// One entry for each prompt the fixture can produce, so lint with this catalogue reports nothing.
const char* const kRulesCatalogue =
    "$0100\tzero\n$0101\tone\n$0102\ttwo\n$010A\thundred\n$010B\tlakh\n$010C\tminus\n$0114\tcoin\n"
    "$0115\tcent\n";

// trace names the rule set and the rule behind each prompt that rules
// spoke, and the key behind the others.
TEST(Trace, NamesTheRuleBehindEachPrompt) {
  const TempFile file("r.snr", kRulesFixture);
  const TempFile catalogue("r.tsv", kRulesCatalogue);
  // 200001 is 2 × 100000 + 1. The 100000 rule speaks 2 through "<<", then its own word, then 1
  // through ">>".
  const RunResult result = Scn(
      {"trace", file.Path(), "--lang", "1", "--idents", "0,1", "--param", "n=200001", "--catalogue", catalogue.Path()});
  EXPECT_EQ(result.code, kExitClean) << result.err;
  // Each prompt line names its table, the rule set and the rule's base value. The currency word
  // names the key and the plural form: 200001 is not 1, so the rule gives *.
  EXPECT_EQ(result.out,
            "# Events in Test (1)\n"
            "0: $0102,$010B,$0101\n"
            "  $0102\ttwo\t[Numbers(Amount).1] %spellout-cardinal 2: < NUMBER(AMOUNT,200001)\n"
            "  $010B\tlakh\t[Numbers(Amount).1] %spellout-cardinal 100000: < NUMBER(AMOUNT,200001)\n"
            "  $0101\tone\t[Numbers(Amount).1] %spellout-cardinal 1: < NUMBER(AMOUNT,200001)\n"
            "1: $0102,$010B,$0101,$0114\n"
            "  $0102\ttwo\t[Numbers(Amount).1] %spellout-cardinal 2: < CURRENCY(AMOUNT,X,200001)\n"
            "  $010B\tlakh\t[Numbers(Amount).1] %spellout-cardinal 100000: < CURRENCY(AMOUNT,X,200001)\n"
            "  $0101\tone\t[Numbers(Amount).1] %spellout-cardinal 1: < CURRENCY(AMOUNT,X,200001)\n"
            "  $0114\tcoin\t[Currency.1] X.mod.*, plural form * of 200001 < CURRENCY(AMOUNT,X,200001)\n");
}

// table adds, for a cell that rules spoke, which rule spoke each prompt;
// cells of key tables stay as they were.
TEST(Table, NamesTheRuleBehindEachPromptOfARulesCategory) {
  const TempFile file("r.snr", kRulesFixture);
  const TempFile catalogue("r.tsv", kRulesCatalogue);
  // -2 is spoken by the "-x" rule in NUMBER, but without the minus word in CURRENCY.
  const RunResult text = Scn({"table", file.Path(), "--values", "1,200,-2", "--catalogue", catalogue.Path()});
  EXPECT_EQ(text.code, kExitClean) << text.err;
  // Cells of a rules category carry a third column: the words, then each prompt's rule joined by "
  // | ".
  EXPECT_EQ(text.out,
            "== Test (1): plural forms\n1\ti = 1 and v = 0\t1\n"
            "*\tevery other count\t0, 2-130, 1000-1001, 10000, 100000, 1000000, 2000000, 1000000000\n\n"
            "== Test (1): NUMBER(Amount)\n"
            "1\tone\tone %spellout-cardinal 1:\n"
            "200\ttwo hundred\ttwo %spellout-cardinal 2: | hundred %spellout-cardinal 100:\n"
            "-2\tminus two\tminus %spellout-cardinal -x: | two %spellout-cardinal 2:\n\n"
            "== Test (1): CURRENCY(AMOUNT,X)\n"
            "1\tone coin\tone %spellout-cardinal 1:\n"
            "200\ttwo hundred coin\ttwo %spellout-cardinal 2: | hundred %spellout-cardinal 100:\n"
            "-2\ttwo coin\ttwo %spellout-cardinal 2:\n\n");
  const RunResult markdown = Scn({"table", file.Path(), "--markdown", "--values", "200"});
  // Without a catalogue the markdown cell shows the identifiers. The line break and the rule
  // column share one cell, split by <br>, and the bar between rules is escaped.
  EXPECT_NE(markdown.out.find("| 200 | $0102,$010A<br>$0102 %spellout-cardinal 2: \\| $010A %spellout-cardinal 100: |"),
            std::string::npos)
      << markdown.out;
  // A key table's cells carry no third column.
  const TempFile keys("k.snr", "[Languages]\n1=Test\n[Numbers(Amount).1]\n1=1\n");
  // A category of keys, not rules, gets only the two columns.
  EXPECT_EQ(Scn({"table", keys.Path(), "--values", "1"}).out, "== Test (1): NUMBER(Amount)\n1\t$0001\n\n");
}

// The words of rules are prompts the scenario produces: the manifest lists
// them, lint neither calls their catalogue lines unused nor lets a missing
// one pass.
TEST(Manifest, ListsThePromptsOfRules) {
  const TempFile file("r.snr", kRulesFixture);
  // The number after each prompt is how many events can speak it. The numbers' rule words belong
  // to both events; $0114 and $0115 come only from CURRENCY.
  const RunResult manifest = Scn({"manifest", file.Path()});
  EXPECT_EQ(manifest.out,
            "# Test (1): 8 prompts, 2 events\n$0100\t2\n$0101\t2\n$0102\t2\n$010A\t2\n$010B\t2\n$010C\t2\n"
            "$0114\t1\n$0115\t1\n\n");
  const TempFile catalogue("r.tsv", kRulesCatalogue);
  // Every rule word is in the catalogue, so none is called unused.
  EXPECT_EQ(LintText(kRulesFixture, {"--catalogue", catalogue.Path()}), "");
  // The same catalogue without $010B, the lakh word, which lint must then name as missing.
  const TempFile lacking("l.tsv",
                         "$0100\tzero\n$0101\tone\n$0102\ttwo\n$010A\thundred\n$010C\tminus\n$0114\tcoin\n"
                         "$0115\tcent\n");
  EXPECT_NE(LintText(kRulesFixture, {"--catalogue", lacking.Path()}).find("prompt $010B is not in the catalogue"),
            std::string::npos);
}

// Numbers that only DATE asks a category for are shown for that category;
// a category that NUMBER also uses, or that nothing uses, shows every value.
TEST(Table, CategoriesOnlyDateUsesShowTheValuesDateAsksFor) {
  // Ord is used only by DATE's DD. Card is used by DATE's HH and by NUMBER, and Spare by nothing.
  const TempFile file("d.snr",
                      "[Languages]\n1=Test\n[Numbers(Amount).1]\n1=1\n2=2\n[Numbers(Ord).1]\n1=11\n2=12\n"
                      "[Numbers(Card).1]\n1=21\n[Numbers(Spare).1]\n1=31\n[TimeUnits.1]\nMonth.1=40\n"
                      "[Events.1]\n0=DATE(ORD,DD,%d),DATE(CARD,HH,%d)\n1=NUMBER(CARD,%n)\n");
  // For Ord only 1 of these values lies in 1 to 31, so 0, 40 and -5 are left out of its column.
  const RunResult result = Scn({"table", file.Path(), "--values", "0,1,40,-5"});
  EXPECT_EQ(result.code, kExitClean) << result.err;
  // Ord's 1=11 shows as $000B. The header of that table says why its rows are fewer. DURATION
  // still shows "-" for -5 but "," for 0 and 40.
  EXPECT_EQ(result.out,
            "== Test (1): NUMBER(Amount)\n0\t-\n1\t$0001\n40\t-\n-5\t-\n\n"
            "== Test (1): NUMBER(Ord) (only DATE uses it: 1 to 31)\n1\t$000B\n\n"
            "== Test (1): NUMBER(Card)\n0\t-\n1\t$0015\n40\t-\n-5\t-\n\n"
            "== Test (1): NUMBER(Spare)\n0\t-\n1\t$001F\n40\t-\n-5\t-\n\n"
            "== Test (1): DURATION\n0\t,\n1\t$0001,\n40\t,\n-5\t-\n\n");

  // In markdown a shared table keeps every row; a value DATE never asks Ord for is left blank, and
  // a note under the table says why.
  const RunResult markdown = Scn({"table", file.Path(), "--values", "0,1", "--markdown"});
  EXPECT_NE(markdown.out.find("| 0 | - |  | - | - | , |\n| 1 | $0001 | $000B | $0015 | $001F | $0001, |\n\n"
                              "Only DATE uses NUMBER(Ord): blank cells are values it never asks for.\n"),
            std::string::npos)
      << markdown.out;
}

TEST(Table, AcceptsTheNumbersTheMacrosRead) {
  const TempFile file("n.snr", "[Languages]\n1=Test\n[Numbers(Amount).1]\n16=1\n");
  // "$10" is hexadecimal 16 and so gives the same word as 16. A blank before an item is accepted.
  // 1.5 and -5 have no words here and show "-", yet the run exits clean.
  const RunResult result = Scn({"table", file.Path(), "--values", "$10, 16,1.5,-5"});
  EXPECT_EQ(result.code, kExitClean) << result.err;
  EXPECT_EQ(result.out, "== Test (1): NUMBER(Amount)\n$10\t$0001\n16\t$0001\n1.5\t-\n-5\t-\n\n");
}

TEST(Table, MarkdownEscapesBars) {
  const TempFile file("m.snr", "[Languages]\n1=Test\n[Numbers(Amount).1]\n1=1\n");
  // A catalogue entry holding "|", which markdown would otherwise read as a column break.
  const TempFile catalogue("m.tsv", "$0001\tone | uno\n");
  const RunResult result = Scn({"table", file.Path(), "--markdown", "--values", "1", "--catalogue", catalogue.Path()});
  // With a catalogue the cell shows the words, with the bar escaped as \|.
  EXPECT_EQ(result.out, "## Test (1)\n\n| value | NUMBER(Amount) |\n|---|---|\n| 1 | one \\| uno |\n\n");
}

// ------------------------------------------------------------------ manifest

TEST(Manifest, CountsTheEventsThatCanSpeakAPrompt) {
  // Events has Base=256, so its bare numbers 3, 8 and @Bye's 9 become $0103, $0108 and $0109 (256
  // + 3 = 259 = $0103). The value tables state no Base and keep their own numbers.
  const TempFile file("p.snr",
                      "[Languages]\n1=Test\n[Numbers(Amount).1]\n1=1\n2=2\n"
                      "[Currency.1]\nempty=7\nEUR.mod.1=5\nUSD.mod.1=6\n"
                      "[Macro.1]\nBye=9\n"
                      "[Events.1]\nBase=256\n0=3,NUMBER(AMOUNT,4)\n1=CURRENCY(ORD,EUR,%x),@Bye\n"
                      "2=IF(T,8),NOT(10)\n");
  // USD is never asked for and "empty" is never read for ORD, so $0006 and $0007 are listed with 0
  // events.
  const RunResult result = Scn({"manifest", file.Path()});
  // Prompts of value tables keep their table's own offset (0 here); numbers
  // inside NUMBER and NOT are values, not prompts; "empty" is read for the
  // category AMOUNT only.
  EXPECT_EQ(result.out,
            "# Test (1): 8 prompts, 3 events\n"
            "$0001\t2\n$0002\t2\n$0005\t1\n$0006\t0\n$0007\t0\n"
            "$0103\t1\n$0108\t1\n$0109\t1\n\n");
}

// The prompts that number rules say are prompts of their table: the text
// between substitutions and the words of plural parts, with the table's
// offset; a catalogue entry that only rules say is produced.
TEST(Manifest, CountsThePromptsOfNumberRules) {
  // Base=16 offsets every rule word. -x's 3 gives $0013, 0's 1 gives $0011, 1's 2 gives $0012, and
  // the plural part's words 4, 5 and 6 give $0014 to $0016.
  const std::string scenario =
      "[Languages]\n1=Test\n[Numbers(Amount).1]\nBase=16\nCardinal.one=i = 1\n"
      "%main:\n-x: 3 >>;\n0: 1;\n1: 2;\n2: << $(cardinal,one{4}other{5, 6})$;\n"
      "[Events.1]\n0=NUMBER(AMOUNT,%n)\n";
  const TempFile file("r.snr", scenario);
  // Six prompts, each spoken only by the one event.
  EXPECT_EQ(Scn({"manifest", file.Path()}).out,
            "# Test (1): 6 prompts, 1 events\n$0011\t1\n$0012\t1\n$0013\t1\n$0014\t1\n$0015\t1\n$0016\t1\n\n");
  const TempFile catalogue("r.tsv",
                           "# Test (VoiceLanguage=1)\n$0011\tzero\n$0012\tone\n$0013\tminus\n"
                           "$0014\tpiece\n$0015\tpieces\n$0016\tin all\n");
  // The catalogue names the language in a "#" line; every rule word is in it, so the lint is
  // clean.
  EXPECT_EQ(LintText(scenario, {"--catalogue", catalogue.Path()}), "");
}

// ------------------------------------------------------------------ trace

TEST(Trace, ExplainsWhatComposedNothingOrNoPrompt) {
  // 71 ASIS( calls nested around "1", one level deeper than composition goes, so the innermost
  // piece is left out.
  std::string deep = "ASIS(";
  for (int i = 0; i < 70; ++i) deep += "ASIS(";
  deep += "1" + std::string(71, ')');
  // Event 0 combines four cases: a macro giving nothing, a literal T, an empty item, and EMPTY().
  // Event 1 is the deep nesting.
  const TempFile file("x.snr", "[Macro]\nA=@Nope,7\n[Events]\n0=@A,T,,EMPTY()\n1=1," + deep + "\n");
  const RunResult result = Scn({"trace", file.Path(), "--idents", "0-"});
  EXPECT_EQ(result.code, kExitClean) << result.err;
  // A non-prompt item is listed but marked "not a prompt". Notes come after the items of their
  // line, and the open range stops at 2, the first identifier with no line.
  EXPECT_EQ(result.out,
            "# Events in no language\n"
            "0: $0007,T,,T\n"
            "  $0007\tnumber 7 < @A\n"
            "  T\tnot a prompt\n"
            "  (empty item)\tnot a prompt\n"
            "  T\tnot a prompt\n"
            "  note: @Nope is no macro of this language: it gave nothing\n"
            "1: $0001,\n"
            "  $0001\tnumber 1\n"
            "  (empty item)\tnot a prompt\n"
            "  note: nesting passed the depth bound: a piece was left out\n"
            "2: no line\n");
}

// The tools other than lint on the broken fixture: they still run, and show
// its mistakes as what a caller would hear.
TEST(BrokenFixture, TableManifestAndTraceShowItsGaps) {
  // The fixture's mistakes do not stop the other tools; each exits with code 0.
  const std::string broken = kTestData + "broken.snr";
  const RunResult table = Scn({"table", broken, "--values", "40,1000000"});
  EXPECT_EQ(table.code, kExitClean);
  // 40 and 1000000 have no words in English, so callers would hear nothing.
  EXPECT_NE(table.out.find("== English (1): NUMBER(Amount)\n40\t-\n1000000\t-\n"), std::string::npos) << table.out;

  const RunResult manifest = Scn({"manifest", broken});
  EXPECT_EQ(manifest.code, kExitClean);
  // Deutsch has a language line but nothing that produces a prompt.
  EXPECT_NE(manifest.out.find("# Deutsch (2): 0 prompts, 0 events\n"), std::string::npos) << manifest.out;
  // The prompt after the unreadable rest of Events 1 is never produced.
  EXPECT_EQ(manifest.out.find("$15DF"), std::string::npos);

  // With Base $1000, 1502 becomes 4096 + 1502 = 5598 = $15DE, 1506 becomes $15E2 and 1507 becomes
  // $15E3. $15DF, which would be 1503, is the prompt that is never produced.
  const RunResult trace = Scn({"trace", broken, "--lang", "1", "--idents", "1,4,8"});
  EXPECT_EQ(trace.code, kExitClean);
  EXPECT_EQ(trace.out,
            "# Events in English (1)\n"
            "1: $15DE\n"
            "  $15DE\tnumber 1502 + Base $1000\n"
            "4: $15E2,\n"
            "  $15E2\tnumber 1506 + Base $1000\n"
            "  (empty item)\tnot a prompt\n"
            "  note: @Missing is no macro of this language: it gave nothing\n"
            "8: $15E3\n"
            "  $15E3\tnumber 1507 + Base $1000\n");
}

// A request's open range ends at identifier 4999 (and a list holds at most
// 4999 identifiers); trace ends where a request does, and says so when lines
// lie beyond. Only the whole value "0-" is an open range, as in a request.
TEST(Trace, OpenRangeEndsWhereARequestsDoes) {
  std::string events = "[Events]\n";
  for (int i = 0; i <= 5001; ++i) events += std::to_string(i) + "=" + std::to_string(i % 7 + 1) + "\n";
  const TempFile file("range.snr", events);
  const RunResult whole = Scn({"trace", file.Path(), "--idents", "0-"});
  EXPECT_EQ(whole.code, kExitClean) << whole.err;
  // The last two identifiers reached, followed by the note about the lines beyond.
  EXPECT_NE(whole.out.find("\n4998: $0001\n  $0001\tnumber 1\n"
                           "4999: $0002\n  $0002\tnumber 2\n"
                           "# a request's open range 0- ends at identifier 4999: the lines from 5000 on are not "
                           "composed\n"),
            std::string::npos);
  // Identifier 5000 must not be composed.
  EXPECT_EQ(whole.out.find("\n5000: "), std::string::npos);
  // No --idents is a request without VoiceIdents: the open range too.
  EXPECT_EQ(Scn({"trace", file.Path()}).out, whole.out);

  // Where no line lies beyond, there is nothing to say.
  std::string shorter = "[Events]\n";
  // Lines end exactly at 4999, so there are no lines beyond to mention.
  for (int i = 0; i <= 4999; ++i) shorter += std::to_string(i) + "=1\n";
  const TempFile shorterFile("short.snr", shorter);
  const RunResult upTo4999 = Scn({"trace", shorterFile.Path(), "--idents", "0-"});
  EXPECT_NE(upTo4999.out.find("\n4999: $0001\n  $0001\tnumber 1\n"), std::string::npos);
  EXPECT_EQ(upTo4999.out.find("# a request's open range"), std::string::npos);
}

struct IdentListCase {
  // The value given to --idents, as written.
  const char* idents;
  int code;
  // Compared after "# Events in no language\n"; nullptr means only the code and standard error are
  // checked.
  const char* out;  // after the heading line
  const char* err;
};

void PrintTo(const IdentListCase& c, std::ostream* os) { *os << c.idents; }

class TraceIdentLists : public ::testing::TestWithParam<IdentListCase> {};

TEST_P(TraceIdentLists, HoldWhatARequestHolds) {
  const TempFile file("list.snr", "[Events]\n0=1\n1=2\n");
  const RunResult result = Scn({"trace", file.Path(), "--idents", GetParam().idents});
  // The output is shown on failure, to tell a wrong code from a wrong list.
  EXPECT_EQ(result.code, GetParam().code) << result.out;
  EXPECT_EQ(result.err, GetParam().err);
  // A refused list prints nothing on standard output.
  if (result.code != kExitClean) {
    EXPECT_EQ(result.out, "");
  } else if (GetParam().out != nullptr) {
    EXPECT_EQ(result.out, std::string("# Events in no language\n") + GetParam().out);
  }
}

// "3-1" and "   " are read as empty lists, not errors. Only "0-" is an open range, so "3-" and
// "4998-" are refused. "0-4998" is 4999 identifiers and "0-4997,0" is 4998 + 1, both allowed.
// "0-4999" is 5000, and "0-2499,2500-4999" is 2500 + 2500 = 5000, both refused.
INSTANTIATE_TEST_SUITE_P(
    Table, TraceIdentLists,
    ::testing::Values(
        IdentListCase{"0-", kExitClean, "0: $0001\n  $0001\tnumber 1\n1: $0002\n  $0002\tnumber 2\n2: no line\n", ""},
        // One identifier is a range of one; a list composes every item,
        // with or without a line.
        IdentListCase{"1", kExitClean, "1: $0002\n  $0002\tnumber 2\n", ""},
        IdentListCase{"7", kExitClean, "7: no line\n", ""}, IdentListCase{"3-1", kExitClean, "", ""},
        IdentListCase{"   ", kExitClean, "", ""},
        IdentListCase{"1,0-1,5", kExitClean,
                      "1: $0002\n  $0002\tnumber 2\n0: $0001\n  $0001\tnumber 1\n1: $0002\n  $0002\tnumber 2\n"
                      "5: no line\n",
                      ""},
        IdentListCase{"0-4998", kExitClean, nullptr, ""}, IdentListCase{"0-4997,0", kExitClean, nullptr, ""},
        IdentListCase{"3-", kExitFindings, "",
                      "kestrova-scn: Bad Ident list! (\"3-\": identifiers are numbers and ranges a-b, or the "
                      "whole of it 0-)\n"},
        IdentListCase{"4998-", kExitFindings, "",
                      "kestrova-scn: Bad Ident list! (\"4998-\": identifiers are numbers and ranges a-b, or the "
                      "whole of it 0-)\n"},
        IdentListCase{"1,,2", kExitFindings, "",
                      "kestrova-scn: Bad Ident list! (\"1,,2\": identifiers are numbers and ranges a-b, or the "
                      "whole of it 0-)\n"},
        IdentListCase{"-1", kExitFindings, "",
                      "kestrova-scn: Bad Ident list! (\"-1\": identifiers are numbers and ranges a-b, or the "
                      "whole of it 0-)\n"},
        IdentListCase{"0-4999", kExitFindings, "",
                      "kestrova-scn: Too big Ident list! (a request selects at most 4999 identifiers; "
                      "\"0-4999\" selects more)\n"},
        IdentListCase{"0-2499,2500-4999", kExitFindings, "",
                      "kestrova-scn: Too big Ident list! (a request selects at most 4999 identifiers; "
                      "\"0-2499,2500-4999\" selects more)\n"}));

TEST(Trace, RequestErrors) {
  // A language absent from the demo and an unreadable list are findings, with code 1. A non-number
  // for --lang and --wav without --prompts are usage errors, with code 2.
  EXPECT_EQ(Scn({"trace", kDemo, "--lang", "99"}).code, kExitFindings);
  EXPECT_EQ(Scn({"trace", kDemo, "--idents", "x"}).code, kExitFindings);
  EXPECT_EQ(Scn({"trace", kDemo, "--lang", "one"}).code, kExitUsage);
  EXPECT_EQ(Scn({"trace", kDemo, "--wav", "o.wav"}).code, kExitUsage);
}

// ------------------------------------------------------------------ deep nesting

// 100 000 calls nested in one event line (400 KB), a parameter innermost:
// composition reads the arguments afresh at every level and stops at its
// size bound long before the nesting bound; every tool reads the line no
// deeper than composition does, instead of running out of stack, and says
// what composition does.
struct DeepCase {
  const char* name;
  // The command comes first; the deep file is inserted after it by the test body.
  std::vector<std::string> args;  // after the command and the file
  int code;
  // An empty string always matches, so a row with "" checks only the exit code.
  const char* says;  // a line of the output
};

void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }

class DeepNesting : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepNesting, ToolsStopAtTheNestingBound) {
  constexpr int kCalls = 100000;
  std::string phrase = "1,";
  // 100000 × "IF(" is 300000 bytes, and the closing parentheses add another 100000: the 400 KB of
  // the description above.
  for (int i = 0; i < kCalls; ++i) phrase += "IF(";
  phrase += "T,2,%Deep" + std::string(kCalls, ')');
  const TempFile file("deep.snr", "[Events]\n0=" + phrase + "\n");
  // Puts the deep file in second place, after the command, whatever options the row adds.
  std::vector<std::string> args{GetParam().args.front(), file.Path()};
  args.insert(args.end(), GetParam().args.begin() + 1, GetParam().args.end());
  const RunResult result = Scn(args);
  EXPECT_EQ(result.code, GetParam().code) << result.err;
  // The path is shortened to deep.snr, so lint's message can be matched.
  EXPECT_NE(ReplaceAll(result.out, file.Path(), "deep.snr").find(GetParam().says), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, DeepNesting,
    ::testing::Values(
        DeepCase{"lint",
                 {"lint"},
                 kExitFindings,
                 "deep.snr:2:3: error: Events 0 in no language expands past the size bound of 1048576 bytes: "
                 "composing stops there\n"},
        DeepCase{"table", {"table", "--values", "1"}, kExitClean, ""},
        DeepCase{"manifest", {"manifest"}, kExitClean, "$0001\t1\n"},
        DeepCase{"trace",
                 {"trace", "--idents", "0-"},
                 kExitClean,
                 "0: $0001,\n  $0001\tnumber 1\n  (empty item)\tnot a prompt\n"
                 "  note: the composed text passed the size bound: composing stopped\n1: no line\n"}));

// ------------------------------------------------------------------ wav

using testing::TempDir;

// Binary mode, so the WAV bytes reach the file unchanged.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Four bytes, least significant first. 8000 = $1F40 is written as $40, $1F, 0, 0.
std::string Le32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// A WAV file as other programs write them: an extensible "fmt " chunk and a
// "LIST" chunk of odd size (padded) before the data.
std::string UnusualWav(const std::string& samples) {
  // 16 bytes in this line and 24 in the next make a "fmt " chunk of 40 bytes. Its size field below
  // is taken from fmt.size(), so a reader must skip a chunk by its declared size.
  std::string fmt;
  fmt += std::string("\xFE\xFF", 2) + std::string("\x01\x00", 2) + Le32(8000) + Le32(16000) +
         std::string("\x02\x00\x10\x00", 4);
  fmt += std::string("\x16\x00", 2) + std::string("\x10\x00", 2) + Le32(4) + std::string("\x01\x00", 2) +
         std::string(14, '\x00');
  std::string body = "WAVEfmt " + Le32(static_cast<std::uint32_t>(fmt.size())) + fmt;
  // A chunk of 3 bytes followed by one pad byte, which keeps the next chunk at an even offset as
  // RIFF requires. The reader must skip 4 bytes here, not 3.
  body += "LIST" + Le32(3) + "abc" + std::string(1, '\0');
  body += "data" + Le32(static_cast<std::uint32_t>(samples.size())) + samples;
  // The RIFF size counts everything after itself: "WAVE" and every chunk.
  return "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

// A canonical WAV file whose "fmt " chunk declares what it is given.
std::string WavDeclaring(std::uint16_t channels, std::uint32_t rate, std::uint16_t blockAlign, std::uint16_t bits,
                         const std::string& samples) {
  // Two bytes, least significant first, the 16-bit counterpart of Le32.
  const auto le16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  // The byte-rate field is rate × blockAlign in 32-bit arithmetic. For 4000000000 Hz with 256-byte
  // blocks it wraps, so a reader has to judge the rate and the block size on their own.
  const std::string fmt =
      le16(1) + le16(channels) + Le32(rate) + Le32(rate * blockAlign) + le16(blockAlign) + le16(bits);
  const std::string body = "WAVEfmt " + Le32(16) + fmt + "data" + Le32(static_cast<std::uint32_t>(samples.size())) +
                           samples + (samples.size() % 2 != 0 ? std::string(1, '\0') : std::string());
  return "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

TEST(Wav, JoinsTheRecordingsOfAnAnswerInOrder) {
  const TempDir dir;
  // Default-constructed: 8000 Hz, one channel, 16-bit PCM, as the message of the next test shows
  // for tWavFormat{}.
  const tWavFormat mono8k;
  WriteFile(dir.File("$1001.wav"), WavBytes(mono8k, std::string("\x01\x00\x02\x00", 4)));
  // A second recording in the unusual layout must still join with the first, since its format
  // matches.
  WriteFile(dir.File("$1002.wav"), UnusualWav(std::string("\x03\x00", 2)));
  const std::string out = dir.File("answer.wav");
  // The answer may be given with its "VoiceResult=" prefix, and several arguments are joined in
  // order. T and the empty item carry no recording and are skipped.
  const RunResult result = Scn({"wav", "--prompts", dir.Path(), "--out", out, "VoiceResult=$1001,T,,$1002", "$1001"});
  ASSERT_EQ(result.code, kExitClean) << result.err;
  tWavSound joined;
  std::string error;
  ASSERT_TRUE(ReadWav(out, joined, error)) << error;
  EXPECT_EQ(joined.format, mono8k);
  // $1001's two samples, $1002's one, then $1001 again from the second argument: 10 bytes.
  EXPECT_EQ(joined.samples, std::string("\x01\x00\x02\x00\x03\x00\x01\x00\x02\x00", 10));
  // The joined file is written in the canonical layout, whatever layout the sources had.
  EXPECT_EQ(ReadText(out), WavBytes(mono8k, joined.samples));
}

TEST(Wav, ADifferentFormatNamesBothFiles) {
  const TempDir dir;
  tWavFormat stereo;
  stereo.channels = 2;
  WriteFile(dir.File("$0001.wav"), WavBytes(tWavFormat{}, std::string(2, '\0')));
  // Same rate and sample size as $0001, but 2 channels: recordings of one answer must share a
  // format.
  WriteFile(dir.File("$0002.wav"), WavBytes(stereo, std::string(4, '\0')));
  const RunResult result = Scn({"wav", "--prompts", dir.Path(), "--out", dir.File("o.wav"), "$0001,$0002"});
  EXPECT_EQ(result.code, kExitFindings);
  // The message names the file that differs first and the file it was compared with second, each
  // with its format.
  EXPECT_EQ(ReplaceAll(result.err, dir.Path() + "/", ""),
            "kestrova-scn: $0002.wav is 8000 Hz, 2 channels, 16-bit PCM, but $0001.wav is 8000 Hz, 1 channel, "
            "16-bit PCM\n");
  // A refused answer leaves no output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.wav")));
}

struct WavFailure {
  const char* name;
  // The bytes written as $0001.wav. An empty string writes no file, so the "missing" row can test
  // an absent recording.
  std::string bytes;  // of $0001.wav; empty: no such file
  const char* message;
};

void PrintTo(const WavFailure& c, std::ostream* os) { *os << c.name; }

class WavFailures : public ::testing::TestWithParam<WavFailure> {};

TEST_P(WavFailures, AreReportedWithTheFile) {
  const TempDir dir;
  // Writes the recording only when the row has bytes.
  if (!GetParam().bytes.empty()) WriteFile(dir.File("$0001.wav"), GetParam().bytes);
  const RunResult result = Scn({"wav", "--prompts", dir.Path(), "--out", dir.File("o.wav"), "$0001"});
  EXPECT_EQ(result.code, kExitFindings);
  // The directory is cut from the message, leaving the bare file name.
  EXPECT_EQ(ReplaceAll(result.err, dir.Path() + "/", ""), std::string("kestrova-scn: ") + GetParam().message + "\n");
}

// The WavDeclaring rows each break one field. Block alignment 0 for 2 channels of 16 bits is
// checked against the 4 bytes expected, and 1 against the 2 bytes expected. A data chunk of 3
// bytes cannot hold whole 4-byte blocks. In "cut short", the data chunk declares 100 bytes but
// holds 2.
INSTANTIATE_TEST_SUITE_P(
    Table, WavFailures,
    ::testing::Values(
        WavFailure{"missing", "", "no recording $0001.wav for $0001"},
        WavFailure{"not riff", "RIFX0000WAVE", "$0001.wav is not a RIFF WAVE file"},
        WavFailure{"float samples",
                   "RIFF" + Le32(28) + "WAVEfmt " + Le32(16) + std::string("\x03\x00\x01\x00", 4) + Le32(8000) +
                       Le32(32000) + std::string("\x04\x00\x20\x00", 4),
                   "$0001.wav is not integer PCM (format 3)"},
        WavFailure{"cut short", "RIFF" + Le32(40) + "WAVEdata" + Le32(100) + "xy",
                   "$0001.wav is cut short inside its \"data\" chunk"},
        WavFailure{"no format", "RIFF" + Le32(14) + "WAVEdata" + Le32(2) + "xy", "$0001.wav has no \"fmt \" chunk"},
        // 54 bytes whose block of 256 channels of 2048 bits each is 65536
        // bytes, which 16 bits count as 0.
        WavFailure{"256 channels of 2048 bits", WavDeclaring(256, 8000, 0, 2048, std::string(10, '\0')),
                   "$0001.wav declares 256 channels; a recording has 1 to 64"},
        WavFailure{"no channels", WavDeclaring(0, 8000, 0, 16, "xy"),
                   "$0001.wav declares 0 channels; a recording has 1 to 64"},
        WavFailure{"2048-bit samples", WavDeclaring(1, 8000, 256, 2048, "xy"),
                   "$0001.wav declares 2048-bit samples; recordings of 8, 16, 24 or 32 bits are read"},
        WavFailure{"12-bit samples", WavDeclaring(1, 8000, 2, 12, "xy"),
                   "$0001.wav declares 12-bit samples; recordings of 8, 16, 24 or 32 bits are read"},
        WavFailure{"block align 0", WavDeclaring(2, 8000, 0, 16, "xyzw"),
                   "$0001.wav declares blocks of 0 bytes, but a block of 2 channels of 16-bit samples is 4"},
        WavFailure{"block align too small", WavDeclaring(1, 8000, 1, 16, "xy"),
                   "$0001.wav declares blocks of 1 byte, but a block of 1 channel of 16-bit samples is 2"},
        WavFailure{"no sample rate", WavDeclaring(1, 0, 2, 16, "xy"), "$0001.wav declares a sample rate of 0 Hz"},
        WavFailure{"bytes a second past 32 bits", WavDeclaring(64, 4000000000U, 256, 32, std::string(256, '\0')),
                   "$0001.wav declares 4000000000 Hz of 256-byte blocks: more bytes a second than a WAV header "
                   "holds"},
        WavFailure{"part of a block", WavDeclaring(2, 8000, 4, 16, "xyz"),
                   "$0001.wav has a \"data\" chunk of 3 bytes, not a whole number of 4-byte blocks"}));

// Only a regular file of at most kMaxRecordingBytes is read: a pipe is not
// waited on, a device not read until memory runs out.
enum class Source { kFifo, kLinkToZero, kDirectory, kTooLarge };

struct WavSourceCase {
  // The row's name, which PrintTo shows on failure.
  const char* name;
  // Which kind of file the test sets up in place of $0001.wav.
  Source source;
  // The expected message, without the "kestrova-scn: " prefix.
  const char* message;
};

void PrintTo(const WavSourceCase& c, std::ostream* os) { *os << c.name; }

class WavSources : public ::testing::TestWithParam<WavSourceCase> {};

TEST_P(WavSources, AreRefusedWithoutBeingRead) {
  const TempDir dir;
  const std::string recording = dir.File("$0001.wav");
  std::error_code ec;
  switch (GetParam().source) {
    case Source::kFifo:
      // Systems without named pipes skip the row instead of failing it.
      if (!os::CreateFifo(recording)) GTEST_SKIP() << "no named pipes here";
      break;
    case Source::kLinkToZero:
      std::filesystem::create_symlink("/dev/zero", recording, ec);
      // The row is skipped when the link cannot be made or /dev/zero does not exist.
      if (ec || !std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero to link to";
      break;
    case Source::kDirectory:
      // A directory with the recording's name.
      std::filesystem::create_directory(recording);
      break;
    case Source::kTooLarge:
      // A valid small recording, extended with zero bytes to one byte past the bound. The header
      // still looks valid, so only the size can refuse it.
      WriteFile(recording, WavBytes(tWavFormat{}, "xy"));
      std::filesystem::resize_file(recording, kMaxRecordingBytes + 1);
      break;
  }
  // Refusal must come from the kind and size of the file, before its contents: reading the pipe
  // would block and reading /dev/zero would never end.
  const RunResult result = Scn({"wav", "--prompts", dir.Path(), "--out", dir.File("o.wav"), "$0001"});
  EXPECT_EQ(result.code, kExitFindings);
  EXPECT_EQ(ReplaceAll(result.err, dir.Path() + "/", ""), std::string("kestrova-scn: ") + GetParam().message + "\n");
  // Nothing is written when a source is refused.
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WavSources,
    ::testing::Values(
        WavSourceCase{"named pipe", Source::kFifo,
                      "$0001.wav is not a regular file (a pipe, a device or a directory): it is not read"},
        WavSourceCase{"link to /dev/zero", Source::kLinkToZero,
                      "$0001.wav is not a regular file (a pipe, a device or a directory): it is not read"},
        WavSourceCase{"directory", Source::kDirectory,
                      "$0001.wav is not a regular file (a pipe, a device or a directory): it is not read"},
        WavSourceCase{"a byte over the bound", Source::kTooLarge,
                      "$0001.wav is larger than 64 MiB, the most a recording may be: it is not read"}));

TEST(Wav, TraceWritesTheAnswerOfARequest) {
  const TempDir dir;
  // IF(F,3) gives nothing, so the answer is 1 followed by @Bye's 2.
  const TempFile file("r.snr", "[Macro]\nBye=2\n[Events]\n0=1,IF(F,3),@Bye\n");
  WriteFile(dir.File("$0001.wav"), WavBytes(tWavFormat{}, std::string("\x01\x00", 2)));
  WriteFile(dir.File("$0002.wav"), WavBytes(tWavFormat{}, std::string("\x02\x00", 2)));
  const std::string out = dir.File("answer.wav");
  // Without --idents the whole range is composed, and the answer's recordings are joined into the
  // WAV file.
  const RunResult result = Scn({"trace", file.Path(), "--wav", out, "--prompts", dir.Path()});
  ASSERT_EQ(result.code, kExitClean) << result.err;
  // $0001's sample, then $0002's.
  EXPECT_EQ(ReadText(out), WavBytes(tWavFormat{}, std::string("\x01\x00\x02\x00", 4)));
}

TEST(Wav, NothingToPlayIsAFailure) {
  const TempDir dir;
  // An empty answer gives nothing to play: a finding, with code 1. A missing --prompts is a usage
  // error, with code 2.
  EXPECT_EQ(Scn({"wav", "--prompts", dir.Path(), "--out", dir.File("o.wav"), "VoiceResult="}).code, kExitFindings);
  EXPECT_EQ(Scn({"wav", "--out", dir.File("o.wav"), "$0001"}).code, kExitUsage);
}

// ------------------------------------------------------------------ command line

struct HelpCase {
  // The whole command line; help may come anywhere in it.
  std::vector<std::string> args;
  // Matched against the start of standard output.
  const char* usage;  // how the text printed begins
};

void PrintTo(const HelpCase& c, std::ostream* os) {
  // Names a failing row by its arguments, each followed by a blank.
  for (const std::string& arg : c.args) *os << arg << ' ';
}

class Help : public ::testing::TestWithParam<HelpCase> {};

// Help goes to standard output with exit code 0, for the program and for
// every command, whatever else the line holds.
TEST_P(Help, GoesToStandardOutput) {
  const RunResult result = Scn(GetParam().args);
  EXPECT_EQ(result.code, kExitClean);
  // rfind at position 0 checks that the output starts with the usage text.
  EXPECT_EQ(result.out.rfind(GetParam().usage, 0), 0u) << result.out;
  // Every help text lists its own -h, --help option.
  EXPECT_NE(result.out.find("-h, --help"), std::string::npos);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Help,
    ::testing::Values(HelpCase{{"--help"}, "Usage: kestrova-scn COMMAND [options]\n"},
                      HelpCase{{"-h"}, "Usage: kestrova-scn COMMAND [options]\n"},
                      HelpCase{{"help"}, "Usage: kestrova-scn COMMAND [options]\n"},
                      HelpCase{{"help", "wav"}, "Usage: kestrova-scn wav --prompts DIR"},
                      HelpCase{{"lint", "--help"}, "Usage: kestrova-scn lint FILE [--json]"},
                      HelpCase{{"lint", "-h"}, "Usage: kestrova-scn lint FILE [--json]"},
                      HelpCase{{"lint", "--bogus", "--help"}, "Usage: kestrova-scn lint FILE [--json]"},
                      HelpCase{{"table", "--help"}, "Usage: kestrova-scn table FILE"},
                      HelpCase{{"manifest", "-h"}, "Usage: kestrova-scn manifest FILE"},
                      HelpCase{{"trace", "--lang", "1", "--help"}, "Usage: kestrova-scn trace FILE"},
                      HelpCase{{"wav", "--help"}, "Usage: kestrova-scn wav --prompts DIR"}));

TEST(Command, Version) {
  // --version is answered both alone and after a command.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"lint", "--version"}}) {
    const RunResult result = Scn(args);
    EXPECT_EQ(result.code, kExitClean);
    // String-literal concatenation: KESTROVA_VERSION has to be a string literal.
    EXPECT_EQ(result.out, "kestrova-scn " KESTROVA_VERSION "\n");
  }
}

struct UsageCase {
  // The whole command line; an empty vector means no arguments.
  std::vector<std::string> args;
  const char* message;  // after "kestrova-scn: "
  // Chooses the hint: "Try 'kestrova-scn --help'." or "Try 'kestrova-scn lint --help'.", for
  // example.
  const char* command;  // whose help the hint names ("" for the program's)
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.message; }

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

// A usage error is one line and a hint to the help of the command, on
// standard error, exit code 2.
TEST_P(UsageErrors, AreOneLineAndAHint) {
  // A usage error is checked as the whole of standard error.
  const RunResult result = Scn(GetParam().args);
  EXPECT_EQ(result.code, kExitUsage);
  // Nothing goes to standard output.
  EXPECT_EQ(result.out, "");
  const std::string command = GetParam().command;
  EXPECT_EQ(result.err, std::string("kestrova-scn: ") + GetParam().message + "\nTry 'kestrova-scn " +
                            (command.empty() ? "" : command + " ") + "--help'.\n");
}

// Includes an option placed after "--", the wrong "--json=yes" form, options valid only for other
// commands, and --values lists with a non-number or an empty item.
INSTANTIATE_TEST_SUITE_P(
    Table, UsageErrors,
    ::testing::Values(
        UsageCase{{}, "no command given", ""}, UsageCase{{"frobnicate"}, "no command is named frobnicate", ""},
        UsageCase{{"--lint"}, "a command comes first, not the option --lint", ""},
        UsageCase{{"help", "frobnicate"}, "no command is named frobnicate", ""},
        UsageCase{{"lint"}, "lint needs one scenario FILE", "lint"},
        UsageCase{{"lint", kDemo, kDemo}, "lint needs one scenario FILE", "lint"},
        UsageCase{{"lint", kDemo, "--", "--json"},
                  "option --json comes after \"--\", which ends the options: give it before \"--\"",
                  "lint"},
        UsageCase{{"table", "--", kDemo, "--values", "1"},
                  "option --values comes after \"--\", which ends the options: give it before \"--\"",
                  "table"},
        UsageCase{{"lint", kDemo, "--catalogue"}, "--catalogue needs a value", "lint"},
        UsageCase{{"lint", kDemo, "--bogus"}, "unknown option --bogus", "lint"},
        UsageCase{{"lint", kDemo, "-x"}, "unknown option -x", "lint"},
        UsageCase{{"lint", kDemo, "--json=yes"}, "--json takes no value", "lint"},
        UsageCase{{"lint", kDemo, "--markdown"}, "unknown option --markdown", "lint"},
        UsageCase{{"manifest", kDemo, "--values", "1"}, "unknown option --values", "manifest"},
        UsageCase{{"table", kDemo, "--values", "1,x,3"}, "--values: 'x' is not a number", "table"},
        UsageCase{{"table", kDemo, "--values", ""}, "--values needs at least one number", "table"},
        UsageCase{{"table", kDemo, "--values="}, "--values needs at least one number", "table"},
        UsageCase{{"table", kDemo, "--values", "1,,3"}, "--values has an empty item in '1,,3'", "table"},
        UsageCase{{"trace", kDemo, "--lang", "one"}, "--lang needs a language number, not 'one'", "trace"},
        UsageCase{{"trace", kDemo, "--wav", "o.wav"}, "--wav needs --prompts DIR", "trace"},
        UsageCase{{"trace", kDemo, "--param", "NoEq"}, "--param needs NAME=VALUE with a name, not 'NoEq'", "trace"},
        UsageCase{{"trace", kDemo, "--param", " =5"}, "--param needs NAME=VALUE with a name, not ' =5'", "trace"},
        UsageCase{{"wav", "--out", "o.wav", "$0001"}, "wav needs --prompts DIR and --out FILE", "wav"}));

// Options take their values after "=" as well as after a blank; "--" ends
// the options.
TEST(Command, OptionValuesInBothForms) {
  // Options with their values after blanks.
  const RunResult spaced = Scn({"trace", kDemo, "--lang", "2", "--idents", "1", "--param", "Amount=21.05"});
  // The same options written with "=", and the scenario placed after "--". A --param value keeps
  // its own "=", since only the first "=" separates option from value.
  const RunResult joined = Scn({"trace", "--lang=2", "--idents=1", "--param=Amount=21.05", "--", kDemo});
  EXPECT_EQ(spaced.code, kExitClean) << spaced.err;
  // 1 in Russian starts with $35DE, a prompt under that language's own Base.
  EXPECT_NE(spaced.out.find("# Events in Russian (2)\n1: $35DE,"), std::string::npos) << spaced.out;
  // Both spellings must give identical output.
  EXPECT_EQ(joined.out, spaced.out);
  EXPECT_EQ(joined.code, kExitClean) << joined.err;
}

#if !defined(_WIN32)
// speak-prompts.sh follows the same conventions; its work needs espeak-ng,
// its help and its usage errors do not.
TEST(SpeakPrompts, HelpAndUsageErrors) {
  const TempDir dir;
  const std::string script = kSourceDir + "/examples/speak-prompts.sh";
  // Runs the script through bash with both output streams redirected to files. The single quotes
  // keep paths with blanks whole.
  const auto run = [&](const std::string& args) {
    const std::string out = dir.File("out.txt");
    const std::string err = dir.File("err.txt");
    // On POSIX systems std::system returns a wait status whose exit code lies in bits 8 to 15,
    // extracted on the next line.
    const int status = std::system(("bash '" + script + "' " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    return RunResult{(status >> 8) & 0xFF, ReadText(out), ReadText(err)};
  };
  // -h and --help alike print usage to standard output and exit 0.
  for (const char* help : {"--help", "-h"}) {
    const RunResult result = run(help);
    EXPECT_EQ(result.code, 0) << help;
    EXPECT_EQ(result.out.rfind("Usage: speak-prompts.sh [CATALOGUE] [OUTDIR]\n", 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
  }
  const RunResult bogus = run("--bogus");
  // The script uses exit code 2 for usage errors, as kestrova-scn does.
  EXPECT_EQ(bogus.code, 2);
  EXPECT_EQ(bogus.out, "");
  EXPECT_EQ(bogus.err, "speak-prompts: unknown option --bogus\nTry 'speak-prompts.sh --help'.\n");
  const RunResult extra = run("a b c");
  EXPECT_EQ(extra.code, 2);
  EXPECT_EQ(extra.err, "speak-prompts: too many arguments\nTry 'speak-prompts.sh --help'.\n");
  // An unreadable catalogue is also code 2, with the path named but no hint line.
  const RunResult missing = run("'" + dir.File("none.tsv") + "' '" + dir.File("out") + "'");
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err, "speak-prompts: cannot read the catalogue " + dir.File("none.tsv") + "\n");
}
#endif

#ifdef KESTROVA_ICU_IMPORT
// ------------------------------------------------------------------ import-icu

// The words of an answer through a catalogue text ("$XXXX<TAB>words" lines),
// joined by blanks.
std::string CatalogueWords(const std::string& catalogue, const std::string& answer) {
  // Maps each key before the first tab to the words after it; lines without a tab, such as "#"
  // headings, are skipped.
  std::map<std::string, std::string> words;
  std::istringstream lines(catalogue);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) words[line.substr(0, tab)] = line.substr(tab + 1);
  }
  std::string out;
  // A prompt missing from the catalogue shows as <item>, so an unmatched identifier stands out in
  // the expected words.
  for (const std::string& item : SplitCommaList(answer)) {
    if (!out.empty()) out += ' ';
    const auto found = words.find(item);
    out += found == words.end() ? "<" + item + ">" : found->second;
  }
  return out;
}

TEST(ImportIcu, WritesALanguageThatTheEngineSpeaks) {
  // Created empty only to own a path that is removed afterwards; import-icu writes the scenario
  // and catalogue there.
  const TempFile scenario("pt.snr", "");
  const TempFile catalogue("pt.tsv", "");
  const RunResult run = Scn({"import-icu", "pt", "--name", "Portuguese", "--lang", "9", "--base", "9000", "--out",
                             scenario.Path(), "--tsv", catalogue.Path()});
  // A successful import writes only to the files given, not to standard output.
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.out.empty());
  const std::string text = ReadText(scenario.Path());
  EXPECT_NE(text.find("[Languages]\n9=Portuguese\n"), std::string::npos);
  // "--base 9000" becomes Base=$9000, so the first catalogue word is $9001.
  EXPECT_NE(text.find("[Numbers(Amount).Portuguese]\nBase=$9000\nRules=spellout-numbering\n"), std::string::npos);
  EXPECT_NE(text.find("Cardinal.one=i = 0..1"), std::string::npos) << text.substr(0, 400);
  const std::string words = ReadText(catalogue.Path());
  EXPECT_EQ(words.rfind("# Portuguese (VoiceLanguage=9)\n$9001\t", 0), 0u) << words.substr(0, 80);

  tTestVoiceHolder holder;
  const std::filesystem::path path(scenario.Path());
  // LoadScenario takes the directory, with its trailing "/", and the file name separately.
  ASSERT_TRUE(holder.LoadScenario(path.parent_path().string() + "/", path.filename().string()).Loaded());
  // The test expects 0 when language 9 is selected.
  ASSERT_EQ(holder.SelectLanguage(9), 0);
  const struct {
    const char* args;
    const char* words;
  } cases[] = {
      {"AMOUNT,1001", "mil e um"},
      {"AMOUNT,1100", "mil e cem"},
      {"AMOUNT,2000,spellout-cardinal-feminine", "duas mil"},
      {"AMOUNT,2000", "dois mil"},
      {"AMOUNT,-21", "menos vinte e um"},
      {"AMOUNT,1000000", "um milhão"},
      {"AMOUNT,2000000", "dois milhões"},
      {"AMOUNT,2,spellout-ordinal-feminine", "segunda"},
  };
  // Each case is spoken by the engine, then mapped back to words through the written catalogue.
  for (const auto& c : cases) EXPECT_EQ(CatalogueWords(words, holder.MacroNumber(c.args)), c.words) << c.args;
}

TEST(ImportIcu, WholeWordsWhereTheRulesGlueThem) {
  // Italian glues "vent" to the words of the unit ("vent" + "i" + soft
  // hyphen + "due"): the rule is written out number by number, so that
  // "venti" is a prompt, and "vent" (before "uno", "otto" after a soft
  // hyphen) is no longer a word that stays glued.
  const RunResult run = Scn({"import-icu", "it"});
  // Without --out, the catalogue text goes to standard output, which is searched for "venti".
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\tventi\n"), std::string::npos);
  // Neither "vent" nor "trent" may be named as glued words.
  EXPECT_EQ(run.err.find("\"vent\""), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("\"trent\""), std::string::npos) << run.err;
  // The words that stay glued (the ordinals' millions, where a rule covers
  // too many numbers to write out) are named.
  EXPECT_NE(run.err.find("\"milione\" is glued to other words"), std::string::npos) << run.err;
}

TEST(ImportIcu, RefusesWhatItCannotImport) {
  // A locale without spellout rules is a finding, with code 1.
  const RunResult unknown = Scn({"import-icu", "xx"});
  EXPECT_EQ(unknown.code, kExitFindings);
  EXPECT_NE(unknown.err.find("ICU has no spellout rules for xx"), std::string::npos) << unknown.err;
  // No locale, two locales, or a base that is not a number are usage errors, with code 2.
  EXPECT_EQ(Scn({"import-icu"}).code, kExitUsage);
  EXPECT_EQ(Scn({"import-icu", "de", "fr", "--name", "X"}).code, kExitUsage);
  EXPECT_EQ(Scn({"import-icu", "de", "--base", "zz"}).code, kExitUsage);
}
#endif

}  // namespace
}  // namespace kestrova::author

// The composition observer: what it is told, and that composing with it
// gives exactly what composing without it gives.
#include "support/TempDir.h"
#include "scnEngineTesting.h"
#include "scnTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "scnVoices.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// Writes down every callback as one line.
class Recorder : public tComposeObserver {
 public:
  // Callbacks are appended in the order they arrive, so each test can compare the whole sequence
  // with one equality.
  std::vector<std::string> lines;

  // The offset is printed with a leading "+". In these tests it is always the section's Base, 16.
  void OnIdentPhrase(std::string_view section, std::string_view key, std::int32_t offset,
                     std::string_view phrase) override {
    Add("phrase " + std::string(section) + " " + std::string(key) + " +" + std::to_string(offset) + " " +
        std::string(phrase));
  }
  // Ident is the prompt number plus the offset, in hex. For example, prompt 3 with offset 16 gives
  // 19, which is $0013.
  void OnPhrasePrompt(std::string_view number, std::int32_t offset, std::string_view ident) override {
    Add("prompt " + std::string(number) + " +" + std::to_string(offset) + " " + std::string(ident));
  }
  void OnCallBegin(std::string_view name) override { Add("call " + std::string(name)); }
  void OnCall(std::string_view name, std::string_view arguments) override {
    Add("run " + std::string(name) + "(" + std::string(arguments) + ")");
  }
  void OnCallEnd(std::string_view name, std::string_view result) override {
    Add("end " + std::string(name) + " = " + std::string(result));
  }
  // A macro that is not found is still reported, with found false. It shows up as "@Nope missing"
  // and has no matching end line.
  void OnMacroBegin(std::string_view name, bool found) override {
    Add("@" + std::string(name) + (found ? "" : " missing"));
  }
  void OnMacroEnd(std::string_view name) override { Add("@" + std::string(name) + " end"); }
  // The value is empty when the key is looked up but absent, as with "d.s" or "t.+". So failed
  // lookups are visible in the record too.
  void OnTableKey(std::string_view table, std::string_view key, std::string_view value) override {
    Add("key " + std::string(table) + " " + std::string(key) + " = " + std::string(value));
  }
  void OnPluralForm(std::int32_t count, std::string_view form) override {
    Add("plural " + std::to_string(count) + " " + std::string(form));
  }
  void OnBranch(std::string_view macro, bool condition) override {
    Add("branch " + std::string(macro) + (condition ? " true" : " false"));
  }
  // Only kDepth is named. Any other bound is recorded as "bound size".
  void OnBound(tExpansionBound bound) override { Add(bound == tExpansionBound::kDepth ? "bound depth" : "bound size"); }

 private:
  void Add(std::string line) { lines.push_back(std::move(line)); }
};

// The scenario the fixture loads. Base=16 in [Events] is the offset added to prompt numbers, so
// prompt 1 becomes $0011 (1+16=17=0x11). Table values are taken as they stand: 20=20 gives $0014.
// Event 7 mixes a plain prompt, macro A, IF, NUMBER and the absent macro Nope. Event 8 uses the
// thousands keys t.* and a CURRENCY modifier. Event 9 expands Loop, which names itself, to reach
// the depth bound.
const char kScenario[] =
    "[Numbers(Amount)]\n1=1\n2=2\n20=20\nt.s=m\nt.1=50\nt.4=51\nt.*=52\n"
    "[Currency]\nUSD.mod.s=m\nUSD.mod.1=60\nUSD.mod.*=61\n"
    "[Macro]\nA=3\nLoop=@Loop\n"
    "[Events]\nBase=16\n"
    "7=1,@A,IF(T,2),NUMBER(AMOUNT,%n),@Nope\n"
    "8=CURRENCY(AMOUNT,USD,%n),IFELSE(F,4,ELSE,5)\n"
    "9=@Loop\n";

// Each test gets a fresh temporary directory and a freshly loaded engine. So nothing an engine
// keeps between compositions carries over from one test to another.
class Observer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("Test.snr", kScenario);
    // ASSERT inside SetUp ends the test before its body runs if the scenario fails to load.
    ASSERT_TRUE(engine_.LoadScenario(dir_.Path(), "Test").Loaded());
  }
  TempDir dir_;
  tTestVoiceHolder engine_;
};

// Event 7 with n=21. The result holds prompts 1, 3 (from A), 2 (the IF branch) and the words of
// 21: 20 → $0014 and 1 → $0001. The last piece, from the missing @Nope, adds nothing after the
// final comma. Prompts are reported when read, before the call that takes them runs.
TEST_F(Observer, ToldWherePromptsComeFrom) {
  Recorder recorder;
  engine_.SetObserver(&recorder);
  const std::string result = engine_.ComposeIdent("Events", tNameValueList({"n=21"}), 7);
  EXPECT_EQ(result, "$0011,$0013,$0012,$0014,$0001,");
  const std::vector<std::string> expected = {
      "phrase Events 7 +16 1,@A,IF(T,2),NUMBER(AMOUNT,%n),@Nope",
      "prompt 1 +16 $0011",
      "@A",
      "prompt 3 +16 $0013",
      "@A end",
      "call IF",
      "prompt 2 +16 $0012",
      "run IF(T,$0012)",
      "branch IF true",
      "end IF = $0012",
      "call NUMBER",
      "run NUMBER(AMOUNT,21)",
      "key NUMBERS(AMOUNT) d.s = ",
      "key NUMBERS(AMOUNT) 20 = $0014",
      "key NUMBERS(AMOUNT) 1 = $0001",
      "end NUMBER = $0014,$0001",
      "@Nope missing",
  };
  EXPECT_EQ(recorder.lines, expected);
}

// For n=2001, the 2 of the thousands group is reported with plural form 4, giving t.4=51 → $0033.
// The whole number 2001 takes form 1 for the currency, giving USD.mod.1=60 → $003C. IFELSE's
// prompts 4 and 5 are both composed and reported, 4+16=$0014 and 5+16=$0015, before the false
// condition selects $0015.
TEST_F(Observer, ToldPluralFormsGroupFormsAndBranches) {
  Recorder recorder;
  engine_.SetObserver(&recorder);
  EXPECT_EQ(engine_.ComposeIdent("Events", tNameValueList({"n=2001"}), 8), "$0002,$0033,$0001,$003C,$0015");
  const std::vector<std::string> expected = {
      "phrase Events 8 +16 CURRENCY(AMOUNT,USD,%n),IFELSE(F,4,ELSE,5)",
      "call CURRENCY",
      "run CURRENCY(AMOUNT,USD,2001)",
      "key NUMBERS(AMOUNT) t.s = m",
      "key NUMBERS(AMOUNT) 2 = $0002",
      "plural 2 4",
      "key NUMBERS(AMOUNT) t.4 = $0033",
      "key NUMBERS(AMOUNT) t.+ = ",
      "key NUMBERS(AMOUNT) 1 = $0001",
      "plural 2001 1",
      "key CURRENCY USD.mod.1 = $003C",
      "end CURRENCY = $0002,$0033,$0001,$003C",
      "call IFELSE",
      "prompt 4 +16 $0014",
      "prompt 5 +16 $0015",
      "run IFELSE(F,$0014,ELSE,$0015)",
      "branch IFELSE false",
      "end IFELSE = $0015",
  };
  EXPECT_EQ(recorder.lines, expected);
}

// The first call runs with no observer, so the engine can keep the words of 21. Each observed call
// then reports three keys: d.s, 20 and 1. Two observed calls give 6 lines. After
// SetObserver(nullptr), the count stays 6 because nothing more is told.
TEST_F(Observer, SeesEveryKeyAlsoForWordsTheEngineKeeps) {
  // Composed once without an observer, the words of 21 are kept; an
  // observer must still be told the keys.
  EXPECT_EQ(engine_.MacroNumber("AMOUNT,21"), "$0014,$0001");
  Recorder recorder;
  engine_.SetObserver(&recorder);
  EXPECT_EQ(engine_.MacroNumber("AMOUNT,21"), "$0014,$0001");
  EXPECT_EQ(engine_.MacroNumber("AMOUNT,21"), "$0014,$0001");
  EXPECT_EQ(recorder.lines.size(), 6u);
  engine_.SetObserver(nullptr);
  EXPECT_EQ(engine_.MacroNumber("AMOUNT,21"), "$0014,$0001");
  EXPECT_EQ(recorder.lines.size(), 6u);
}

// The unobserved calls for 2001 and 1000 warm the group memo first. The observer must still get
// exactly the key and plural lines a cold engine reports in the CURRENCY test. The calls after
// detaching check that kept texts still give the right words: 20002 uses t.*=52 → $0034.
TEST_F(Observer, SeesGroupKeysAlsoWhenTheirWordsAreKept) {
  // Without an observer a group's words are read once and kept; an observer
  // set later must still be told the group's plural form and keys.
  EXPECT_EQ(engine_.MacroNumber("AMOUNT,2001"), "$0002,$0033,$0001");
  EXPECT_EQ(engine_.MacroNumber("AMOUNT,1000"), "$0001,$0032");
  Recorder recorder;
  engine_.SetObserver(&recorder);
  EXPECT_EQ(engine_.MacroNumber("AMOUNT,2001"), "$0002,$0033,$0001");
  const std::vector<std::string> expected = {
      "key NUMBERS(AMOUNT) t.s = m",     "key NUMBERS(AMOUNT) 2 = $0002", "plural 2 4",
      "key NUMBERS(AMOUNT) t.4 = $0033", "key NUMBERS(AMOUNT) t.+ = ",    "key NUMBERS(AMOUNT) 1 = $0001",
  };
  EXPECT_EQ(recorder.lines, expected);
  engine_.SetObserver(nullptr);
  EXPECT_EQ(engine_.MacroNumber("AMOUNT,20002"), "$0014,$0034,$0002");
  EXPECT_EQ(engine_.MacroNumber("AMOUNT,1000"), "$0001,$0032");
}

// The keys a language needs beyond the Russian ones (a group of one, an
// exact word, a word that more digits follow, a unit after other words,
// billions) and the forms of the language's own rule reach the observer
// too, also once the engine keeps their words.
TEST(ObserverGrammar, ToldTheNewKeysAndTheRulesForms) {
  // The rule "Plural.1=n = 1" gives form "one" only to a count of 1, and every other count falls
  // to "*". So 2000001101 reads 2, b.*=71 ($0047), t.one=50 ($0032), t.+=53 ($0035), 100+=200
  // ($00C8) and +1=101 ($0065).
  TempDir dir;
  dir.Write("Grammar.snr",
            "[Numbers(Amount)]\nPlural.1=n = 1\n1=1\n2=2\n20=20\n21=121\n+1=101\n100=100\n100+=200\n"
            "t.s=m\nt.one=50\nt.*=52\nt.+=53\nb.s=m\nb.1=70\nb.*=71\n");
  tTestVoiceHolder engine;
  ASSERT_TRUE(engine.LoadScenario(dir.Path(), "Grammar").Loaded());
  const std::vector<std::string> expected = {
      "key NUMBERS(AMOUNT) b.s = m",       "key NUMBERS(AMOUNT) t.s = m",
      "key NUMBERS(AMOUNT) 2 = $0002",     "plural 2 *",
      "key NUMBERS(AMOUNT) b.* = $0047",   "key NUMBERS(AMOUNT) b.+ = ",
      "key NUMBERS(AMOUNT) t.one = $0032", "key NUMBERS(AMOUNT) t.+ = $0035",
      "key NUMBERS(AMOUNT) h.s = ",        "key NUMBERS(AMOUNT) 100+ = $00C8",
      "key NUMBERS(AMOUNT) +1 = $0065",
  };
  const std::string words = "$0002,$0047,$0032,$0035,$00C8,$0065";
  // The first round's unobserved call primes the engine before observing. The second round runs on
  // an engine that already keeps those words. Both rounds must report the same lines.
  for (int round = 0; round < 2; ++round) {
    // The second round's engine has kept the words of the first.
    EXPECT_EQ(engine.MacroNumber("AMOUNT,2000001101"), words);
    Recorder recorder;
    engine.SetObserver(&recorder);
    EXPECT_EQ(engine.MacroNumber("AMOUNT,2000001101"), words);
    engine.SetObserver(nullptr);
    EXPECT_EQ(recorder.lines, expected) << "round " << round;
  }
  Recorder recorder;
  engine.SetObserver(&recorder);
  // 21 has its own key, 21=121. So the exact word $0079 is used instead of 20 followed by 1, after
  // the d.s lookup.
  EXPECT_EQ(engine.MacroNumber("AMOUNT,21"), "$0079");
  EXPECT_EQ(recorder.lines, std::vector<std::string>({"key NUMBERS(AMOUNT) d.s = ", "key NUMBERS(AMOUNT) 21 = $0079"}));
}

// All six demo languages compose the same with and without an observer,
// and an observer set on a warmed engine is told what one watching from
// the start is told.
TEST(ObserverGrammar, EveryDemoLanguageTheSameWithAndWithoutObserver) {
  // plain is never observed. watched is observed from its first composition. warmed composes the
  // whole first pass unobserved and only gets its recorder in the second pass. Equal records from
  // watched and warmed show that kept words never hide a callback.
  tTestVoiceHolder plain;
  tTestVoiceHolder watched;
  tTestVoiceHolder warmed;
  for (tTestVoiceHolder* engine : {&plain, &watched, &warmed}) {
    ASSERT_TRUE(engine->LoadScenario(KESTROVA_SOURCE_DIR "/examples", "Common Scenario.snr").Loaded());
  }
  Recorder recorder;
  watched.SetObserver(&recorder);
  Recorder warmedRecorder;
  const std::vector<tItems> parameterSets = {
      {"Name=Ann", "Amount=21.05", "Balance=-1234.50", "BalanceUsd=13.70", "Stamp=45292.5", "Date=17.04.2024",
       "Time=10:30", "Seconds=3661", "Phone=+74951234567", "Order=2000005", "DayPart=Night"},
      {"Amount=1000000", "Balance=0", "BalanceUsd=0.01", "Stamp=45313.9", "Seconds=75662", "Order=2147483647"},
      {"Amount=2001000000.22", "Balance=101.21", "Stamp=0.5", "Date=31.12", "Time=0:01", "Order=80000"},
  };
  for (const bool warm : {false, true}) {
    if (warm) warmed.SetObserver(&warmedRecorder);
    for (std::int32_t language = 1; language <= 6; ++language) {
      // Every engine must accept each of the six languages, with 0 as the success code.
      for (tTestVoiceHolder* engine : {&plain, &watched, &warmed}) ASSERT_EQ(engine->SelectLanguage(language), 0);
      for (const tItems& items : parameterSets) {
        const tNameValueList parameters(items);
        for (std::int32_t ident = 0; ident <= 11; ++ident) {
          const std::string expected = plain.ComposeIdent("Events", parameters, ident);
          EXPECT_EQ(warmed.ComposeIdent("Events", parameters, ident), expected) << language << " " << ident;
          // watched composes only in the second pass, so its whole record comes from a cold
          // engine.
          if (!warm) continue;
          EXPECT_EQ(watched.ComposeIdent("Events", parameters, ident), expected) << language << " " << ident;
        }
      }
    }
  }
  // This guards against two equal but empty records passing the final comparison.
  EXPECT_FALSE(recorder.lines.empty());
  EXPECT_EQ(warmedRecorder.lines, recorder.lines);
}

// Loop names itself. The depth bound must be reported exactly once, the result is empty, and the
// record still closes with "@Loop end" as the expansion unwinds.
TEST_F(Observer, ToldWhenTheDepthBoundDropsAPiece) {
  Recorder recorder;
  engine_.SetObserver(&recorder);
  EXPECT_EQ(engine_.ComposeIdent("Events", {}, 9), "");
  ASSERT_FALSE(recorder.lines.empty());
  EXPECT_EQ(recorder.lines.back(), "@Loop end");
  EXPECT_EQ(std::count(recorder.lines.begin(), recorder.lines.end(), "bound depth"), 1);
}

// A0 through A4 each name the next level 16 times, and A5 holds 64 copies of 1234567. Expanded in
// full, that is 16^5 × 64 = 67,108,864 pieces. The size bound has to end the composition, and the
// observer must not change where it ends.
TEST(ObserverBounds, ToldOnceWhenTheSizeBoundEndsAComposition) {
  TempDir dir;
  std::string fan = "A5=";
  for (int i = 0; i < 64; ++i) fan += i == 0 ? "1234567" : ",1234567";
  std::string text = "[Macro]\n" + fan + "\n";
  // The levels are written from A4 down to A0, after A5, and each one names the level above it.
  for (int level = 4; level >= 0; --level) {
    text += "A" + std::to_string(level) + "=";
    for (int i = 0; i < 16; ++i) text += (i == 0 ? "@A" : ",@A") + std::to_string(level + 1);
    text += "\n";
  }
  text += "[Events]\n0=@A0\n";
  dir.Write("Test.snr", text);
  tTestVoiceHolder engine;
  ASSERT_TRUE(engine.LoadScenario(dir.Path(), "Test").Loaded());
  const std::string without = engine.ComposeIdent("Events", {}, 0);
  Recorder recorder;
  engine.SetObserver(&recorder);
  EXPECT_EQ(engine.ComposeIdent("Events", {}, 0), without);
  EXPECT_EQ(std::count(recorder.lines.begin(), recorder.lines.end(), "bound size"), 1);
}

// Every request of the demo, with and without an observer, byte for byte;
// and an observer set on an engine that has already composed everything
// (and so keeps words, units and phrase tokens) is told the same as one
// watching from the start.
TEST(ObserverDemo, AnswersAreTheSameWithAndWithoutObserver) {
  tTestVoiceHolder plain;
  tTestVoiceHolder watched;
  tTestVoiceHolder warmed;
  for (tTestVoiceHolder* engine : {&plain, &watched, &warmed}) {
    ASSERT_TRUE(engine->LoadScenario(KESTROVA_SOURCE_DIR "/examples", "Common Scenario.snr").Loaded());
  }
  Recorder recorder;
  watched.SetObserver(&recorder);
  Recorder warmedRecorder;
  const std::vector<tItems> parameterSets = {
      {},
      {"Name=Ann", "Amount=21.05", "Balance=-1234.50", "BalanceUsd=13.70", "Stamp=45292.5", "Date=17.04.2024",
       "Time=10:30", "Seconds=3661", "Phone=+74951234567", "Order=2000005", "DayPart=Night"},
      {"Amount=0", "Balance=0", "BalanceUsd=1", "Stamp=0.75", "Seconds=90", "Order=1234567890", "DayPart=Morning"},
      {"Amount=6000.5", "Balance=22", "Seconds=-5", "Order=-5", "Phone=12a"},
  };
  int composed = 0;
  for (const bool warm : {false, true}) {
    if (warm) warmed.SetObserver(&warmedRecorder);
    // SelectLanguage's result is not checked here. Language -1 is sent to all three engines alike,
    // so only their agreement is tested.
    for (const std::int32_t language : {1, 2, -1}) {
      plain.SelectLanguage(language);
      watched.SelectLanguage(language);
      warmed.SelectLanguage(language);
      for (const tItems& items : parameterSets) {
        const tNameValueList parameters(items);
        for (const char* section : {"Events", "Greetings"}) {
          for (std::int32_t ident = 0; ident <= 12; ++ident) {
            bool stopPlain = false;
            bool stopWarmed = false;
            // ComposeRangeIdent also reports a stop flag, which must agree between the engines
            // just as the text does.
            const std::string expected = plain.ComposeRangeIdent(section, parameters, ident, stopPlain);
            EXPECT_EQ(warmed.ComposeRangeIdent(section, parameters, ident, stopWarmed), expected)
                << language << " " << section << " " << ident;
            EXPECT_EQ(stopWarmed, stopPlain);
            if (!warm) continue;
            bool stopWatched = false;
            EXPECT_EQ(watched.ComposeRangeIdent(section, parameters, ident, stopWatched), expected)
                << language << " " << section << " " << ident;
            EXPECT_EQ(stopWatched, stopPlain);
            // Only non-empty answers from the second pass are counted. The EXPECT_GT below makes
            // sure a real share of the requests produced text.
            composed += expected.empty() ? 0 : 1;
          }
        }
      }
    }
  }
  EXPECT_GT(composed, 60);
  EXPECT_FALSE(recorder.lines.empty());
  EXPECT_EQ(warmedRecorder.lines, recorder.lines);
}

// Names match ignoring case. A trailing space, ELSE (a word inside IFELSE), NUMBERS (a table name)
// and unknown names are all rejected.
TEST(MacroNames, AreTheHandlersNames) {
  for (const char* name : {"NUMBER", "currency", "Date", "DURATION", "PHONE", "ASIS", "IF", "EMPTY", "NOT", "OR", "AND",
                           "INRANGE", "NEGATIVE", "IfElse"}) {
    EXPECT_TRUE(tTestVoiceHolder::IsMacroName(name)) << name;
  }
  for (const char* name : {"", "FOO", "ELSE", "NUMBERS", "IF ", "SUM"}) {
    EXPECT_FALSE(tTestVoiceHolder::IsMacroName(name)) << name;
  }
}

// What each macro is, from the one dispatch table: the author tools read
// numbers in IF/IFELSE/ASIS arguments as prompts and those of the value
// macros as values.
TEST(MacroNames, TellWhatEachMacroIs) {
  // value marks the macros whose numeric arguments are values. passesPrompts marks those whose
  // numbers are prompts.
  struct tCase {
    const char* name;
    bool value;
    bool passesPrompts;
  };
  const tCase cases[] = {
      {"NUMBER", true, false},   {"currency", true, false},  {"Date", true, false}, {"DURATION", true, false},
      {"PHONE", true, false},    {"ASIS", false, true},      {"if", false, true},   {"IfElse", false, true},
      {"EMPTY", false, false},   {"NOT", false, false},      {"OR", false, false},  {"AND", false, false},
      {"INRANGE", false, false}, {"NEGATIVE", false, false}, {"", false, false},    {"NUMBERS", false, false},
      {"IF ", false, false},     {"ELSE", false, false},
  };
  for (const tCase& c : cases) {
    EXPECT_EQ(tTestVoiceHolder::IsValueMacroName(c.name), c.value) << c.name;
    EXPECT_EQ(tTestVoiceHolder::PassesPromptsName(c.name), c.passesPrompts) << c.name;
  }
}

}  // namespace
}  // namespace kestrova

// Kept phrases against phrases read afresh: a phrase line of the tables is
// expanded from its kept tokens, whose calls keep their macro and whose
// prompt numbers keep their identifier once first expanded; the caller's
// text (ExpandPhrase) is read token by token each time. Both must say the
// same for every shape of phrase, on the first expansion (while the memos
// learn) and on later ones (from the memos).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os.h"
#include "scnTypes.h"
#include "scnEngineTesting.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Events.1 and Other.1 have different bases and share the macros: a macro's
// prompt numbers speak with the base of the phrase that refers to it, so a
// kept number of a macro sees two offsets.
constexpr char kScenario[] =
    "[Languages]\n1=English\n"
    "[Numbers(Amount).1]\nBase=$3000\n0=0\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\n10=10\n"
    "20=20\n30=30\n40=40\n50=50\n60=60\n70=70\n80=80\n90=90\nh=100\nt=1000\nt.1=1000\nt.4=1000\nt.*=1000\n"
    "[Macro.1]\nTwo=1,5\nNested=IF(%Flag,7,@Two)\nCall=NUMBER(AMOUNT,%N)\nDeep=@Nested,@Call\n"
    "[Events.1]\nBase=$1000\n"
    "1=1,2,$FF,@Two\n"
    "2=if(not(empty(%Name)),10,11),12\n"
    "3=IFELSE(NEGATIVE(%N),20,ELSE,IFELSE(INRANGE(%N,0.0,10.0),21,ELSE,22))\n"
    "4=FOO(1,2),3,Number(amount,%N)\n"
    "5=@Deep,@Missing,%Missing,%name\n"
    "6=ASIS(1,2.,x,%Name),12.5,word\n"
    "7=4294967295,0,, ,9\n"
    "8=IF(T,1,IF(F,2),3),EMPTY(),NOT()\n"
    "9=NUMBER(AMOUNT,%N,,)),1\n"
    "10=IF(%Flag,1,2\n"
    "[Other.1]\nBase=$2000\n"
    "1=@Two,@Nested\n"
    "2=7,NUMBER(AMOUNT,%N)\n";

class KeptScenario {
 public:
  KeptScenario() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("kestrova-kept-" + std::to_string(random()) + "-" + std::to_string(counter++));
    fs::create_directories(dir_);
    {
      std::ofstream out(dir_ / "Kept.snr", std::ios::binary);
      out << kScenario;
    }
    loaded_ = holder_.LoadScenario(dir_.string() + os::PathSeparator(), "Kept.snr").Loaded();
  }
  ~KeptScenario() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  KeptScenario(const KeptScenario&) = delete;
  KeptScenario& operator=(const KeptScenario&) = delete;

  bool Loaded() const { return loaded_; }
  tTestVoiceHolder& Holder() { return holder_; }

 private:
  fs::path dir_;
  tTestVoiceHolder holder_;
  bool loaded_ = false;
};

struct KeptCase {
  const char* section;
  std::int32_t ident;
  std::int32_t offset;  // the section's base
  const char* phrase;   // the line's text, as the caller gives it
  const char* said;     // what both must say
};

std::ostream& operator<<(std::ostream& os, const KeptCase& c) {
  return os << "[" << c.section << "] " << c.ident << "=" << c.phrase;
}

// Parameters: Name given, Flag true, N a number; Missing never given.
tNameValueList Parameters(const char* n) {
  tNameValueList parameters;
  parameters.Add("Name=Ann");
  parameters.Add("Flag=T");
  parameters.Add(std::string("N=") + n);
  return parameters;
}

const KeptCase kCases[] = {
    {"Events", 1, 0x1000, "1,2,$FF,@Two", "$1001,$1002,$10FF,$1001,$1005"},
    {"Events", 2, 0x1000, "if(not(empty(%Name)),10,11),12", "$100A,$100B,$100C"},
    {"Events", 3, 0x1000, "IFELSE(NEGATIVE(%N),20,ELSE,IFELSE(INRANGE(%N,0.0,10.0),21,ELSE,22))", "$1016"},
    {"Events", 4, 0x1000, "FOO(1,2),3,Number(amount,%N)", "$1003,$3014,$3007"},
    {"Events", 5, 0x1000, "@Deep,@Missing,%Missing,%name", "$1007,$1001,$1005,$3014,$3007,,,Ann"},
    {"Events", 6, 0x1000, "ASIS(1,2.,x,%Name),12.5,word", "$1001,2.0,x,Ann,12.5,word"},
    {"Events", 7, 0x1000, "4294967295,0,, ,9", "$1000,,,$1009"},
    {"Events", 8, 0x1000, "IF(T,1,IF(F,2),3),EMPTY(),NOT()", "$1001,,$1003,T,T"},
    {"Events", 9, 0x1000, "NUMBER(AMOUNT,%N,,)),1", ""},
    {"Events", 10, 0x1000, "IF(%Flag,1,2", ""},
    {"Other", 1, 0x2000, "@Two,@Nested", "$2001,$2005,$2007,$2001,$2005"},
    {"Other", 2, 0x2000, "7,NUMBER(AMOUNT,%N)", "$2007,$3014,$3007"},
};

TEST(KeptPhrases, SayWhatTheTextReadAfreshSays) {
  KeptScenario scenario;
  ASSERT_TRUE(scenario.Loaded());
  tTestVoiceHolder& engine = scenario.Holder();
  ASSERT_EQ(engine.SelectLanguage(1), 0);
  const tNameValueList parameters = Parameters("27");
  // Three rounds: the first learns the memos, the later ones use them; the
  // order of sections alternates so that a macro's numbers learn their
  // identifier under either base first.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      const KeptCase& c = kCases[round == 1 ? std::size(kCases) - 1 - i : i];
      SCOPED_TRACE(::testing::Message() << c << " round " << round);
      const std::string kept = engine.ComposeIdent(c.section, parameters, c.ident);
      const std::string afresh = engine.ExpandPhrase(c.offset, c.phrase, parameters);
      EXPECT_EQ(kept, afresh);
      if (c.ident != 9 && c.ident != 10) {
        EXPECT_EQ(kept, c.said);
      }
    }
  }
}

}  // namespace
}  // namespace kestrova

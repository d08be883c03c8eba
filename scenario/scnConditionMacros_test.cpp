// Tests of the condition macros: each handler with argument texts as they
// reach it, then whole phrases where the expansion of the arguments changes
// what the handler sees.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "scnEngineTesting.h"
#include "scnTypes.h"
#include "scnVoices.h"

namespace kestrova {
namespace {

using Handler = std::string (tTestVoiceHolder::*)(std::string_view);

struct HandlerCase {
  const char* macro;
  Handler handler;
  std::string args;
  std::string expected;
};

std::ostream& operator<<(std::ostream& os, const HandlerCase& c) { return os << c.macro << "(" << c.args << ")"; }

const auto kAsIs = &tTestVoiceHolder::MacroAsIs;
const auto kIf = &tTestVoiceHolder::MacroIf;
const auto kEmpty = &tTestVoiceHolder::MacroEmpty;
const auto kNot = &tTestVoiceHolder::MacroNot;
const auto kOr = &tTestVoiceHolder::MacroOr;
const auto kAnd = &tTestVoiceHolder::MacroAnd;
const auto kInRange = &tTestVoiceHolder::MacroInRange;
const auto kNegative = &tTestVoiceHolder::MacroNegative;
const auto kIfElse = &tTestVoiceHolder::MacroIfElse;

const std::vector<HandlerCase> kHandlerCases = {
    // ASIS: byte for byte, blanks, quotes and control bytes included.
    {"ASIS", kAsIs, "", ""},
    {"ASIS", kAsIs, " a , \"b c\",,", " a , \"b c\",,"},
    {"ASIS", kAsIs, std::string("x\0y\t", 4), std::string("x\0y\t", 4)},

    // IF: the items after the condition, joined again.
    {"IF", kIf, "T,x,y", "x,y"},
    {"IF", kIf, "t,x", "x"},
    {"IF", kIf, "True,$0001", "$0001"},
    {"IF", kIf, "T", ""},
    {"IF", kIf, "F,x,y", ""},
    {"IF", kIf, "1,x", ""},
    {"IF", kIf, "Y,x", ""},
    {"IF", kIf, "", ""},
    {"IF", kIf, "T,", "\"\""},
    {"IF", kIf, "T,\"a b\"", "\"a b\""},
    {"IF", kIf, "T x  y", "x,y"},
    {"IF", kIf, "T,x,,y", "x,,y"},
    {"IF", kIf, ",T,x", ""},
    {"IF", kIf, "  T,x", "x"},

    // EMPTY: the whole text, not an item.
    {"EMPTY", kEmpty, "", "T"},
    {"EMPTY", kEmpty, " ", "F"},
    {"EMPTY", kEmpty, ",", "F"},
    {"EMPTY", kEmpty, "F", "F"},
    {"EMPTY", kEmpty, "\"\"", "F"},

    // NOT
    {"NOT", kNot, "T", "F"},
    {"NOT", kNot, "true", "F"},
    {"NOT", kNot, "Total,F", "F"},
    {"NOT", kNot, "F", "T"},
    {"NOT", kNot, "0", "T"},
    {"NOT", kNot, "yes", "T"},
    {"NOT", kNot, "", "T"},
    {"NOT", kNot, ",T", "T"},
    // A quoted item is read without its quotes, blanks and commas inside it.
    {"NOT", kNot, "\"t, x\"", "F"},
    {"NOT", kNot, "\" T\"", "T"},

    // OR
    {"OR", kOr, "F,T", "T"},
    {"OR", kOr, "T,F", "T"},
    {"OR", kOr, "F,F,T", "F"},
    {"OR", kOr, "T", "T"},
    {"OR", kOr, ",t", "T"},
    {"OR", kOr, "F,1", "F"},
    {"OR", kOr, "", "F"},
    {"OR", kOr, "\"F,T\",F", "F"},
    {"OR", kOr, "\"a b\" \"T\"", "T"},

    // AND
    {"AND", kAnd, "T,t", "T"},
    {"AND", kAnd, "T", "F"},
    {"AND", kAnd, "T,F", "F"},
    {"AND", kAnd, "F,T", "F"},
    {"AND", kAnd, "T,T,F", "T"},
    {"AND", kAnd, "T T", "T"},
    {"AND", kAnd, "", "F"},
    {"AND", kAnd, "\"T,F\",\"t\"", "T"},

    // INRANGE: inclusive bounds; a bound that is not a number is absent.
    {"INRANGE", kInRange, "5,1,10", "T"},
    {"INRANGE", kInRange, "1,1,10", "T"},
    {"INRANGE", kInRange, "10,1,10", "T"},
    {"INRANGE", kInRange, "0.5,1,10", "F"},
    {"INRANGE", kInRange, "11,1,10", "F"},
    {"INRANGE", kInRange, "10.000001,1,10", "F"},
    {"INRANGE", kInRange, "5", "T"},
    {"INRANGE", kInRange, "5,,3", "F"},
    {"INRANGE", kInRange, "5,x,10", "T"},
    {"INRANGE", kInRange, "5,10,1", "F"},
    {"INRANGE", kInRange, "abc,1,10", ""},
    {"INRANGE", kInRange, "", ""},
    {"INRANGE", kInRange, "$0005,1,10", ""},
    {"INRANGE", kInRange, "20,$0001,$000A", "T"},
    {"INRANGE", kInRange, "-1.5,-2,-1", "T"},
    {"INRANGE", kInRange, "1E3,999.5,1000", "T"},
    {"INRANGE", kInRange, "\"7 \",1,10", ""},

    // NEGATIVE: a sign test, not a number test.
    {"NEGATIVE", kNegative, "-5", "T"},
    {"NEGATIVE", kNegative, "-0", "T"},
    {"NEGATIVE", kNegative, "-", "T"},
    {"NEGATIVE", kNegative, "-abc,5", "T"},
    {"NEGATIVE", kNegative, "5", "F"},
    {"NEGATIVE", kNegative, "5-3", "F"},
    {"NEGATIVE", kNegative, "", "F"},
    {"NEGATIVE", kNegative, ",-5", "F"},
    {"NEGATIVE", kNegative, "\"-5\"", "T"},
    {"NEGATIVE", kNegative, "\" -5\"", "F"},

    // IFELSE: branches cut from the raw text around the first ",ELSE".
    {"IFELSE", kIfElse, "T,x,ELSE,y", "x"},
    {"IFELSE", kIfElse, "F,x,ELSE,y", "y"},
    {"IFELSE", kIfElse, "T,x,z,ELSE,y", "x,z"},
    {"IFELSE", kIfElse, "F,x,ELSE,y,z", "y,z"},
    {"IFELSE", kIfElse, "1,x,ELSE,y", "y"},
    {"IFELSE", kIfElse, "T,x,y", ""},
    {"IFELSE", kIfElse, "F,x,y", ""},
    {"IFELSE", kIfElse, "T,x,else,y", ""},
    {"IFELSE", kIfElse, "F,x,ELSE", ""},
    {"IFELSE", kIfElse, "F,x,ELSE,", ""},
    {"IFELSE", kIfElse, "F,x,ELSE,,y", ",y"},
    {"IFELSE", kIfElse, "T,ELSE,y", ""},
    {"IFELSE", kIfElse, ",x,ELSE,y", ""},
    {"IFELSE", kIfElse, "", ""},
    {"IFELSE", kIfElse, "T,x,ELSE,y,ELSE,z", "x"},
    {"IFELSE", kIfElse, "F,x,ELSE,y,ELSE,z", "y,ELSE,z"},
    {"IFELSE", kIfElse, "F,x,ELSEWHERE,y", "HERE,y"},
    {"IFELSE", kIfElse, "T,x,ELSEWHERE,y", "x"},
    // Not joined again: blanks and quotes stay as they arrived.
    {"IFELSE", kIfElse, "T,x y,\"a,b\",ELSE,z", "x y,\"a,b\""},
    // The condition is an item, the branches are raw text.
    {"IFELSE", kIfElse, "T x,y,ELSE,z", "y"},
    {"IFELSE", kIfElse, "T x,ELSE,z", ""},
    // The condition is the first item, quotes and all removed; the
    // branches are still cut from the raw text.
    {"IFELSE", kIfElse, "\"T\",x,ELSE,y", "x"},
    {"IFELSE", kIfElse, "\"\",x,ELSE,y", ""},
    {"IFELSE", kIfElse, "\"F,T\",x,ELSE,y", "y"},
    {"IFELSE", kIfElse, "\"T,F\",x,ELSE,y", "F\",x"},
};

class HandlerTest : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(HandlerTest, GivesResult) {
  const HandlerCase& c = GetParam();
  tTestVoiceHolder holder;
  EXPECT_EQ((holder.*c.handler)(c.args), c.expected);
}

INSTANTIATE_TEST_SUITE_P(ConditionMacros, HandlerTest, ::testing::ValuesIn(kHandlerCases));

// The test macros never give anything but "T" or "F", whatever the input;
// INRANGE may also give the empty text.
TEST(ConditionMacros, TestMacrosGiveOnlyTruthValues) {
  const std::vector<std::string> inputs = {"",    ",", " ",     "\"",       "\"T",          "T,\"",
                                           ",,,", "-", "tT,Ff", "\x01\xff", "1e400,-1e400", "."};
  tTestVoiceHolder holder;
  for (const std::string& in : inputs) {
    for (Handler h : {kEmpty, kNot, kOr, kAnd, kNegative, kInRange}) {
      const std::string out = (holder.*h)(in);
      const bool ok = out == "T" || out == "F" || (h == kInRange && out.empty());
      EXPECT_TRUE(ok) << "input [" << in << "] gave [" << out << "]";
    }
  }
}

// ------------------------------------------------------------ through phrases

struct PhraseCase {
  const char* what;
  std::string phrase;
  std::vector<std::string> params;
  std::string expected;
  std::int32_t offset = 0;
};

std::ostream& operator<<(std::ostream& os, const PhraseCase& c) { return os << c.what; }

const std::vector<PhraseCase> kPhraseCases = {
    // An empty first argument vanishes and the second moves into its place.
    {"AND with empty first", "AND(%a,%b)", {"a=", "b=T"}, "F"},
    {"OR with empty first", "OR(%a,%b)", {"a=", "b=T"}, "T"},
    {"AND with both true", "AND(%a,%b)", {"a=t", "b=T"}, "T"},
    {"AND of missing parameters", "AND(%a,%b)", {}, "F"},
    // A condition parameter that is empty makes the first prompt the condition.
    {"IF with empty condition", "IF(%c,1,2)", {"c="}, ""},
    {"IF with true condition", "IF(%c,1,2)", {"c=T"}, "$0001,$0002"},
    {"IF adds the offset", "IF(%c,1,2)", {"c=T"}, "$0101,$0102", 256},
    {"IF keeps an empty middle item", "IF(%c,%x,1)", {"c=True"}, ",$0001"},
    {"IF of EMPTY of a missing parameter", "IF(EMPTY(%Name),1)", {}, "$0001"},
    {"IF of EMPTY of a present parameter", "IF(EMPTY(%Name),1)", {"Name=J"}, ""},
    {"IF of NOT", "5,IF(NOT(%c),1),6", {"c=F"}, "$0005,$0001,$0006"},
    {"IF false leaves an empty item", "5,IF(NOT(%c),1),6", {"c=T"}, "$0005,,$0006"},
    {"macro names ignore case", "if(t,1)", {}, "$0001"},
    // Whole numbers reach INRANGE as prompt identifiers: absent bounds.
    {"INRANGE integer bounds are absent", "INRANGE(%v,1,10)", {"v=20"}, "T"},
    {"INRANGE decimal bounds work", "INRANGE(%v,1.0,10.0)", {"v=20"}, "F"},
    {"INRANGE decimal bounds inside", "INRANGE(%v,1.,10.)", {"v=10"}, "T"},
    {"INRANGE bounds from parameters", "INRANGE(%v,%lo,%hi)", {"v=0.5", "lo=1", "hi=10"}, "F"},
    {"INRANGE value empty shifts bounds", "INRANGE(%v,%lo,%hi)", {"v=", "lo=1", "hi=10"}, "F"},
    {"INRANGE integer value", "INRANGE(5,1.0,10.0)", {}, ""},
    {"IF of INRANGE", "IF(INRANGE(%v,0.0,9.5),7)", {"v=9.5"}, "$0007"},
    // ELSE passes the expansion as a word, so IFELSE finds its marker.
    {"IFELSE true", "IFELSE(%c,1,ELSE,2)", {"c=T"}, "$0001"},
    {"IFELSE false", "IFELSE(%c,1,ELSE,2)", {"c=F"}, "$0002"},
    {"IFELSE empty condition shifts", "IFELSE(%c,1,ELSE,2)", {"c="}, "$0002"},
    {"IFELSE of NEGATIVE", "IFELSE(NEGATIVE(%n),1,2,ELSE,3)", {"n=-4"}, "$0001,$0002"},
    {"IFELSE with blanks", "IFELSE(T,1 2,ELSE,3)", {}, "$0001,$0002"},
    // A blank before a comma makes an empty item, which stays in the branch.
    {"IFELSE with blank before comma", "IFELSE(T,1 2 ,ELSE,3)", {}, "$0001,$0002,"},
    {"IFELSE nested", "IFELSE(%a,IFELSE(%b,1,ELSE,2),ELSE,3)", {"a=T", "b=F"}, "$0002"},
    {"ASIS keeps a parameter value", "ASIS(%p)", {"p=a b,\"c\""}, "a b,\"c\""},
};

class PhraseTest : public ::testing::TestWithParam<PhraseCase> {};

TEST_P(PhraseTest, ExpandsTo) {
  const PhraseCase& c = GetParam();
  tTestVoiceHolder holder;
  const tNameValueList params(c.params);
  EXPECT_EQ(holder.ExpandPhrase(c.offset, c.phrase, params), c.expected) << c.phrase;
}

INSTANTIATE_TEST_SUITE_P(ConditionMacros, PhraseTest, ::testing::ValuesIn(kPhraseCases));

}  // namespace
}  // namespace kestrova

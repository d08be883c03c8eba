// Tests of the rule-based number words: rule selection (the largest base,
// the rollback at exact multiples, radix and ">" exponents, >>>), [...],
// the substitutions of the negative and fraction rules, plural words, the
// phrase form over prompt numbers, and the bounds (depth, steps, a
// composition's budget) and unreadable lines. The rules of every locale of
// ICU are compared with ICU itself by tests/rbnf_test.cpp.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scnBounds.h"
#include "scnNumberRules.h"

namespace kestrova {
namespace {

// English words, plain text, the way ICU writes its own rules.
constexpr char kEnglish[] = R"(%spellout-numbering:
-x: minus >>;
x.x: << point >>;
0: zero;
1: one;
2: two;
3: three;
4: four;
5: five;
6: six;
7: seven;
8: eight;
9: nine;
10: ten;
11: eleven;
12: twelve;
13: thirteen;
14: fourteen;
15: fifteen;
16: sixteen;
17: seventeen;
18: eighteen;
19: nineteen;
20: twenty[->>];
30: thirty[->>];
40: forty[->>];
50: fifty[->>];
60: sixty[->>];
70: seventy[->>];
80: eighty[->>];
90: ninety[->>];
100: << hundred[ >>];
1000: << thousand[ >>];
1000000: << million[ >>];
1000000000: << billion[ >>];
)";

std::string Plain(const tNumberRules& rules, const char* set, std::int64_t n) {
  const tRulePlurals plurals;
  std::string out;
  const int s = rules.FindRuleSet(set);
  EXPECT_GE(s, 0) << set;
  if (s < 0) return "<no set>";
  if (!rules.Format(static_cast<std::size_t>(s), n, plurals, out)) return "<none>";
  return out;
}

std::string PlainDecimal(const tNumberRules& rules, const char* set, const char* number,
                         tFractions fractions = tFractions::kRound) {
  const tRulePlurals plurals;
  tRuleNumber value;
  EXPECT_TRUE(tRuleNumber::Read(number, value)) << number;
  std::string out;
  if (!rules.Format(static_cast<std::size_t>(rules.FindRuleSet(set)), value, plurals, out, nullptr, nullptr, nullptr,
                    fractions)) {
    return "<none>";
  }
  return out;
}

TEST(NumberRules, ChoosesTheLastRuleNotAboveTheNumberAndRollsBackAtExactMultiples) {
  tNumberRules rules;
  std::vector<tRuleError> errors;
  rules.ParseText(kEnglish, tRuleLiteral::kPlain, 0, &errors);
  EXPECT_TRUE(errors.empty());
  const struct {
    std::int64_t n;
    const char* words;
  } cases[] = {
      {0, "zero"},
      {19, "nineteen"},
      {20, "twenty"},  // the bracket's rule without its text
      {21, "twenty-one"},
      {40, "forty"},
      {47, "forty-seven"},
      {100, "one hundred"},
      {200, "two hundred"},  // 101's rule would say "two hundred zero": rolled back
      {999, "nine hundred ninety-nine"},
      {1000, "one thousand"},
      {2000000, "two million"},
      {1001001, "one million one thousand one"},
      {2147483647,
       "two billion one hundred forty-seven million four hundred eighty-three thousand six hundred forty-seven"},
      {-45, "minus forty-five"},
  };
  for (const auto& c : cases) EXPECT_EQ(Plain(rules, "spellout-numbering", c.n), c.words) << c.n;
}

TEST(NumberRules, TheMemoOfSmallNumbersChangesNoWords) {
  // The same words with and without the memo, in both forms, whether the
  // small numbers are met first alone or within larger ones.
  for (const tRuleLiteral literal : {tRuleLiteral::kPlain, tRuleLiteral::kPhrase}) {
    tNumberRules rules;
    if (literal == tRuleLiteral::kPlain) {
      rules.ParseText(kEnglish, literal, 0);
    } else {
      rules.ParseText("%s:\n0: 1;\n1: 2;\n2: 3;\n20: 20[,>>];\n100: << 100[ >>];\n1000: << 1000[ 99 >>];\n", literal,
                      0x10);
    }
    const tRulePlurals plurals;
    tRuleMemo memo;
    for (const std::int64_t n : {123456, 5, 999, 1000, 21, 2002, 120, 0, 101101, 999999}) {
      std::string plain;
      std::string kept = "x";
      ASSERT_TRUE(rules.Format(0, n, plurals, plain));
      ASSERT_TRUE(rules.Format(0, n, plurals, kept, nullptr, &memo));
      EXPECT_EQ(kept, (literal == tRuleLiteral::kPhrase ? "x," : "x") + plain) << n;
      std::string_view words;
      ASSERT_TRUE(memo.Find(0, n < 1000 ? n : n / 1000 % 1000, words)) << n;
    }
    std::string_view words;
    EXPECT_FALSE(memo.Find(1, 5, words));
  }
}

TEST(NumberRules, FractionsAreSpokenDigitByDigitAndNegativesByTheNegativeRule) {
  tNumberRules rules;
  rules.ParseText(kEnglish, tRuleLiteral::kPlain, 0);
  EXPECT_EQ(PlainDecimal(rules, "spellout-numbering", "1.5"), "one point five");
  EXPECT_EQ(PlainDecimal(rules, "spellout-numbering", "12.05"), "twelve point zero five");
  EXPECT_EQ(PlainDecimal(rules, "spellout-numbering", "-0.25"), "minus zero point two five");
  EXPECT_EQ(PlainDecimal(rules, "spellout-numbering", "-7"), "minus seven");
  tRuleNumber n;
  EXPECT_FALSE(tRuleNumber::Read("1.", n));
  EXPECT_FALSE(tRuleNumber::Read("1e5", n));
  EXPECT_FALSE(tRuleNumber::Read("", n));
  EXPECT_TRUE(tRuleNumber::Read("-0.0", n));
  EXPECT_FALSE(n.negative);
  EXPECT_TRUE(n.fraction.empty());
}

// A set without fraction rules: one whose rule only hands the number on
// (=%set=) hands on its fraction too, as ICU does; any other says the
// number rounded, or nothing when only exact words are wanted. A negative
// number meeting a fraction rule without a negative rule loses its sign,
// or says nothing when only exact words are wanted.
TEST(NumberRules, FractionsWithoutFractionRulesAreHandedOnRoundedOrRefused) {
  tNumberRules rules;
  rules.ParseText(std::string(kEnglish) +
                      "%handing-on:\n0: =%spellout-numbering=;\n"
                      "%own-words:\n0: nought;\n1: =%spellout-numbering= only;\n10: << tens;\n"
                      "%unsigned:\nx.x: << comma >>;\n0: =%spellout-numbering=;\n",
                  tRuleLiteral::kPlain, 0);
  for (const tFractions f : {tFractions::kRound, tFractions::kExact}) {
    EXPECT_EQ(PlainDecimal(rules, "handing-on", "3.25", f), "three point two five");
    EXPECT_EQ(PlainDecimal(rules, "handing-on", "-3.25", f), "minus three point two five");
    EXPECT_EQ(PlainDecimal(rules, "own-words", "1.25", f), "one point two five only");
    EXPECT_EQ(PlainDecimal(rules, "unsigned", "3.25", f), "three comma two five");
  }
  EXPECT_EQ(PlainDecimal(rules, "own-words", "0.25"), "nought");
  EXPECT_EQ(PlainDecimal(rules, "own-words", "0.25", tFractions::kExact), "<none>");
  EXPECT_EQ(PlainDecimal(rules, "own-words", "45.5", tFractions::kRound), "four only tens");
  EXPECT_EQ(PlainDecimal(rules, "own-words", "45.5", tFractions::kExact), "<none>");
  EXPECT_EQ(PlainDecimal(rules, "unsigned", "-3.25"), "three comma two five");
  EXPECT_EQ(PlainDecimal(rules, "unsigned", "-3.25", tFractions::kExact), "<none>");
}

TEST(NumberRules, FractionsBySetsOfDenominators) {
  // Russian: the fraction's denominator chosen by the nearest whole
  // numerator; "<<" after a set name says the numerator's leading zeros.
  constexpr char kRules[] = R"(%spellout:
0: =%%u=;
x.x: << $(cardinal,one{целая}other{целых})$ >%%fractions>;
0.x: >%%fractions>;
%%u:
0: ноль;
1: одна;
2: две;
5: пять;
20: двадцать[ >>];
%%fractions:
10: <%%u< $(cardinal,one{десятая}other{десятых})$;
100: <%%u< $(cardinal,one{сотая}other{сотых})$;
1000: <%%u<< $(cardinal,one{тысячная}other{тысячных})$;
)";
  tNumberRules rules;
  std::vector<tRuleError> errors;
  rules.ParseText(kRules, tRuleLiteral::kPlain, 0, &errors);
  EXPECT_TRUE(errors.empty());
  tRulePlurals russian;
  russian.Set(false, kOne, "v = 0 and i % 10 = 1 and i % 100 != 11");
  const auto say = [&](const char* number) {
    tRuleNumber value;
    EXPECT_TRUE(tRuleNumber::Read(number, value));
    std::string out;
    rules.Format(static_cast<std::size_t>(rules.FindRuleSet("spellout")), value, russian, out);
    return out;
  };
  EXPECT_EQ(say("0.5"), "пять десятых");
  EXPECT_EQ(say("2.25"), "две целых двадцать пять сотых");
  EXPECT_EQ(say("1.1"), "одна целая одна десятая");
  EXPECT_EQ(say("0.005"), "ноль ноль пять тысячных");
}

TEST(NumberRules, RadixExponentPredecessorAndOtherSets) {
  // Indian grouping (lakh 10^5, crore 10^7) and a radix of 20: the divisor
  // is the largest power of the radix not above the base.
  constexpr char kRules[] = R"(%%digit:
0: zero;
1: one;
2: two;
3: three;
4: four;
5: five;
10: ten;
11: eleven;
%spellout:
0: =%%digit=;
100: << hundred[ >>];
1000: << thousand[ >>];
100000: << lakh[ >>];
10000000: << crore[ >>];
%vigesimal:
0: =%%digit=;
20/20: << score[ >>];
%years:
0: =%spellout=;
1100>: << hundred[ >>>];
)";
  tNumberRules rules;
  std::vector<tRuleError> errors;
  rules.ParseText(kRules, tRuleLiteral::kPlain, 0, &errors);
  EXPECT_TRUE(errors.empty()) << errors.front().message;
  EXPECT_EQ(Plain(rules, "spellout", 1100000), "eleven lakh");
  EXPECT_EQ(Plain(rules, "spellout", 10200001), "one crore two lakh one");
  EXPECT_EQ(Plain(rules, "spellout", 2000), "two thousand");
  EXPECT_EQ(Plain(rules, "spellout", 2), "two");
  EXPECT_EQ(Plain(rules, "vigesimal", 45), "two score five");
  EXPECT_EQ(Plain(rules, "vigesimal", 40), "two score");
  // 1100 with one ">": divisor 100 instead of 1000; >>> says the rest by the
  // rule before (the %years 0 rule), not by choosing again.
  EXPECT_EQ(Plain(rules, "years", 1102), "eleven hundred two");
  // A private set is not found by its bare name, and has no default.
  EXPECT_LT(rules.FindRuleSet("digit"), 0);
  EXPECT_GE(rules.FindRuleSet("%%digit"), 0);
  EXPECT_EQ(rules.RuleSetName(static_cast<std::size_t>(rules.DefaultRuleSet())), "%spellout");
  // A number below the first rule's base has no words.
  tNumberRules late;
  late.ParseText("%s:\n10: ten;\n", tRuleLiteral::kPlain, 0);
  EXPECT_EQ(Plain(late, "s", 3), "<none>");
}

TEST(NumberRules, PluralWordsFollowTheLanguagesCategoriesOfTheCount) {
  constexpr char kRules[] = R"(%spellout:
0: =%%u=;
1000: << $(cardinal,one{тысяча}few{тысячи}other{тысяч})$[ >>];
%%u:
1: одна;
2: две;
5: пять;
21: двадцать >>;
%ord:
0: =%%u=$(ordinal,=1{st}one{-one}two{nd}other{th})$;
)";
  tNumberRules rules;
  rules.ParseText(kRules, tRuleLiteral::kPlain, 0);
  tRulePlurals russian;
  russian.Set(false, kOne, "v = 0 and i % 10 = 1 and i % 100 != 11");
  russian.Set(false, kFew, "v = 0 and i % 10 = 2..4 and i % 100 != 12..14");
  russian.Set(true, kTwo, "n % 10 = 2");
  const auto say = [&](const char* set, std::int64_t n) {
    std::string out;
    rules.Format(static_cast<std::size_t>(rules.FindRuleSet(set)), n, russian, out);
    return out;
  };
  EXPECT_EQ(say("spellout", 1000), "одна тысяча");
  EXPECT_EQ(say("spellout", 2005), "две тысячи пять");
  EXPECT_EQ(say("spellout", 5000), "пять тысяч");
  EXPECT_EQ(say("spellout", 21000), "двадцать одна тысяча");
  EXPECT_EQ(say("ord", 1), "однаst");  // an exact value before the category
  EXPECT_EQ(say("ord", 2), "двеnd");
  EXPECT_EQ(say("ord", 5), "пятьth");
  // Without categories every count is "other"; Plural.1 and Plural.4 of a
  // table stand for one and few.
  tNameValueList table(tItems{"Plural.1=n = 1", "Plural.4=n = 2..4"});
  const tRulePlurals fromTable = tRulePlurals::FromTable(&table);
  EXPECT_EQ(fromTable.Select(false, 1), kOne);
  EXPECT_EQ(fromTable.Select(false, 3), kFew);
  EXPECT_EQ(fromTable.Select(false, 7), kOther);
  EXPECT_EQ(fromTable.Select(true, 1), kOther);
  tNameValueList declared(tItems{"Plural.1=n = 1", "Cardinal.two=n = 2", "Ordinal.few=n = 3"});
  const tRulePlurals fromKeys = tRulePlurals::FromTable(&declared);
  EXPECT_EQ(fromKeys.Select(false, 1), kOther);  // Cardinal. keys replace Plural.1
  EXPECT_EQ(fromKeys.Select(false, 2), kTwo);
  EXPECT_EQ(fromKeys.Select(true, 3), kFew);
}

TEST(NumberRules, PhraseRulesSpeakPromptNumbersWithTheTablesOffset) {
  // The lines as a table keeps them: keys beside the rules, blanks around
  // the first "=" trimmed away by the store.
  const std::vector<std::string> lines = {"Base=$100",
                                          "%spellout-cardinal:",
                                          "0: 0;",
                                          "1: 1;",
                                          "2: 2;",
                                          "20: 20[,>>];",
                                          "100: << 100[ >>];",
                                          "Plural.1=n = 1",
                                          "%spellout-feminine:",
                                          "0:=%spellout-cardinal=;",
                                          "1: 51;",
                                          "2: 52;",
                                          "20: 20[ >>];",
                                          "1000: <%spellout-feminine< $(cardinal,one{60}other{61})$[ 62 >>];"};
  EXPECT_TRUE(tNumberRules::StatesRules(lines));
  EXPECT_FALSE(tNumberRules::StatesRules({"Base=$100", "%x:=1", "1=2"}));
  tNumberRules rules;
  std::vector<tRuleError> errors;
  rules.Parse(lines, tRuleLiteral::kPhrase, 0x100, &errors);
  EXPECT_TRUE(errors.empty());
  tRulePlurals plurals;
  plurals.Set(false, kOne, "n = 1");
  const auto say = [&](const char* set, std::int64_t n) {
    std::string out;
    rules.Format(static_cast<std::size_t>(rules.FindRuleSet(set)), n, plurals, out);
    return out;
  };
  EXPECT_EQ(say("spellout-cardinal", 21), "$0114,$0101");
  EXPECT_EQ(say("spellout-cardinal", 102), "$0101,$0164,$0102");
  EXPECT_EQ(say("spellout-feminine", 2), "$0134");
  EXPECT_EQ(say("spellout-feminine", 1000), "$0133,$013C");
  EXPECT_EQ(say("spellout-feminine", 22001), "$0114,$0134,$013D,$013E,$0133");
}

TEST(NumberRules, UnreadableLinesAreSkippedWithTheirPlaceAndReason) {
  const std::vector<std::string> lines = {
      "0: stray;",  // before any set
      "%s:",
      "0: zero;",
      "abc: x;",  // no descriptor
      "5/1: x;",  // radix below 2
      "3: x;",
      "2: y;",                  // out of order
      "7: <<",                  // unterminated substitution? "<<" ends itself
      "8: a >%nowhere> b;",     // a set that is not stated: says nothing
      "9: $(cardinal,one{a);",  // unterminated plural
      "10: text; more",         // text after ";"
      "-x: << minus;",          // "<" in the negative rule
      "%s:",                    // stated twice
  };
  tNumberRules rules;
  std::vector<tRuleError> errors;
  rules.Parse(lines, tRuleLiteral::kPlain, 0, &errors);
  std::vector<std::size_t> errorLines;
  for (const tRuleError& e : errors) {
    errorLines.push_back(e.line);
    EXPECT_FALSE(e.message.empty());
    EXPECT_GE(e.column, 1u);
  }
  std::sort(errorLines.begin(), errorLines.end());
  const std::vector<std::size_t> expected = {0, 3, 4, 6, 8, 9, 10, 11, 12};
  EXPECT_EQ(errorLines, expected);
  EXPECT_EQ(Plain(rules, "s", 0), "zero");
  EXPECT_EQ(Plain(rules, "s", 4), "x");
  EXPECT_EQ(Plain(rules, "s", 8), "<none>");
}

TEST(NumberRules, BoundedDepthStepsAndBudget) {
  tNumberRules rules;
  // A set that calls itself for ever, and one whose words double at every
  // level.
  rules.ParseText("%loop:\n0: =%loop=;\n%wide:\n0: x;\n1: =%wide2= =%wide2=;\n%wide2:\n0: =%wide=;\n",
                  tRuleLiteral::kPlain, 0);
  EXPECT_EQ(Plain(rules, "loop", 5), "<none>");
  EXPECT_EQ(Plain(rules, "wide", 0), "x");
  EXPECT_EQ(Plain(rules, "wide", 1), "<none>");
  // A composition's budget is charged: a small one ends the words.
  tNumberRules english;
  english.ParseText(kEnglish, tRuleLiteral::kPlain, 0);
  tExpansionBounds bounds;
  bounds.StartRequest(20, nullptr);
  ASSERT_TRUE(bounds.StartComposition(1));
  std::string out;
  const tRulePlurals plurals;
  EXPECT_FALSE(english.Format(static_cast<std::size_t>(english.FindRuleSet("spellout-numbering")), 1234567, plurals,
                              out, &bounds));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(bounds.Exhausted());
  bounds.EndComposition();
  // A stop flag ends them at once.
  std::atomic<bool> stop{true};
  tExpansionBounds stopped;
  stopped.StartRequest(100000, &stop);
  stopped.StartComposition(1);
  out.clear();
  EXPECT_FALSE(english.Format(0, 5, plurals, out, &stopped));
  stopped.EndComposition();
  // A line over the length bound is refused.
  std::vector<tRuleError> errors;
  rules.Parse({"%s:", "0: " + std::string(kMaxRuleLineLength, 'a') + ";"}, tRuleLiteral::kPlain, 0, &errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 1u);
}

// A witness hears the set and the rule, as written, behind each literal
// word, innermost rule first; kept words do not hide them.
TEST(NumberRules, AWitnessHearsTheRuleBehindEachWord) {
  tNumberRules rules;
  rules.ParseText(std::string(kEnglish) + "%%myriads:\n0: =%spellout-numbering=;\n10000/100: << myriad[ >>];\n",
                  tRuleLiteral::kPlain, 0);
  struct tHeard final : tRuleWitness {
    std::string text;
    void OnRuleWords(std::string_view set, std::string_view rule, std::string_view words) override {
      text += std::string(set) + " " + std::string(rule) + ": " + std::string(words) + "\n";
    }
  };
  const tRulePlurals plurals;
  tRuleMemo memo;
  for (int round = 0; round < 2; ++round) {
    tHeard heard;
    std::string out;
    ASSERT_TRUE(rules.Format(0, -121, plurals, out, nullptr, &memo, &heard));
    EXPECT_EQ(out, "minus one hundred twenty-one");
    EXPECT_EQ(heard.text,
              "%spellout-numbering -x: minus \n%spellout-numbering 1: one\n%spellout-numbering 100:  hundred \n"
              "%spellout-numbering 20: twenty-\n%spellout-numbering 1: one\n")
        << "round " << round;
  }
  const int set = rules.FindRuleSet("%%myriads");
  ASSERT_GE(set, 0);
  tHeard heard;
  std::string out;
  ASSERT_TRUE(rules.Format(static_cast<std::size_t>(set), 20000, plurals, out, nullptr, nullptr, &heard));
  EXPECT_EQ(out, "two myriad");
  EXPECT_EQ(heard.text, "%spellout-numbering 2: two\n%%myriads 10000/100:  myriad\n");
  // Every word of every rule, the plural words too.
  tNumberRules plural;
  plural.ParseText("%a:\n0: zero;\n1000: << $(cardinal,one{thousand}other{thousands})$[ >>];\n", tRuleLiteral::kPlain,
                   0);
  tHeard all;
  plural.ForEachWords(all);
  // 1000 and (with "[ >>]") 1001: the blank before the plural, the words of
  // each category, the blank after it.
  EXPECT_EQ(all.text,
            "%a 0: zero\n"
            "%a 1000:  \n%a 1000: thousand\n%a 1000: thousands\n"
            "%a 1000:  \n%a 1000: thousand\n%a 1000: thousands\n%a 1000:  \n");
}

}  // namespace
}  // namespace kestrova

// Tests of the phrase scanner, prompt identifiers and rendered phrases.
#include "scnPhraseScanner.h"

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

#include <gtest/gtest.h>

#include "support/ShowText.h"

namespace kestrova {
namespace {

using namespace std::string_literals;
using testshow::Show;
using testshow::SplitCase;

// ------------------------------------------------------------- phrases

struct Tok {
  // A token as the table compares it: its kind, its text as WordText gives it, and its arguments
  // copied out of the phrase.
  TokenKind kind;
  std::string text;
  std::string args;
  bool operator==(const Tok&) const = default;
};

// Renders a token list for a failure message: each kind as its integer, then the text, then the
// arguments in parentheses when there are any.
std::string Show(const std::vector<Tok>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    out += std::to_string(static_cast<int>(t.kind)) + ":" + Show(t.text) +
           (t.args.empty() ? "" : "(" + Show(t.args) + ")") + " ";
  }
  return out;
}

// The token's text is shown as WordText gives it ("12." stands for "12.0").
TEST(ScnUtilPhrase, TokenScannerReadsEveryKindAndStopsAtMalformedText) {
  // One-letter aliases keep each table row on one line.
  constexpr auto N = TokenKind::tkNumber;
  constexpr auto C = TokenKind::tkCall;
  constexpr auto P = TokenKind::tkParameter;
  constexpr auto W = TokenKind::tkWord;
  constexpr auto M = TokenKind::tkMacroRef;
  constexpr auto D = TokenKind::tkDecimal;
  // A comma right after a token is consumed as that token's terminator, so "1, 2,3" gives three
  // numbers. A comma after a blank or after another comma reaches Next on its own and comes back
  // as a word with empty text, as in "1 ,2" and "1,,2".
  const struct {
    // Malformed text ends the reading with tkEnd and is left unconsumed, so restAtEnd holds it: "1
    // 1.5x" gives the 1 and leaves "1.5x". A "$" alone is a number token.
    std::string phrase;
    // The character right after a call's ")" is taken with the call, so in "NUMBER(%a)5 6" the 5
    // never becomes a token. "NUMBER(%a" never closes: the scan reaches the end, and the arguments
    // stop one before it, giving "%".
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
    // The guard caps the loop at 100 tokens, more than any row holds, so a scanner that kept
    // returning tokens would fail the comparison instead of looping forever.
    for (int guard = 0; guard < 100; ++guard) {
      const tToken t = scanner.Next();
      if (t.kind == TokenKind::tkEnd) break;
      // WordText turns a decimal ending in "." into "12.0"; the raw span is checked in the next
      // test.
      tokens.push_back({t.kind, WordText(t), std::string(t.args)});
    }
    EXPECT_EQ(tokens, c.tokens) << Show(c.phrase) << " gave " << Show(tokens);
    // Rest is what Next left unread when it returned tkEnd: empty after a full read, otherwise the
    // malformed text.
    EXPECT_EQ(scanner.Rest(), c.restAtEnd) << Show(c.phrase);
  }
}

// Where each token stands: the offsets of the token and of a call's
// arguments, the spans as they lie in the phrase (a bare decimal point kept),
// whether a call found its ")", and where reading stopped.
TEST(ScnUtilPhrase, TokenScannerGivesSpansAndOffsetsInThePhrase) {
  // Everything Next reports about one token, with the text copied raw rather than through
  // WordText.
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
  // In "\tNUMBER(%a, 2) x" the call starts at 1, after the tab, and its arguments at 1 + 6 + 1 =
  // 8. The blank after ")" goes with the call, so x is at 15 and reading stops at the phrase
  // length 16. In "1 F(x " the scan ends at 5, the end of "F(x", and the arguments stop one before
  // that end, leaving none.
  const struct {
    std::string phrase;
    std::vector<tSpan> tokens;
    std::size_t stop;  // offset of the unread rest at tkEnd
    std::string rest;
  } cases[] = {
      {"", {}, 0, ""},
      {"  1 ,  $2A", {{N, "1", 2, "", 0, true}, {W, "", 4, "", 0, true}, {N, "$2A", 7, "", 0, true}}, 10, ""},
      {" 12. 3.25", {{D, "12.", 1, "", 0, true}, {D, "3.25", 5, "", 0, true}}, 9, ""},
      {"\tNUMBER(%a, 2) x", {{C, "NUMBER", 1, "%a, 2", 8, true}, {W, "x", 15, "", 0, true}}, 16, ""},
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
        // The tkEnd token's offset is where the unread rest starts, the same value RestOffset
        // gives.
        EXPECT_EQ(t.offset, c.stop) << Show(c.phrase);
        break;
      }
      tokens.push_back({t.kind, std::string(t.text), t.offset, std::string(t.args), t.argsOffset, t.closed});
    }
    EXPECT_EQ(tokens, c.tokens) << Show(c.phrase);
    EXPECT_EQ(scanner.Rest(), c.rest) << Show(c.phrase);
    // For "  ab-c  " reading stops at 2, past the leading blanks, and the rest is "ab-c" with its
    // trailing blanks trimmed.
    EXPECT_EQ(scanner.RestOffset(), c.stop) << Show(c.phrase);
  }
}

// On any phrase the spans lie inside the phrase where the offsets say, a
// parameter's or macro reference's name right after its "%" or "@"; a
// call is closed exactly when balanced arguments are followed by ")"; and
// every token moves the reading on (a view into anything else would dangle,
// a token that reads nothing would loop).
TEST(ScnUtilPhrase, TokenScannerSpansLieInThePhraseOnRandomPhrases) {
  // The pieces mix every way a token can start with bytes that break tokens: tab, "-", a quote, a
  // byte above 127, code 0 and unbalanced parentheses.
  const char* const pieces[] = {"1", "$", "A",  "f", "x",  "_", ".",       ",",   " ",   "(",  ")",
                                "%", "@", "\t", "-", "\"", "9", "NUMBER(", "12.", "0.5", "\0", "\xE0"};
  // The same seed gives the same 20000 phrases on each run.
  std::mt19937 random(11);
  for (int i = 0; i < 20000; ++i) {
    std::string phrase;
    // At most 11 pieces of at most 7 characters make at most 77 characters. Each token reads at
    // least one, so the 100-token guard stays ahead of any phrase.
    const std::size_t length = random() % 12;
    for (std::size_t k = 0; k < length; ++k) {
      const char* piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
      // The "\0" piece is an empty C string, so its code-0 character is added by hand.
      phrase += *piece == '\0' ? std::string(1, '\0') : std::string(piece);
    }
    const std::string_view whole = phrase;
    tTokenScanner scanner(whole);
    for (int guard = 0; guard < 100; ++guard) {
      // The end of the unread rest within the phrase must never grow and never pass the phrase
      // end.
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
        // Comparing pointers, and not only contents, shows the text is a view into the phrase
        // itself. A parameter or macro reference starts one past its "%" or "@".
        EXPECT_EQ(t.text.data(), whole.data() + t.offset + (named ? 1 : 0)) << Show(phrase);
        EXPECT_EQ(whole.substr(t.offset + (named ? 1 : 0), t.text.size()), t.text) << Show(phrase);
      }
      if (t.kind != TokenKind::tkCall) {
        // Only calls carry arguments; every other kind keeps args empty, argsOffset 0 and closed
        // true.
        EXPECT_TRUE(t.args.empty() && t.argsOffset == 0 && t.closed) << Show(phrase);
        continue;
      }
      // The arguments start right after the name and its "(".
      EXPECT_EQ(t.argsOffset, t.offset + t.text.size() + 1) << Show(phrase);
      EXPECT_EQ(whole.substr(t.argsOffset, t.args.size()), t.args) << Show(phrase);
      // Recounts the parentheses in the arguments to derive closed independently of the scanner:
      // balanced, back at depth 0, and followed in the phrase by ")".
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
  // The identifier is "$" followed by uppercase hex, padded with zeros to four digits and never
  // cut: 65536 needs five digits and gets five.
  const struct {
    std::uint32_t value;
    std::string expected;
  } cases[] = {
      {0, "$0000"},
      {7, "$0007"},
      {256, "$0100"},
      {0xABCD, "$ABCD"},
      {65536, "$10000"},
      {0x7FFFFFFF, "$7FFFFFFF"},
      {0xFFFFFFFF, "$FFFFFFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PromptIdent(c.value), c.expected);
    // Starting from "x" shows that AppendPromptIdent adds to what is already there rather than
    // replacing it.
    std::string out = "x";
    AppendPromptIdent(out, c.value);
    EXPECT_EQ(out, "x" + c.expected);
  }
}

TEST(ScnUtilPhrase, RenderPhraseTurnsNumbersIntoPromptIdentifiers) {
  // Each number is read by IntegerOf, and the offset is added in unsigned 32 bits: "$FFFF" + 1 =
  // 0x10000 gives "$10000", "2147483647" + 1 wraps to "$80000000", and 7 + (-8) gives "$FFFFFFFF".
  const struct {
    std::string phrase;
    std::int32_t offset;
    // RenderPhrase uses -1 as IntegerOf's fallback, so "$FFFFFFFF", which reads as -1, is dropped
    // like a rejected number. Empty words from stray commas add nothing, so "1,,,2" gives two
    // identifiers, and "NUMBER(%a)5" loses its 5 to the call.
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
      {"$FFFFFFFF", 5, ""},                  // reads as -1: no identifier
      {"$FFFFFFFE", 1, "$FFFFFFFF"},
      {"2147483647", 1, "$80000000"},  // the sum wraps in 32 bits
      {"7", -8, "$FFFFFFFF"},
      {"0", 0, "$0000"},
      {"1,,,2", 0, "$0001,$0002"},
      {"", 7, ""},
      {"IF(EMPTY(%x),1,2) @M", 0, "IF(EMPTY(%x),1,2),@M"},
  };
  for (const auto& c : cases) {
    // The offset is printed as well, because it changes how the same phrase renders.
    EXPECT_EQ(RenderPhrase(c.offset, c.phrase), c.expected) << Show(c.phrase) << " offset " << c.offset;
  }
}

TEST(ScnUtilSize, TenMegabytePhrase) {
  // kSize is 10 MiB, an even count, so "1," fills it exactly: 5,242,880 numbers, each comma
  // consumed as a terminator.
  constexpr std::size_t kSize = 10u << 20;
  std::string phrase;
  phrase.reserve(kSize + 16);
  while (phrase.size() < kSize) phrase += "1,";
  const std::string rendered = RenderPhrase(0, phrase);
  // Each "1" renders as "$0001" plus a separating comma, 6 characters, less the comma that would
  // come before the first.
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
  // Blanks trim to nothing, and each comma is an empty word that RenderPhrase skips, so both
  // phrases render as "".
  EXPECT_EQ(RenderPhrase(0, std::string(kSize, ' ')), "");
  EXPECT_EQ(RenderPhrase(0, std::string(kSize, ',')), "");
}

}  // namespace
}  // namespace kestrova

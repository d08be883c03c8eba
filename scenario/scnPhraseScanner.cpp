// The phrase scanner. A token is read in one pass over its bytes and the
// scanner never looks back, so a phrase costs time in proportion to its
// length. Nothing here keeps state; any thread.
#include "scnPhraseScanner.h"

#include "scnNumberText.h"
#include "scnText.h"

namespace kestrova {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Phrase tokens end at a space (code 32 only) or a comma.
bool IsTokenEnd(char c) { return c == ' ' || c == ','; }

}  // namespace

tToken tTokenScanner::Next() {
  tToken token;
  std::string_view& rest = rest_;
  rest = TrimView(rest);
  token.offset = RestOffset();
  if (rest.empty()) return token;
  const std::size_t n = rest.size();
  // Removes the token and the one terminator after it (0-based `end` is the
  // terminator's index; it may lie past the end).
  auto consumeThrough = [&rest, n](std::size_t end) { rest.remove_prefix(end + 1 > n ? n : end + 1); };
  const char c = rest.front();

  if (c == ',') {
    rest.remove_prefix(1);
    token.kind = TokenKind::tkWord;
    return token;
  }

  if (c == '$') {
    std::size_t i = 1;
    while (i < n && HexDigitValue(rest[i]) >= 0) ++i;
    if (i < n && !IsTokenEnd(rest[i])) return token;
    token.text = rest.substr(0, i);
    token.kind = TokenKind::tkNumber;
    consumeThrough(i);
    return token;
  }

  if (IsDecimalDigit(c)) {
    std::size_t i = 1;
    while (i < n && IsDecimalDigit(rest[i])) ++i;
    if (i >= n || IsTokenEnd(rest[i])) {
      token.text = rest.substr(0, i);
      token.kind = TokenKind::tkNumber;
      consumeThrough(i);
      return token;
    }
    if (rest[i] != '.') return token;
    std::size_t j = i + 1;
    while (j < n && IsDecimalDigit(rest[j])) ++j;
    if (j < n && !IsTokenEnd(rest[j])) return token;
    token.text = rest.substr(0, j);
    token.kind = TokenKind::tkDecimal;
    consumeThrough(j);
    return token;
  }

  if (IsLetter(c)) {
    std::size_t i = 1;
    while (i < n && (IsLetter(rest[i]) || IsDecimalDigit(rest[i]) || rest[i] == '_')) ++i;
    if (i >= n || IsTokenEnd(rest[i])) {
      token.text = rest.substr(0, i);
      token.kind = TokenKind::tkWord;
      consumeThrough(i);
      return token;
    }
    if (rest[i] != '(') return token;
    const std::size_t a = i + 1;
    std::size_t k = a;
    int depth = 1;
    while (k < n && depth > 0) {
      if (rest[k] == '(') {
        ++depth;
      } else if (rest[k] == ')') {
        --depth;
      }
      ++k;
    }
    // k is one past the closing ")" (or the end): the arguments stop before
    // it, and the character at k goes with the call.
    token.text = rest.substr(0, i);
    token.args = k >= a + 1 ? rest.substr(a, k - 1 - a) : std::string_view();
    token.argsOffset = token.offset + a;
    token.closed = depth == 0;
    token.kind = TokenKind::tkCall;
    consumeThrough(k);
    return token;
  }

  if (c == '%' || c == '@') {
    if (n < 2 || !IsLetter(rest[1])) return token;
    std::size_t i = 2;
    while (i < n && (IsLetter(rest[i]) || IsDecimalDigit(rest[i]) || rest[i] == '_' || rest[i] == '.')) ++i;
    if (i < n && !IsTokenEnd(rest[i]) && rest[i] != ')') return token;
    token.text = rest.substr(1, i - 1);
    token.kind = c == '%' ? TokenKind::tkParameter : TokenKind::tkMacroRef;
    consumeThrough(i);
    return token;
  }

  return token;
}

std::string WordText(const tToken& token) {
  std::string text(token.text);
  if (token.kind == TokenKind::tkDecimal && text.back() == '.') text += '0';
  return text;
}

void AppendPromptIdent(std::string& out, std::uint32_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char digits[8];
  int count = 0;
  do {
    digits[count++] = kHex[value & 0xFU];
    value >>= 4;
  } while (value != 0);
  out += '$';
  for (int pad = count; pad < 4; ++pad) out += '0';
  while (count > 0) out += digits[--count];
}

std::string PromptIdent(std::uint32_t value) {
  std::string out;
  AppendPromptIdent(out, value);
  return out;
}

std::string RenderPhrase(std::int32_t offset, std::string_view phrase) {
  std::string result;
  tTokenScanner scanner(phrase);
  auto separate = [&result] {
    if (!result.empty()) result += ',';
  };
  for (;;) {
    const tToken token = scanner.Next();
    switch (token.kind) {
      case TokenKind::tkEnd:
        return result;
      case TokenKind::tkNumber: {
        const std::int32_t v = IntegerOf(token.text, -1);
        if (v == -1) break;
        separate();
        AppendPromptIdent(result, static_cast<std::uint32_t>(v) + static_cast<std::uint32_t>(offset));
        break;
      }
      case TokenKind::tkCall:
        separate();
        result += token.text;
        result += '(';
        result += token.args;
        result += ')';
        break;
      case TokenKind::tkParameter:
      case TokenKind::tkMacroRef: {
        separate();
        result += token.kind == TokenKind::tkParameter ? '%' : '@';
        result += TrimView(token.text);
        break;
      }
      case TokenKind::tkWord:
      case TokenKind::tkDecimal:
        if (token.text.empty()) break;
        separate();
        result += token.text;
        // "12." reads as "12.0".
        if (token.kind == TokenKind::tkDecimal && token.text.back() == '.') result += '0';
        break;
    }
  }
}

}  // namespace kestrova

// The text rules that every part of Kestrova shares: which bytes are blanks,
// trimming, upper-casing by the system's code page, names that match
// ignoring case, and the lines of a text.
//
// Pure functions that never fail on malformed input; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scnTypes.h"

namespace kestrova {

// True for the characters that trimming removes (codes 0 to 32).
inline bool IsTrimChar(char c) { return static_cast<unsigned char>(c) <= 32; }
// True for a blank (codes 1 to 32): ends an unquoted comma-list item.
inline bool IsBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

std::string Trim(std::string_view text);
inline std::string_view TrimView(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && IsTrimChar(text[b])) ++b;
  while (e > b && IsTrimChar(text[e - 1])) --e;
  return text.substr(b, e - b);
}
// Upper-cases by the ANSI code page's rules; same length.
std::string UpperCase(std::string_view text);
// UpperCase without allocating: the result is a view into `buffer` when
// the text fits and is plain ASCII (where every code page's rule is one
// byte for one byte), else into `spare`.
template <std::size_t N>
std::string_view UpperCaseView(std::string_view text, char (&buffer)[N], std::string& spare);
// Names match when they are equal after both are upper-cased.
// (Names of different lengths never match: that test is made in line.)
bool SameNameOfEqualLength(std::string_view a, std::string_view b);
inline bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SameNameOfEqualLength(a, b);
}
// The platform's upper-casing of each single byte.
const unsigned char* UpperByteTable();

template <std::size_t N>
std::string_view UpperCaseView(std::string_view text, char (&buffer)[N], std::string& spare) {
  if (text.size() <= N) {
    const unsigned char* const upper = UpperByteTable();
    bool ascii = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      ascii = ascii && c < 0x80;
      buffer[i] = static_cast<char>(upper[c]);
    }
    if (ascii) return std::string_view(buffer, text.size());
  }
  spare = UpperCase(text);
  return spare;
}
// True when upper-casing an upper-cased text changes nothing.
bool UpperCaseIsStable();

// Lines of a text: CR LF, a lone CR and a lone LF each end one line; the
// text ends at its first NUL byte.
tItems SplitLines(std::string_view text);
// Calls `take(line)` with a view of each line that SplitLines would give,
// in order, without copying any.
template <typename Take>
void ForEachLineView(std::string_view text, Take&& take) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::size_t p = 0;
  const std::size_t n = text.size();
  // The next CR and LF at or after p, each searched for again only once
  // passed, so that the text is read a few times at most.
  std::size_t cr = text.find('\r');
  std::size_t lf = text.find('\n');
  while (p < n) {
    if (cr < p) cr = text.find('\r', p);
    if (lf < p) lf = text.find('\n', p);
    const std::size_t e = cr < lf ? cr : lf;
    if (e == std::string_view::npos) {
      take(text.substr(p));
      return;
    }
    take(text.substr(p, e - p));
    p = e;
    if (p < n && text[p] == '\r') ++p;
    if (p < n && text[p] == '\n') ++p;
  }
}

}  // namespace kestrova

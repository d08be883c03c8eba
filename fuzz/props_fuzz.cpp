// Fuzzes the text rules against independent readings written here: the
// first byte picks a property.
//  0: IntegerOf agrees with a reference parse, and so does an integer item.
//  1: JoinCommaList then SplitCommaList gives the items back (items encoded
//     in the input with length bytes), and splitting is stable.
//  2: ReadFloatItem accepts exactly the locale-free number syntax and, where
//     the value is comfortably inside the double range, gives its value.
#include <cmath>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "scnCommaList.h"
#include "scnNumberText.h"

namespace {

using namespace kestrova;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Spaces, a sign, then "$", "x", "X", "0x" or "0X" with at most eight
// significant hexadecimal digits (a 32-bit pattern), or decimal digits
// within the 32-bit range; nothing after.
std::optional<std::int32_t> ReferenceInteger(std::string_view t) {
  std::size_t p = 0;
  while (p < t.size() && t[p] == ' ') ++p;
  bool negative = false;
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) negative = t[p++] == '-';
  if (p >= t.size()) return std::nullopt;
  bool hex = false;
  if (t[p] == '$' || t[p] == 'x' || t[p] == 'X') {
    hex = true;
    p += 1;
  } else if (t[p] == '0' && p + 1 < t.size() && (t[p + 1] == 'x' || t[p + 1] == 'X')) {
    hex = true;
    p += 2;
  }
  if (p >= t.size()) return std::nullopt;
  if (hex) {
    std::uint32_t pattern = 0;
    int significant = 0;
    for (; p < t.size(); ++p) {
      const int v = HexValue(t[p]);
      if (v < 0) return std::nullopt;
      if (significant > 0 || v != 0) ++significant;
      if (significant > 8) return std::nullopt;
      pattern = pattern * 16u + static_cast<std::uint32_t>(v);
    }
    return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
  }
  std::int64_t value = 0;
  for (; p < t.size(); ++p) {
    if (!IsDigit(t[p])) return std::nullopt;
    value = value * 10 + (t[p] - '0');
    if (value > std::int64_t{2147483648}) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void CheckIntegers(std::string_view text) {
  const std::optional<std::int32_t> expected = ReferenceInteger(text);
  const std::string detail(text);
  for (const std::int32_t fallback : {std::int32_t{0}, std::int32_t{65535}, std::int32_t{-1}}) {
    fuzz::Check(IntegerOf(text, fallback) == expected.value_or(fallback), "IntegerOf reads integers", detail);
  }
  const std::string item = GetListItem(text, 0);
  const std::optional<std::int32_t> itemValue = ReferenceInteger(item);
  const bool shouldRead = itemValue.has_value() && *itemValue != 65535;
  // An integer argument item as the value macros read it.
  const std::int32_t got = IntegerOf(item, kNotAnInteger);
  const bool read = got != kNotAnInteger;
  fuzz::Check(read == shouldRead, "integer items read except 65535", detail);
  fuzz::Check(got == (shouldRead ? *itemValue : 65535), "an integer item gives the value or 65535", detail);
}

// Items encoded as (length byte, bytes)*: any byte may appear in an item.
void CheckCommaRoundTrip(fuzz::Reader& in) {
  tItems items;
  while (!in.AtEnd()) items.emplace_back(in.Take(in.Byte() % 16));
  const std::string joined = JoinCommaList(items);
  fuzz::Check(SplitCommaList(joined) == items, "split gives back the joined items", joined);
  // Whatever a text is, its items survive one more round.
  const tItems again = SplitCommaList(joined + ", \"x" + joined);
  fuzz::Check(SplitCommaList(JoinCommaList(again)) == again, "split of a join is stable", joined);
}

struct FloatSyntax {
  bool valid = false;
  bool anyDigit = false;
  std::string mantissaAndExponent;  // the text after leading spaces
  std::int64_t digits = 0;          // significant mantissa digits
  std::int64_t scale = 0;           // exponent less fraction digits, capped
};

FloatSyntax ReferenceFloat(std::string_view t) {
  FloatSyntax s;
  std::size_t p = 0;
  while (p < t.size() && t[p] == ' ') ++p;
  s.mantissaAndExponent = std::string(t.substr(p));
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
  if (p >= t.size()) return s;  // empty, or spaces and a sign only
  bool leading = true;
  for (; p < t.size() && IsDigit(t[p]); ++p) {
    s.anyDigit = true;
    if (leading && t[p] == '0') continue;
    leading = false;
    ++s.digits;
  }
  std::int64_t fraction = 0;
  if (p < t.size() && t[p] == '.') {
    for (++p; p < t.size() && IsDigit(t[p]); ++p) {
      s.anyDigit = true;
      ++fraction;
      if (leading && t[p] == '0') continue;
      leading = false;
      ++s.digits;
    }
  }
  std::int64_t exponent = 0;
  if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
    ++p;
    bool negative = false;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) negative = t[p++] == '-';
    if (p >= t.size() || !IsDigit(t[p])) return s;
    for (; p < t.size() && IsDigit(t[p]); ++p) {
      if (exponent < 100000) exponent = exponent * 10 + (t[p] - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (p != t.size()) return s;
  s.valid = true;
  s.scale = exponent - fraction;
  return s;
}

void CheckFloat(std::string_view list, std::int32_t index) {
  const std::string item = GetListItem(list, index);
  const FloatSyntax syntax = ReferenceFloat(item);
  double value = 0.0;
  const bool read = ReadFloatItem(item, value);
  if (!syntax.valid) {
    fuzz::Check(!read, "ReadFloatItem refuses what is not a number", item);
    return;
  }
  if (!syntax.anyDigit) {
    fuzz::Check(read && value == 0.0, "a mantissa without digits reads as zero", item);
    return;
  }
  // Far from the limits of a double, a number must be read, and read right;
  // near them the reading is the implementation's business.
  const bool comfortable = syntax.digits <= 15 && syntax.scale >= -280 && syntax.scale + syntax.digits <= 280;
  if (!comfortable) return;
  fuzz::Check(read, "ReadFloatItem reads a number", item);
  errno = 0;
  const double expected = std::strtod(syntax.mantissaAndExponent.c_str(), nullptr);
  const double tolerance = std::fabs(expected) * 1e-12;
  fuzz::Check(std::fabs(value - expected) <= tolerance, "ReadFloatItem gives the value", item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const std::uint8_t property = in.Byte();
  switch (property % 3) {
    case 0:
      CheckIntegers(in.Rest());
      break;
    case 1:
      CheckCommaRoundTrip(in);
      break;
    default: {
      const std::int32_t index = static_cast<std::int8_t>(in.Byte()) % 4;
      const std::string_view list = in.Rest();
      CheckFloat(list, index);
      break;
    }
  }
  return 0;
}

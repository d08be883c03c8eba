// Reading numbers. Each reader looks at its text once and stops accumulating
// as soon as the value leaves its range, so a long run of digits costs one
// pass and never overflows. Nothing here keeps state; any thread.
#include "scnNumberText.h"

#include <charconv>
#include <string>
#include <system_error>

#include "scnCommaList.h"

namespace kestrova {

std::int32_t IntegerOf(std::string_view text, std::int32_t fallback) {
  std::size_t p = 0;
  const std::size_t n = text.size();
  while (p < n && text[p] == ' ') ++p;
  bool negative = false;
  if (p < n && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  if (p >= n) return fallback;

  bool hex = false;
  if (text[p] == '$' || text[p] == 'x' || text[p] == 'X') {
    hex = true;
    ++p;
  } else if (text[p] == '0' && p + 1 < n && (text[p + 1] == 'x' || text[p + 1] == 'X')) {
    hex = true;
    p += 2;
  }
  if (p >= n) return fallback;  // a prefix or a sign with no digits

  if (hex) {
    std::uint32_t value = 0;
    int significant = 0;
    for (; p < n; ++p) {
      const int digit = HexDigitValue(text[p]);
      if (digit < 0) return fallback;
      if (significant == 0 && digit == 0) continue;
      if (++significant > 8) return fallback;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    // The pattern is a signed number; "-" negates it with 32-bit wrap-around.
    if (negative) value = 0U - value;
    return static_cast<std::int32_t>(value);
  }

  // Decimal: stop accumulating as soon as the magnitude leaves the range, so
  // a long run of digits can neither overflow nor cost more than one pass.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; p < n; ++p) {
    if (!IsDecimalDigit(text[p])) return fallback;
    magnitude = magnitude * 10 + (text[p] - '0');
    if (magnitude > kLimit) return fallback;
  }
  if (negative) return static_cast<std::int32_t>(-magnitude);
  if (magnitude == kLimit) return fallback;
  return static_cast<std::int32_t>(magnitude);
}

bool ReadFloatItem(std::string_view item, double& value) {
  value = 0.0;
  const std::size_t n = item.size();
  std::size_t p = 0;
  while (p < n && item[p] == ' ') ++p;
  bool negative = false;
  bool hasPoint = false;
  if (p < n && (item[p] == '+' || item[p] == '-')) {
    negative = item[p] == '-';
    ++p;
  }
  const std::size_t intStart = p;
  std::int64_t gathered = 0;  // the digits as one integer, exact while there are at most 15
  while (p < n && IsDecimalDigit(item[p])) {
    if (p - intStart < 16) gathered = gathered * 10 + (item[p] - '0');
    ++p;
  }
  const std::string_view intDigits(item.data() + intStart, p - intStart);
  std::string_view fracDigits;
  if (p < n && item[p] == '.') {
    hasPoint = true;
    const std::size_t fracStart = ++p;
    while (p < n && IsDecimalDigit(item[p])) {
      if (p - fracStart + intDigits.size() < 16) gathered = gathered * 10 + (item[p] - '0');
      ++p;
    }
    fracDigits = std::string_view(item.data() + fracStart, p - fracStart);
  }
  bool expNegative = false;
  std::string_view expDigits;
  bool hasExponent = false;
  if (p < n && (item[p] == 'e' || item[p] == 'E')) {
    hasExponent = true;
    ++p;
    if (p < n && (item[p] == '+' || item[p] == '-')) {
      expNegative = item[p] == '-';
      ++p;
    }
    const std::size_t expStart = p;
    while (p < n && IsDecimalDigit(item[p])) ++p;
    expDigits = std::string_view(item.data() + expStart, p - expStart);
    if (expDigits.empty()) return false;
  }
  if (p != n) return false;
  // Empty, or nothing but spaces and a sign: there is no number at all.
  if (intDigits.empty() && fracDigits.empty() && !hasPoint && !hasExponent) return false;

  // Up to 15 digits without an exponent (amounts, day counts): the digits
  // as an integer are exact in a double, and so is a power of ten up to
  // 10^22, so one division rounds exactly as reading the text would.
  if (!hasExponent && intDigits.size() + fracDigits.size() <= 15) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double magnitude = static_cast<double>(gathered) / kPowers[fracDigits.size()];
    value = negative ? -magnitude : magnitude;
    return true;
  }

  // A normalised copy that from_chars reads the same under every locale.
  std::string normal;
  normal.reserve(intDigits.size() + fracDigits.size() + expDigits.size() + 8);
  if (negative) normal += '-';
  normal += intDigits.empty() ? std::string_view("0") : intDigits;
  normal += '.';
  normal += fracDigits.empty() ? std::string_view("0") : fracDigits;
  if (hasExponent) {
    normal += 'e';
    if (expNegative) normal += '-';
    normal += expDigits;
  }
  double parsed = 0.0;
  const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
  if (ec == std::errc() && end == normal.data() + normal.size()) {
    value = parsed;
    return true;
  }
  if (ec != std::errc::result_out_of_range) return false;

  // Out of range: too large is not a number, too small is zero. The decimal
  // order of the first significant digit tells which.
  std::int64_t order = 0;
  const std::size_t lead = intDigits.find_first_not_of('0');
  if (lead != std::string_view::npos) {
    order = static_cast<std::int64_t>(intDigits.size() - lead) - 1;
  } else {
    const std::size_t fracLead = fracDigits.find_first_not_of('0');
    if (fracLead == std::string_view::npos) {  // all zeros: from_chars gives 0
      value = negative ? -0.0 : 0.0;
      return true;
    }
    order = -static_cast<std::int64_t>(fracLead) - 1;
  }
  constexpr std::int64_t kCap = std::int64_t{1} << 40;
  std::int64_t exponent = 0;
  for (const char d : expDigits) {
    exponent = exponent * 10 + (d - '0');
    if (exponent > kCap) exponent = kCap;
  }
  if (expNegative) exponent = -exponent;
  if (order + exponent >= 0) return false;
  value = negative ? -0.0 : 0.0;
  return true;
}

}  // namespace kestrova

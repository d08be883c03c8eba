// Reading numbers written as text: the integers of prompt numbers, request
// values and macro arguments (decimal or hexadecimal), and floating values
// in a syntax that no locale changes.
//
// Pure functions that never fail on malformed input: they give the results
// documented here. Any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrova {

// The characters of numbers, shared by every reader of them.
inline bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
// Value of a hexadecimal digit, or -1.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The signed 32-bit integer written in the text (optional spaces, optional
// sign, decimal digits or "$", "x", "X", "0x", "0X" and hexadecimal digits,
// nothing after), or `fallback` when the text is not such an integer.
std::int32_t IntegerOf(std::string_view text, std::int32_t fallback);

// An argument item read as a floating value (locale-free syntax: spaces,
// sign, digits, ".", digits, exponent; nothing after). `value` is always
// written.
bool ReadFloatItem(std::string_view item, double& value);
// The value that an integer argument item read with IntegerOf gives when it
// is not an integer; a text that denotes it reads as no integer too.
inline constexpr std::int32_t kNotAnInteger = 65535;

}  // namespace kestrova

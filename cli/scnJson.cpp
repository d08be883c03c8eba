// JSON string literals.
#include "scnJson.h"

#include <cstddef>
#include <cstdio>

namespace kestrova::cli {

std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  std::size_t length;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

namespace {

void AppendEscaped(std::string& out, unsigned code) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
  out += buffer;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
      ++i;
    } else if (u < 0x20) {
      AppendEscaped(out, u);
      ++i;
    } else if (u < 0x80) {
      out += c;
      ++i;
    } else if (const std::size_t length = Utf8SequenceAt(text, i)) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // A byte of a single-byte code page (a cp1251 scenario or catalogue):
      // JSON must be UTF-8, so the byte becomes the code point of its value,
      // from which a reader gets the byte back.
      AppendEscaped(out, u);
      ++i;
    }
  }
  return out + "\"";
}

}  // namespace kestrova::cli

// What the tests of the text units share: failure messages that show
// every byte readably, and a table row of a text and the items it splits
// into. Test programs only; any thread.
#pragma once

#include <string>
#include <string_view>

#include "scnCommaList.h"
#include "scnNumberText.h"
#include "scnTypes.h"

namespace kestrova::testshow {

// An argument item read as the value macros read it: a floating value, or
// an integer other than kNotAnInteger.
inline bool ListFloat(std::string_view list, std::int32_t index, double& value) {
  return ReadFloatItem(GetListItem(list, index), value);
}
inline bool ListInt(std::string_view list, std::int32_t index, std::int32_t& value) {
  value = IntegerOf(GetListItem(list, index), kNotAnInteger);
  return value != kNotAnInteger;
}

// Shows bytes below 32 and above 126 readably in failure messages.
inline std::string Show(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

inline std::string Show(const tItems& items) {
  std::string out = "{";
  for (const auto& item : items) out += Show(item) + " ";
  return out + "}";
}

struct SplitCase {
  std::string text;
  tItems expected;
};

}  // namespace kestrova::testshow

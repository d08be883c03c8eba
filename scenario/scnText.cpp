// The text rules. Each works in one pass over its input, so a huge text
// costs time in proportion to its size; nothing here keeps state but the
// upper-casing table, built once. Any thread.
#include "scnText.h"

#include <array>
#include <cstring>

#include "os.h"

namespace kestrova {

namespace {

// The upper-casing of every byte, read once from the platform's rule, so
// that names can be hashed and compared ignoring case without copies. The
// table is built out of line; reaching it costs one test once built.
[[gnu::noinline]] const std::array<unsigned char, 256>& BuildUpperBytes() {
  static const std::array<unsigned char, 256> table = [] {
    std::string all(256, '\0');
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<char>(i);
    const std::string upper = os::UpperCase(all);
    std::array<unsigned char, 256> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = i < upper.size() ? static_cast<unsigned char>(upper[i]) : static_cast<unsigned char>(i);
    }
    return out;
  }();
  return table;
}

inline const std::array<unsigned char, 256>& UpperBytes() {
  static const std::array<unsigned char, 256>& table = BuildUpperBytes();
  return table;
}

}  // namespace

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::string UpperCase(std::string_view text) { return os::UpperCase(text); }

const unsigned char* UpperByteTable() { return UpperBytes().data(); }

// The platform's own comparison, byte by byte through its upper-casing.
bool SameNameOfEqualLength(std::string_view a, std::string_view b) {
  // Names are mostly written as they are looked for.
  if (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  const auto& upper = UpperBytes();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    // Equal bytes match under any rule; only others need the table.
    if (x != y && upper[x] != upper[y]) return false;
  }
  return true;
}

bool UpperCaseIsStable() {
  static const bool stable = [] {
    const auto& upper = UpperBytes();
    for (const unsigned char u : upper) {
      if (upper[u] != u) return false;
    }
    return true;
  }();
  return stable;
}

tItems SplitLines(std::string_view text) {
  tItems lines;
  ForEachLineView(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

}  // namespace kestrova

// Name lookups ignoring case. A name is hashed in one pass over its bytes
// and compared at most once per matching hash, so a lookup costs time in
// proportion to the name, whatever names the list holds. Any thread.
#include "scnNameIndex.h"

#include <utility>

#include "os.h"
#include "scnTuning.h"

namespace kestrova {

namespace {

// The upper-casing of every byte (UpperByteTable); reaching it costs one
// test once built.
inline const unsigned char* UpperBytes() {
  static const unsigned char* const table = UpperByteTable();
  return table;
}

// True when the item's name (its text before its first "=") matches `name`:
// one pass over the name, no search for the "=" through a long value.
bool ItemHasName(std::string_view item, std::string_view name) {
  const std::size_t n = name.size();
  if (item.size() <= n || item[n] != '=') return false;
  const auto& upper = UpperBytes();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(item[i]);
    const auto y = static_cast<unsigned char>(name[i]);
    if (x == '=') return false;
    if (x != y && upper[x] != upper[y]) return false;
  }
  return true;
}

// The key of NameHash, drawn once per process.
struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

[[gnu::noinline]] const HashKey& BuildHashKey() {
  static const HashKey key = [] {
    std::uint64_t words[2] = {};
    os::RandomBytes(words, sizeof words);
    return HashKey{words[0], words[1]};
  }();
  return key;
}

inline const HashKey& TheHashKey() {
  static const HashKey& key = BuildHashKey();
  return key;
}

inline std::uint64_t Rotl(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void Round() {
    v0 += v1;
    v1 = Rotl(v1, 13);
    v1 ^= v0;
    v0 = Rotl(v0, 32);
    v2 += v3;
    v3 = Rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotl(v1, 17);
    v1 ^= v2;
    v2 = Rotl(v2, 32);
  }
  void Compress(std::uint64_t m) {
    v3 ^= m;
    Round();
    v0 ^= m;
  }
};

}  // namespace

// SipHash-1-3 (one round per word, three to finish) over the upper-cased
// bytes: names that match hash alike, and without the key nobody can make
// names collide.
std::uint64_t NameHash(std::string_view name) {
  const auto& upper = UpperBytes();
  const HashKey& key = TheHashKey();
  SipState s{key.k0 ^ 0x736F6D6570736575ULL, key.k1 ^ 0x646F72616E646F6DULL, key.k0 ^ 0x6C7967656E657261ULL,
             key.k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (std::size_t b = 0; b < 8; ++b) m |= std::uint64_t{upper[p[i + b]]} << (8 * b);
    s.Compress(m);
  }
  std::uint64_t last = std::uint64_t{n & 0xFF} << 56;
  for (std::size_t b = 0; i + b < n; ++b) last |= std::uint64_t{upper[p[i + b]]} << (8 * b);
  s.Compress(last);
  s.v2 ^= 0xFF;
  s.Round();
  s.Round();
  s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}
int FindName(const tItems& list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (ItemHasName(list[i], name)) return static_cast<int>(i);
  }
  return -1;
}

std::string ValueOf(const tItems& list, std::string_view name) {
  const int index = FindName(list, name);
  if (index < 0) return {};
  const std::string& item = list[static_cast<std::size_t>(index)];
  return item.substr(item.find('=') + 1);
}

int tNameValueList::ScanName(std::string_view name) const { return kestrova::FindName(items_, name); }
namespace {

// True when a name matches a plain number only when it is that number's
// digits: digits upper-case to themselves and nothing else upper-cases to
// a digit (so under every code page that the system may use).
bool DigitsStandAlone() {
  static const bool alone = [] {
    const auto& upper = UpperBytes();
    for (unsigned b = 0; b < 256; ++b) {
      const bool digit = b >= '0' && b <= '9';
      const bool upperDigit = upper[b] >= '0' && upper[b] <= '9';
      if (digit != upperDigit || (digit && upper[b] != b)) return false;
    }
    return true;
  }();
  return alone;
}

// The value of a name written as a plain number (digits only, no leading
// zero but "0" itself, at most nine digits), or -1.
std::int32_t NumberedName(std::string_view name) {
  if (name.empty() || name.size() > 9 || (name[0] == '0' && name.size() > 1)) return -1;
  std::int32_t value = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

void tNameValueList::Reindex() {
  slots_.Clear();
  numbered_.clear();
  if (items_.size() < kIndexedListSize) return;
  slots_.Reset(items_.size());
  if (DigitsStandAlone()) numbered_.assign(slots_.Size(), -1);
  for (std::size_t i = 0; i < items_.size(); ++i) IndexItem(i);
}

void tNameValueList::IndexItem(std::size_t index) {
  const std::string_view item = items_[index];
  const std::size_t eq = item.find('=');
  if (eq == std::string_view::npos) return;  // no name: never found
  const std::string_view name = item.substr(0, eq);
  if (const std::int32_t number = NumberedName(name);
      number >= 0 && static_cast<std::size_t>(number) < numbered_.size()) {
    std::int32_t& first = numbered_[static_cast<std::size_t>(number)];
    if (first < 0) first = static_cast<std::int32_t>(index);
    return;
  }
  // An earlier item of the same name keeps its place.
  slots_.AddFirst(NameHash(name), index, [this, name](std::size_t other) {
    const std::string_view line = items_[other];
    return SameName(line.substr(0, line.find('=')), name);
  });
}

void tNameValueList::AssignViews(const std::string_view* items, std::size_t count) {
  items_.resize(count);
  for (std::size_t i = 0; i < count; ++i) items_[i].assign(items[i]);
  Reindex();
}

void tNameValueList::Add(std::string item) {
  items_.push_back(std::move(item));
  if (slots_.Empty()) {
    if (items_.size() >= kIndexedListSize) Reindex();
  } else if (items_.size() * 2 > slots_.Size()) {
    Reindex();
  } else {
    IndexItem(items_.size() - 1);
  }
}

int tNameValueList::FindName(std::string_view name) const {
  if (slots_.Empty()) return ScanName(name);
  if (const std::int32_t number = NumberedName(name);
      number >= 0 && static_cast<std::size_t>(number) < numbered_.size()) {
    return numbered_[static_cast<std::size_t>(number)];
  }
  return static_cast<int>(
      slots_.Find(NameHash(name), [this, name](std::size_t index) { return ItemHasName(items_[index], name); }));
}

std::string_view tNameValueList::ValueView(std::string_view name) const {
  const int index = FindName(name);
  if (index < 0) return {};
  const std::string_view item = items_[static_cast<std::size_t>(index)];
  return item.substr(item.find('=') + 1);
}

std::string tNameValueList::ValueOf(std::string_view name) const { return std::string(ValueView(name)); }

}  // namespace kestrova

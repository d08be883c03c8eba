// The shared text rules of the scenario engine. Every function here works in
// one pass over its input (or a bounded number of passes), so a hostile or
// merely huge scenario file costs time in proportion to its size and never
// more. Nothing here keeps state; any thread.
#include "scnUtil.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <charconv>
#include <limits>
#include <system_error>

#include "os.h"
#include "scnError.h"
#include "scnTuning.h"

namespace kestrova {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Value of a hexadecimal digit, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Phrase tokens end at a space (code 32 only) or a comma.
bool IsTokenEnd(char c) { return c == ' ' || c == ','; }

// The part of a text that the line and file rules look at: everything before
// the first NUL byte.
std::string_view UpToNul(std::string_view text) {
  const std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}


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

bool NeedsQuotes(std::string_view item) {
  for (const char c : item) {
    if (IsBlank(c) || c == '"' || c == ',') return true;
  }
  return false;
}

}  // namespace

// ------------------------------------------------------------- basic text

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

namespace {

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
      const int digit = HexValue(text[p]);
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
    if (!IsDigit(text[p])) return fallback;
    magnitude = magnitude * 10 + (text[p] - '0');
    if (magnitude > kLimit) return fallback;
  }
  if (negative) return static_cast<std::int32_t>(-magnitude);
  if (magnitude == kLimit) return fallback;
  return static_cast<std::int32_t>(magnitude);
}

// ------------------------------------------------------------- lists

tItems SplitLines(std::string_view text) {
  tItems lines;
  ForEachLineView(UpToNul(text), [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

tItems SplitCommaList(std::string_view text) {
  tItems items;
  ForEachCommaListItem(text, [&items](std::string_view item) {
    items.emplace_back(item);
    return true;
  });
  return items;
}

bool IsPlainItem(std::string_view item) { return !NeedsQuotes(item); }

// The unquoted half of SplitCommaList, item for item.
namespace {

// What a byte is to an unquoted comma list.
enum CommaListByte : unsigned char { kItemByte, kBlankByte, kCommaByte, kQuoteByte };

constexpr std::array<unsigned char, 256> kCommaListBytes = [] {
  std::array<unsigned char, 256> kinds{};
  for (int c = 1; c <= 32; ++c) kinds[static_cast<std::size_t>(c)] = kBlankByte;
  kinds[','] = kCommaByte;
  kinds['"'] = kQuoteByte;
  return kinds;
}();

}  // namespace

std::size_t SplitPlainCommaList(std::string_view text, std::string_view* items, std::size_t max) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto kind = [](char c) { return kCommaListBytes[static_cast<unsigned char>(c)]; };
  std::size_t count = 0;
  while (p != end && kind(*p) == kBlankByte) ++p;
  while (p != end) {
    const char* const start = p;
    unsigned char k = kItemByte;
    while (p != end && (k = kind(*p)) == kItemByte) ++p;
    // A quote anywhere makes the list one for SplitCommaList.
    if (p != end && k == kQuoteByte) return std::string_view::npos;
    if (count < max) items[count] = std::string_view(start, static_cast<std::size_t>(p - start));
    ++count;
    while (p != end && kind(*p) == kBlankByte) ++p;
    if (p != end && *p == ',') {
      ++p;
      if (p == end) {
        if (count < max) items[count] = std::string_view();
        ++count;
      }
      while (p != end && kind(*p) == kBlankByte) ++p;
    }
  }
  return count;
}

std::string JoinCommaList(const tItems& items) {
  if (items.empty()) return {};
  if (items.size() == 1 && items.front().empty()) return "\"\"";
  std::string out;
  bool first = true;
  for (const std::string& item : items) {
    if (!first) out += ',';
    first = false;
    if (!NeedsQuotes(item)) {
      out += item;
      continue;
    }
    out += '"';
    for (const char c : item) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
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
  slots_.clear();
  numbered_.clear();
  if (items_.size() < kIndexedListSize) return;
  std::size_t capacity = 16;
  while (capacity < items_.size() * 2) capacity *= 2;
  slots_.assign(capacity, 0);
  if (DigitsStandAlone()) numbered_.assign(capacity, -1);
  for (std::size_t i = 0; i < items_.size(); ++i) IndexItem(i);
}

// A slot of an index: the high half of the name's hash (a quick test before
// the names are compared) and an item's index plus one.
namespace {

inline std::uint64_t SlotOf(std::uint64_t hash, std::size_t index) {
  return (hash & 0xFFFFFFFF00000000ULL) | (static_cast<std::uint64_t>(index) + 1);
}
inline bool SlotHasHash(std::uint64_t slot, std::uint64_t hash) {
  return (slot & 0xFFFFFFFF00000000ULL) == (hash & 0xFFFFFFFF00000000ULL);
}
inline std::size_t SlotIndex(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xFFFFFFFFU) - 1; }

}  // namespace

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
  const std::uint64_t hash = NameHash(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = static_cast<std::size_t>(hash) & mask;; s = (s + 1) & mask) {
    const std::uint64_t slot = slots_[s];
    if (slot == 0) {
      slots_[s] = SlotOf(hash, index);
      return;
    }
    if (!SlotHasHash(slot, hash)) continue;
    const std::string_view other = items_[SlotIndex(slot)];
    // An earlier item of the same name keeps its place.
    if (SameName(other.substr(0, other.find('=')), name)) return;
  }
}

void tNameValueList::AssignViews(const std::string_view* items, std::size_t count) {
  items_.resize(count);
  for (std::size_t i = 0; i < count; ++i) items_[i].assign(items[i]);
  Reindex();
}

void tNameValueList::Add(std::string item) {
  items_.push_back(std::move(item));
  if (slots_.empty()) {
    if (items_.size() >= kIndexedListSize) Reindex();
  } else if (items_.size() * 2 > slots_.size()) {
    Reindex();
  } else {
    IndexItem(items_.size() - 1);
  }
}

int tNameValueList::FindName(std::string_view name) const {
  if (slots_.empty()) return ScanName(name);
  if (const std::int32_t number = NumberedName(name);
      number >= 0 && static_cast<std::size_t>(number) < numbered_.size()) {
    return numbered_[static_cast<std::size_t>(number)];
  }
  const std::uint64_t hash = NameHash(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = static_cast<std::size_t>(hash) & mask;; s = (s + 1) & mask) {
    const std::uint64_t slot = slots_[s];
    if (slot == 0) return -1;
    if (!SlotHasHash(slot, hash)) continue;
    const std::size_t index = SlotIndex(slot);
    if (ItemHasName(items_[index], name)) return static_cast<int>(index);
  }
}

std::string_view tNameValueList::ValueView(std::string_view name) const {
  const int index = FindName(name);
  if (index < 0) return {};
  const std::string_view item = items_[static_cast<std::size_t>(index)];
  return item.substr(item.find('=') + 1);
}

std::string tNameValueList::ValueOf(std::string_view name) const { return std::string(ValueView(name)); }

// ------------------------------------------------------------- INI store

SectionStore SectionStore::Load(const std::string& path, std::uint64_t maxBytes, const std::atomic<bool>* stop) {
  if (!os::FileExists(path)) return {};
  std::string bytes;
  std::string error;
  if (!os::ReadWholeFile(path, bytes, error, maxBytes)) {
    throw tScnError("Cannot open file \"" + path + "\". " + error);
  }
  return Parse(bytes, stop);
}

// Called for every line of a file: the usual small columns go straight in,
// the rare wide ones through AddWidePosition.
inline void SectionStore::AddPosition(std::uint32_t line, std::uint32_t nameColumn, std::uint32_t valueColumn) {
  // The value never starts before the name.
  assert(nameColumn >= 1 && valueColumn >= nameColumn);
  const std::uint32_t indent = nameColumn - 1;
  const std::uint32_t shift = valueColumn - nameColumn;
  if (indent < kWide && shift < kWide) {
    positions_.push_back(
        tPackedPosition{line, static_cast<std::uint16_t>(indent), static_cast<std::uint16_t>(shift)});
  } else {
    AddWidePosition(line, nameColumn, valueColumn);
  }
}

void SectionStore::AddWidePosition(std::uint32_t line, std::uint32_t nameColumn, std::uint32_t valueColumn) {
  wide_.emplace_back(positions_.size(), tLinePosition{line, nameColumn, valueColumn});
  positions_.push_back(tPackedPosition{line, kWide, kWide});
}

SectionStore SectionStore::Parse(std::string_view bytes, const std::atomic<bool>* stop) {
  SectionStore store;
  const std::string_view text = UpToNul(bytes);
  // A file of millions of lines takes seconds to parse: Finalize_Plugin
  // must not wait for that. Looked at every few thousand lines of each
  // pass, so that the usual file pays nothing for it.
  std::size_t untilStopCheck = kLoadStopCheckLines;
  const auto checkStop = [&untilStopCheck, stop] {
    if (--untilStopCheck != 0) return;
    untilStopCheck = kLoadStopCheckLines;
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw tScnError(kLoadStopped);
  };
  // Counted first, so that the sections and their line lists are sized
  // exactly: memory stays a small multiple of the file, whatever its shape.
  const auto isHeader = [](std::string_view line) {
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
  };
  std::vector<std::uint32_t> lineCounts;
  std::size_t sectionLines = 0;
  ForEachLineView(text, [&](std::string_view raw) {
    checkStop();
    const std::string_view line = TrimView(raw);
    if (line.empty() || line.front() == ';') return;
    if (isHeader(line)) {
      lineCounts.push_back(0);
    } else if (!lineCounts.empty()) {
      ++lineCounts.back();
      ++sectionLines;
    }
  });
  store.sections_.reserve(lineCounts.size());
  store.headerLines_.reserve(lineCounts.size());
  store.positions_.reserve(sectionLines);

  Section* current = nullptr;
  std::uint32_t fileLine = 0;
  ForEachLineView(text, [&](std::string_view raw) {
    checkStop();
    ++fileLine;
    const std::string_view line = TrimView(raw);
    if (line.empty() || line.front() == ';') return;
    if (isHeader(line)) {
      store.sections_.push_back(Section{Trim(line.substr(1, line.size() - 2)), {}});
      store.headerLines_.push_back(fileLine);
      current = &store.sections_.back();
      current->lines.reserve(lineCounts[store.sections_.size() - 1]);
      return;
    }
    if (current == nullptr) {  // lines before the first header
      store.linesBeforeFirstSection_.push_back(fileLine);
      return;
    }
    // Columns are offsets in the raw line: the trimmed line is a view into it.
    const auto columnOf = [raw](std::string_view at) {
      return static_cast<std::uint32_t>(at.data() - raw.data()) + 1;
    };
    const std::uint32_t nameColumn = columnOf(line);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      store.AddPosition(fileLine, nameColumn, nameColumn);
      current->lines.emplace_back(line);
      return;
    }
    const std::string_view name = TrimView(line.substr(0, eq));
    const std::string_view value = TrimView(line.substr(eq + 1));
    store.AddPosition(fileLine, nameColumn,
                      value.empty() ? static_cast<std::uint32_t>(raw.size()) + 1 : columnOf(value));
    std::string entry;
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name).append("=").append(value);
    current->lines.push_back(std::move(entry));
  });

  // The index of the last section of each name: a later section of a name
  // takes the slot of the earlier one.
  std::size_t capacity = 16;
  while (capacity < store.sections_.size() * 2) capacity *= 2;
  store.lastByName_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < store.sections_.size(); ++i) {
    const std::string& name = store.sections_[i].name;
    const std::uint64_t hash = NameHash(name);
    for (std::size_t s = static_cast<std::size_t>(hash) & mask;; s = (s + 1) & mask) {
      const std::uint64_t slot = store.lastByName_[s];
      if (slot == 0 || (SlotHasHash(slot, hash) && SameName(store.sections_[SlotIndex(slot)].name, name))) {
        store.lastByName_[s] = SlotOf(hash, i);
        break;
      }
    }
  }
  return store;
}

SectionStore::tLinePosition SectionStore::PositionOf(std::size_t section, std::size_t line) const {
  const auto first = std::upper_bound(positions_.begin(), positions_.end(), headerLines_[section],
                                      [](std::uint32_t header, const tPackedPosition& p) { return header < p.line; });
  const std::size_t index = static_cast<std::size_t>(first - positions_.begin()) + line;
  assert(line < sections_[section].lines.size() && index < positions_.size());
  const tPackedPosition& packed = positions_[index];
  if (packed.indent == kWide) {
    const auto wide = std::lower_bound(wide_.begin(), wide_.end(), index,
                                       [](const auto& entry, std::size_t at) { return entry.first < at; });
    assert(wide != wide_.end() && wide->first == index);
    return wide->second;
  }
  const std::uint32_t nameColumn = packed.indent + 1U;
  return tLinePosition{packed.line, nameColumn, nameColumn + packed.valueShift};
}

tLanguageSections::tLanguageSections(std::int32_t number, std::string_view name) {
  if (number == -1) return;
  noLanguage_ = false;
  numSuffix_ = "." + std::to_string(number);
  nameSuffix_ = "." + UpperCase(TrimView(name));
  // A name ending in nameSuffix_ that also ends in numSuffix_ is read by
  // its number suffix, and so names another base.
  nameForm_ = nameSuffix_ == numSuffix_ ||
              !(nameSuffix_.size() >= numSuffix_.size() &&
                std::string_view(nameSuffix_).substr(nameSuffix_.size() - numSuffix_.size()) == numSuffix_);
}

std::ptrdiff_t tLanguageSections::SectionOf(const SectionStore& store, std::string_view baseName) const {
  if (baseName.empty()) return -1;
  if (noLanguage_) return baseName.find('.') != std::string_view::npos ? -1 : store.FindSection(baseName);
  std::string name(baseName);
  name += numSuffix_;
  const std::ptrdiff_t byNumber = store.FindSection(name);
  name.resize(baseName.size());
  name += nameSuffix_;
  const std::ptrdiff_t byName = store.FindSection(name);
  if (byNumber < 0 && (byName < 0 || !nameForm_)) return -1;
  if (byNumber >= 0 && (byName < 0 || !store.Sections()[static_cast<std::size_t>(byNumber)].lines.empty())) {
    return byNumber;
  }
  return byName;
}

tItems SectionStore::SectionNames() const {
  tItems names;
  names.reserve(sections_.size());
  for (const Section& section : sections_) names.push_back(section.name);
  return names;
}

std::ptrdiff_t SectionStore::FindSection(std::string_view name) const {
  if (lastByName_.empty()) return -1;
  const std::uint64_t hash = NameHash(name);
  const std::size_t mask = lastByName_.size() - 1;
  for (std::size_t s = static_cast<std::size_t>(hash) & mask;; s = (s + 1) & mask) {
    const std::uint64_t slot = lastByName_[s];
    if (slot == 0) return -1;
    if (SlotHasHash(slot, hash) && SameName(sections_[SlotIndex(slot)].name, name)) {
      return static_cast<std::ptrdiff_t>(SlotIndex(slot));
    }
  }
}

const tItems* SectionStore::FindSectionLines(std::string_view name) const {
  const std::ptrdiff_t index = FindSection(name);
  return index < 0 ? nullptr : &sections_[static_cast<std::size_t>(index)].lines;
}

tItems SectionStore::SectionLines(std::string_view name) const {
  const tItems* lines = FindSectionLines(name);
  return lines == nullptr ? tItems{} : *lines;
}

// ------------------------------------------------------------- phrases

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
    while (i < n && HexValue(rest[i]) >= 0) ++i;
    if (i < n && !IsTokenEnd(rest[i])) return token;
    token.text = rest.substr(0, i);
    token.kind = TokenKind::tkNumber;
    consumeThrough(i);
    return token;
  }

  if (IsDigit(c)) {
    std::size_t i = 1;
    while (i < n && IsDigit(rest[i])) ++i;
    if (i >= n || IsTokenEnd(rest[i])) {
      token.text = rest.substr(0, i);
      token.kind = TokenKind::tkNumber;
      consumeThrough(i);
      return token;
    }
    if (rest[i] != '.') return token;
    std::size_t j = i + 1;
    while (j < n && IsDigit(rest[j])) ++j;
    if (j < n && !IsTokenEnd(rest[j])) return token;
    token.text = rest.substr(0, j);
    token.kind = TokenKind::tkDecimal;
    consumeThrough(j);
    return token;
  }

  if (IsLetter(c)) {
    std::size_t i = 1;
    while (i < n && (IsLetter(rest[i]) || IsDigit(rest[i]) || rest[i] == '_')) ++i;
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
    while (i < n && (IsLetter(rest[i]) || IsDigit(rest[i]) || rest[i] == '_' || rest[i] == '.')) ++i;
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

// ------------------------------------------------------------- macro arguments

std::string GetListItem(std::string_view list, std::int32_t index) {
  if (index < 0) return {};
  // Most argument texts have no quotes: the item is cut out in place.
  constexpr std::size_t kInPlace = 8;
  if (static_cast<std::size_t>(index) < kInPlace) {
    std::string_view views[kInPlace];
    const auto wanted = static_cast<std::size_t>(index);
    const std::size_t count = SplitPlainCommaList(list, views, wanted + 1);
    if (count != std::string_view::npos) return count > wanted ? std::string(views[wanted]) : std::string();
  }
  tItems items = SplitCommaList(list);
  const auto i = static_cast<std::size_t>(index);
  if (i >= items.size()) return {};
  return std::move(items[i]);
}

std::string DeleteListItem(std::string_view list, std::int32_t index) {
  tItems items = SplitCommaList(list);
  if (index >= 0 && static_cast<std::size_t>(index) < items.size()) {
    items.erase(items.begin() + index);
  }
  return JoinCommaList(items);
}

tListItems::tListItems(std::string_view text) {
  count_ = SplitPlainCommaList(text, items_, kMaxItems);
  if (count_ != std::string_view::npos) return;
  quoted_ = SplitCommaList(text);
  count_ = quoted_.size();
  for (std::size_t i = 0; i < kMaxItems && i < count_; ++i) items_[i] = quoted_[i];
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
  while (p < n && IsDigit(item[p])) {
    if (p - intStart < 16) gathered = gathered * 10 + (item[p] - '0');
    ++p;
  }
  const std::string_view intDigits(item.data() + intStart, p - intStart);
  std::string_view fracDigits;
  if (p < n && item[p] == '.') {
    hasPoint = true;
    const std::size_t fracStart = ++p;
    while (p < n && IsDigit(item[p])) {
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
    while (p < n && IsDigit(item[p])) ++p;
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

const char* GetPluralForm(std::int32_t n) {
  const std::int32_t r = n % 100;
  if (r < 0) return "*";
  const std::int32_t last = r % 10;
  const bool teen = r >= 11 && r <= 14;
  if (last == 1 && !teen) return "1";
  if (last >= 2 && last <= 4 && !teen) return "4";
  return "*";
}

}  // namespace kestrova

// Comma lists. Every function reads its text once (the quote-free reader
// with a table of what each byte is), so a hostile list costs time in
// proportion to its length. Nothing here keeps state; any thread.
#include "scnCommaList.h"

#include <array>
#include <utility>

namespace kestrova {

namespace {

bool NeedsQuotes(std::string_view item) {
  for (const char c : item) {
    if (IsBlank(c) || c == '"' || c == ',') return true;
  }
  return false;
}

}  // namespace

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

}  // namespace kestrova

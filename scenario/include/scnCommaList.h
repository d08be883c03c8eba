// Comma lists: the argument texts of macros and the lists of a request, with
// "," between items, blanks ending unquoted items and double quotes quoting;
// splitting, joining and reading single items without copies.
//
// Pure functions that never fail on malformed input (an unterminated quote
// takes the rest of the text); a tListItems is used by one thread at a time.
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scnText.h"
#include "scnTypes.h"

namespace kestrova {

// Items of a comma list: "," separates, blanks also end unquoted items,
// double quotes quote (doubled inside).
tItems SplitCommaList(std::string_view text);
// Calls `take(item)` for the items that SplitCommaList gives, in order,
// until `take` returns false; true when every item was taken. Unquoted
// items are views into the text; a quoted one is valid during the call. The
// text is read only as far as the items taken, so a list can be refused at
// its first bad item however long it is, and nothing is kept of the items.
template <typename Take>
bool ForEachCommaListItem(std::string_view text, Take&& take);
// The inverse of SplitCommaList: SplitCommaList(JoinCommaList(x)) == x.
std::string JoinCommaList(const tItems& items);
// True when the item has no blank, comma or double quote: written between
// commas it reads back unchanged.
bool IsPlainItem(std::string_view item);
// The items of a comma list without double quotes, as views into the text:
// stores the first `max` items in `items` and gives the number of all items
// (as SplitCommaList counts them); npos, and nothing stored, when the text
// has a double quote.
std::size_t SplitPlainCommaList(std::string_view text, std::string_view* items, std::size_t max);

template <typename Take>
bool ForEachCommaListItem(std::string_view text, Take&& take) {
  const std::size_t n = text.size();
  std::size_t p = 0;
  std::string quoted;
  const auto skipBlanks = [&] {
    while (p < n && IsBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    if (text[p] == '"') {
      quoted.clear();
      std::size_t q = p + 1;
      bool closed = false;
      while (q < n) {
        if (text[q] == '"') {
          if (q + 1 < n && text[q + 1] == '"') {
            quoted += '"';
            q += 2;
            continue;
          }
          closed = true;
          ++q;
          break;
        }
        quoted += text[q];
        ++q;
      }
      if (!closed) {
        // An unterminated quote takes the rest of the text but its last
        // character; doubled quotes in it still stand for one.
        std::string_view raw = text.substr(p + 1);
        if (!raw.empty()) raw.remove_suffix(1);
        quoted.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
          quoted += raw[i];
          if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') ++i;
        }
        q = n;
      }
      if (!take(std::string_view(quoted))) return false;
      p = q;
    } else {
      const std::size_t start = p;
      while (p < n && !IsBlank(text[p]) && text[p] != ',') ++p;
      if (!take(text.substr(start, p - start))) return false;
    }
    skipBlanks();
    if (p < n && text[p] == ',') {
      if (p + 1 == n && !take(std::string_view())) return false;
      ++p;
      skipBlanks();
    }
  }
  return true;
}

// Item `index` of a comma list; empty when out of range.
std::string GetListItem(std::string_view list, std::int32_t index);
// The list without item `index`, joined again with JoinCommaList.
std::string DeleteListItem(std::string_view list, std::int32_t index);
// The first items of a comma list, cut once, for handlers that read several
// items of the same argument text: item i is what GetListItem(text, i)
// gives, for i below kMaxItems (empty beyond). Views into the text when it
// has no double quote, else into the object's own copies; valid while both
// live.
class tListItems {
 public:
  static constexpr std::size_t kMaxItems = 8;
  explicit tListItems(std::string_view text);
  tListItems(const tListItems&) = delete;
  tListItems& operator=(const tListItems&) = delete;
  std::string_view operator[](std::size_t index) const {
    return index < kMaxItems && index < count_ ? items_[index] : std::string_view();
  }

 private:
  std::string_view items_[kMaxItems];
  std::size_t count_ = 0;
  tItems quoted_;
};

}  // namespace kestrova

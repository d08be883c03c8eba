// Value types shared by the scenario engine, the plug-in and the tools.
// Plain values: safe to use from any thread as long as each object is used by
// one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scnNameSlots.h"

namespace kestrova {

// An ordered list of single-byte texts; items may be empty and may repeat.
using tItems = std::vector<std::string>;

// A name=value list: the lines of one scenario table, or the parameters of a
// request. The name of an item is the text before its first "="; lookups
// ignore case and take the first match. Kept behind a class so that lookups
// can be indexed without touching the callers.
class tNameValueList {
 public:
  tNameValueList() = default;
  explicit tNameValueList(tItems items) : items_(std::move(items)) { Reindex(); }

  const tItems& Items() const { return items_; }
  std::size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  void Assign(tItems items) {
    items_ = std::move(items);
    Reindex();
  }
  // Assign() from views: the list's own strings are reused, so that a list
  // filled again and again (a request's parameters) keeps its storage.
  void AssignViews(const std::string_view* items, std::size_t count);
  void Add(std::string item);
  void Clear() {
    items_.clear();
    slots_.Clear();
    numbered_.clear();
  }

  // Index of the first item whose name matches, or -1.
  int FindName(std::string_view name) const;
  // Value (text after the first "=") of the first matching item, or empty.
  std::string ValueOf(std::string_view name) const;
  // The same value as a view into the list's own storage; valid until the
  // list is changed.
  std::string_view ValueView(std::string_view name) const;

 private:
  // Lists of a few items are scanned; longer ones (scenario tables) get an
  // open-addressing hash index on the upper-cased name that keeps the first
  // item of each name. Each slot holds the name's hash (high half) and the
  // item's index plus one (low half, 0: empty slot). Names that are numbers
  // written plainly ("0", "17", no sign, no leading zero), as identifiers
  // are, below a bound of about twice the list's size, are found by their
  // value in numbered_ instead: no hashing for the lookups of every
  // identifier. Invariant: such a name is in numbered_ (the first item of
  // it) and never in slots_; upper-casing makes no other byte a digit (else
  // numbered_ stays empty).
  void Reindex();
  void IndexItem(std::size_t index);
  int ScanName(std::string_view name) const;

  tItems items_;
  tNameSlots slots_;
  std::vector<std::int32_t> numbered_;  // value -> first item of that name, -1: none
};

// The kind of a phrase token; the numbers are fixed.
enum class TokenKind : int {
  tkEnd = 0,
  tkNumber = 1,
  tkCall = 2,
  tkParameter = 3,
  tkWord = 4,
  tkMacroRef = 5,
  tkDecimal = 6,
};

// A token of a phrase, as spans of the phrase it was read from (valid as
// long as the phrase text is), with where it stands in the phrase.
struct tToken {
  TokenKind kind = TokenKind::tkEnd;
  // Number, word, name (without "%" or "@"), the name of a call; empty for
  // the word that a lone "," makes. A decimal written with a bare point
  // ("12.") keeps the point and stands for "12.0".
  std::string_view text;
  std::string_view args;       // argument text of a tkCall, else empty
  std::size_t offset = 0;      // of the token's first byte in the phrase (tkEnd: where reading stopped)
  std::size_t argsOffset = 0;  // of a call's argument text, else 0
  bool closed = true;          // a call found its ")" (an unclosed call loses its last character)
};

}  // namespace kestrova

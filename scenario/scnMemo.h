// What the scenario engine learns while it composes, kept so that it is
// worked out once: the tokens of the tables' phrases, the tables' values
// rendered as prompt identifiers, and the words that the value macros read.
// Each language's tables own what was learnt about them (scnTables.h), and
// it goes with them; nothing here changes an answer. Worker thread only,
// like the engine.
#pragma once

#include <cassert>
#include <utility>

namespace kestrova {

// A value worked out once and then recalled: unknown until it is learnt,
// then the same for the memo's whole life. Learning once is what lets
// others hold views into a memo's value (see scnTables.h).
template <typename T>
class tMemo {
 public:
  bool Known() const { return known_; }
  const T& Value() const {
    assert(known_);
    return value_;
  }
  const T& Learn(T value) {
    assert(!known_ && "a memo learns once");
    value_ = std::move(value);
    known_ = true;
    return value_;
  }

 private:
  T value_{};
  bool known_ = false;
};

}  // namespace kestrova

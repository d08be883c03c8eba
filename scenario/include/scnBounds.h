// The bounds of phrase expansion, in one object: how deep texts may nest
// (kMaxExpansionDepth), how much work one composition may do
// (kMaxComposedSize), and the budget that a request's compositions share,
// with the stop flag that ends them at once. Composition counts with it, and
// so does the author tools' walk over a phrase, so that the walk stops where
// composition would.
//
// A unit of work is a byte that expansion reads or writes: each piece costs
// its length plus one, each text read afresh (a phrase, a call's arguments,
// a macro, a key) its length, checked before anything is copied.
//
// One thread at a time; the stop flag may be set from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "scnConst.h"
#include "scnTrace.h"

namespace kestrova {

// What cut the compositions of a request short (tAutoVoiceHolder::Cut).
struct tCompositionCut {
  bool request = false;          // the request's budget ran out: the rest is empty
  bool ident = false;            // one identifier's message reached kMaxComposedSize
  std::int32_t identNumber = 0;  // the first such identifier
  bool stopped = false;          // the stop flag was set: composition ended at once
};

class tExpansionBounds {
 public:
  // ---------------------------------------------------------- a request
  // The compositions from now on (until the next call) share a budget of
  // `work` units, and once `*stop` is set (when given) every composition
  // ends at once. Without a call the budget is unbounded.
  void StartRequest(std::size_t work, const std::atomic<bool>* stop);
  const tCompositionCut& Cut() const { return cut_; }

  // ---------------------------------------------------------- one expansion
  // Starts the composition of identifier `ident`: its bound is
  // kMaxComposedSize or what is left of the request's budget, whichever is
  // smaller. False when nothing may be composed (stopped, or no budget
  // left). Every start is followed by EndComposition, however it went.
  bool StartComposition(std::int32_t ident);
  // Takes the composition's work off the request's budget and notes in
  // Cut() what cut it.
  void EndComposition();
  // Starts an expansion that is no part of a request's composition (the
  // engine's ExpandPhrase, the author tools' walk): the bound of one
  // composition, from nothing used.
  void StartExpansion();

  // Told when a bound drops a piece or ends the expansion; null: nobody.
  void SetObserver(tComposeObserver* observer) { observer_ = observer; }

  // True once the bound is reached or the stop flag was seen: the
  // expansion returns what it has.
  bool Exhausted() const { return exhausted_; }
  // Looks at the stop flag: true (and exhausted) when it is set.
  bool Stopped() {
    if (stop_ == nullptr || !stop_->load(std::memory_order_relaxed)) return false;
    return NoteStopped();
  }
  // True when `units` more stay within the bound; else exhausted. Nothing
  // is added: the caller copies, then charges.
  bool Fits(std::size_t units) {
    if (exhausted_) return false;
    if (units <= limit_ && used_ <= limit_ - units) return true;
    return NoteBoundReached();
  }
  // Adds `units` to the work done; false (and exhausted) when that passes
  // the bound.
  bool Charge(std::size_t units) {
    const bool fits = Fits(units);
    used_ = units > kUnbounded - used_ ? kUnbounded : used_ + units;
    return fits;
  }
  // The units that may still be used.
  std::size_t Left() const { return used_ < limit_ ? limit_ - used_ : 0; }

  // ---------------------------------------------------------- nesting
  // The nesting level of the text being expanded: 1 for an identifier's
  // phrase (or the phrase of an expansion on its own), one more for each
  // call's arguments and each macro's text within it.
  int Depth() const { return depth_; }
  // True when a text at this level may not nest another: a call or macro
  // reference here gives an empty piece.
  bool AtDepthLimit() const { return depth_ >= kMaxExpansionDepth; }
  // AtDepthLimit, telling the observer when it drops a piece.
  bool DropsNested();

  // One level of nesting, entered for its lifetime.
  class tLevel {
   public:
    explicit tLevel(tExpansionBounds& bounds) : bounds_(bounds) { ++bounds_.depth_; }
    ~tLevel() { --bounds_.depth_; }
    tLevel(const tLevel&) = delete;
    tLevel& operator=(const tLevel&) = delete;

   private:
    tExpansionBounds& bounds_;
  };

 private:
  static constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

  // The rare ends of Stopped and Fits, kept out of line so that the checks
  // made for every piece stay small enough to be inlined. Both give what
  // their caller returns (true, false).
  bool NoteStopped();
  bool NoteBoundReached();

  int depth_ = 0;
  std::size_t used_ = 0;                  // units used by the expansion in hand
  std::size_t limit_ = kMaxComposedSize;  // its bound
  bool exhausted_ = false;
  tComposeObserver* observer_ = nullptr;

  // The request's budget and stop flag, and the composition in hand.
  std::size_t requestLeft_ = kUnbounded;
  const std::atomic<bool>* stop_ = nullptr;
  tCompositionCut cut_;
  bool requestBound_ = false;  // the composition's bound is the request's
  std::int32_t ident_ = 0;
};

}  // namespace kestrova

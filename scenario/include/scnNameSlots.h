// The one hash probe of Kestrova: an open-addressing index from names to
// the positions of what they name (the items of a long name=value list, the
// sections of a scenario). Each slot holds the name's hash (high half, a
// quick test before the names are compared) and the position plus one (low
// half, 0: empty): eight bytes per slot, at least two slots per entry, so
// the index costs little beside what it indexes. The caller hashes the
// name (NameHash) and says which position holds it.
//
// Built by one thread, then read by any; used by one thread at a time while
// it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrova {

class tNameSlots {
 public:
  // Empties the index and sizes it for `count` entries: a power of two, at
  // least 16 slots and twice the count.
  void Reset(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    slots_.assign(capacity, 0);
  }
  void Clear() { slots_.clear(); }
  bool Empty() const { return slots_.empty(); }
  std::size_t Size() const { return slots_.size(); }

  // The position whose name has `hash` and for which `same(position)`
  // holds, or -1. The index must not be empty.
  template <typename Same>
  std::ptrdiff_t Find(std::uint64_t hash, Same&& same) const {
    const std::uint64_t slot = slots_[Probe(hash, same)];
    return slot == 0 ? -1 : static_cast<std::ptrdiff_t>(PositionOf(slot));
  }
  // Adds `position` unless its name is there: the first of a name keeps
  // its place.
  template <typename Same>
  void AddFirst(std::uint64_t hash, std::size_t position, Same&& same) {
    std::uint64_t& slot = slots_[Probe(hash, same)];
    if (slot == 0) slot = SlotOf(hash, position);
  }
  // Adds `position` in place of an earlier one of its name: the last of a
  // name is the one found.
  template <typename Same>
  void AddLast(std::uint64_t hash, std::size_t position, Same&& same) {
    slots_[Probe(hash, same)] = SlotOf(hash, position);
  }

 private:
  static constexpr std::uint64_t kHashHalf = 0xFFFFFFFF00000000ULL;
  static std::uint64_t SlotOf(std::uint64_t hash, std::size_t position) {
    return (hash & kHashHalf) | (static_cast<std::uint64_t>(position) + 1);
  }
  static std::size_t PositionOf(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xFFFFFFFFU) - 1; }

  // The slot that holds the name, or the empty slot where it would go.
  // Never endless: at most half the slots are taken.
  template <typename Same>
  std::size_t Probe(std::uint64_t hash, Same& same) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = static_cast<std::size_t>(hash) & mask;; s = (s + 1) & mask) {
      const std::uint64_t slot = slots_[s];
      if (slot == 0 || ((slot & kHashHalf) == (hash & kHashHalf) && same(PositionOf(slot)))) return s;
    }
  }

  std::vector<std::uint64_t> slots_;
};

}  // namespace kestrova

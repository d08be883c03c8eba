// Looking names up ignoring case: the hash of a name (keyed, so that names
// that collide cannot be chosen from outside), hash and equality for
// unordered containers, and the lookups of name=value lists (the lines of a
// table, the parameters of a request; tNameValueList, whose index is a
// tNameSlots).
//
// Pure functions; the hash key is drawn once per process. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scnText.h"
#include "scnTypes.h"

namespace kestrova {

// A hash of a name that is equal for names that match (SameName): SipHash-1-3
// of the upper-cased bytes under a key drawn at random once per process, so
// that names that collide cannot be chosen from outside (by a request's
// parameters or a scenario's sections) to make lookups slow.
std::uint64_t NameHash(std::string_view name);

// Hash and equality of names for unordered containers keyed by a name that
// may be looked up with any view, ignoring case.
struct tNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return static_cast<std::size_t>(NameHash(name)); }
};
struct tNameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
};

// Index of the first item of a name=value list whose name (text before its
// first "=") matches, or -1. Neither side is trimmed.
int FindName(const tItems& list, std::string_view name);
// The value after the first "=" of that item; empty when not found.
std::string ValueOf(const tItems& list, std::string_view name);

}  // namespace kestrova

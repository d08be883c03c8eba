// The part of the operating-system interface that is the same on every
// system, written once: the text rules over the system's case table, the
// size texts of read failures, and what a library handle does whatever
// the system.
#include <string>
#include <utility>

#include "os.h"
#include "os_shared.h"

namespace kestrova::os {

// ------------------------------------------------------------------ text

std::string UpperCase(std::string_view text) {
  const auto& upper = UpperTable();
  std::string out(text);
  for (char& c : out) c = static_cast<char>(upper[static_cast<unsigned char>(c)]);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto& upper = UpperTable();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper[static_cast<unsigned char>(a[i])] != upper[static_cast<unsigned char>(b[i])]) return false;
  }
  return true;
}

// ------------------------------------------------------------------ files

std::string SizeText(std::uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// ------------------------------------------------------------------ libraries

LibraryHandle::~LibraryHandle() { Close(); }

LibraryHandle::LibraryHandle(LibraryHandle&& other) noexcept : handle_(other.handle_), error_(std::move(other.error_)) {
  other.handle_ = nullptr;
}

LibraryHandle& LibraryHandle::operator=(LibraryHandle&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    error_ = std::move(other.error_);
    other.handle_ = nullptr;
  }
  return *this;
}

}  // namespace kestrova::os

// Inside the platform unit only: what os_shared.cpp, the code that is the
// same on every system, needs of each system's own file (os_posix.cpp,
// os_win.cpp). Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kestrova::os {

// The upper-case letter of every single-byte character by the case rules of
// the ANSI code page (code page 1251 where the system has none).
const std::array<unsigned char, 256>& UpperTable();

// "32 MiB" for whole mebibytes, else the count of bytes.
std::string SizeText(std::uint64_t bytes);

}  // namespace kestrova::os

// JSON text for the programs' --json output. Pure function: any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova::cli {

// A JSON string literal of the text, always valid UTF-8: well-formed UTF-8
// passes through; any other byte of 0x80 or more (single-byte code pages)
// becomes \u00XX, the code point of its value.
std::string JsonString(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts text[i] (i less
// than the size), or 0 when the bytes there are not one (a stray
// continuation byte, a truncated or overlong sequence, a surrogate, a code
// point past U+10FFFF).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i);

}  // namespace kestrova::cli

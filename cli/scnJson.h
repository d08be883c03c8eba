// JSON text for the programs' --json output. Pure function: any thread.
#pragma once

#include <string>
#include <string_view>

namespace kestrova::cli {

// A JSON string literal of the text, always valid UTF-8: well-formed UTF-8
// passes through; any other byte of 0x80 or more (single-byte code pages)
// becomes \u00XX, the code point of its value.
std::string JsonString(std::string_view text);

}  // namespace kestrova::cli

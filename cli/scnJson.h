// JSON text for the programs' --json output. Pure function: any thread.
#pragma once

#include <string>
#include <string_view>

namespace kestrova::cli {

// A JSON string literal of the text (UTF-8 passed through).
std::string JsonString(std::string_view text);

}  // namespace kestrova::cli

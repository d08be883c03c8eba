// kestrova-scn trace: composes a request with the engine and tells, for
// every prompt of the answer, where it came from: the table line and key,
// the table's offset, the chain of @macros and calls it passed through, and
// the plural form or branch that chose it. One thread per tScenario.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scnAuthor.h"

namespace kestrova::author {

struct tTraceRequest {
  std::string section = "Events";
  std::int32_t language = kNoLanguage;
  // Identifiers: a comma list of numbers and ranges "a-b" (at most 4999
  // identifiers, as a request); "a-" goes on until the first identifier the
  // section has no line for, and at most to 4999, as a request's "0-".
  std::string idents = "0";
  tItems parameters;  // name=value
};

struct tTraceResult {
  std::string text;          // the explanation
  std::vector<std::string> items;  // the composed items of all identifiers, in order
};

// False, with a message, for identifiers that cannot be read or a language
// the scenario does not list.
bool TraceRequest(tScenario& scenario, const tTraceRequest& request, const tCatalogue* catalogue,
                  tTraceResult& result, std::string& error);

}  // namespace kestrova::author

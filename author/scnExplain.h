// kestrova-scn trace: composes a request with the engine and tells, for
// every prompt of the answer, where it came from: the table line and key,
// the table's offset, the chain of @macros and calls it passed through, and
// the plural form or branch that chose it. One thread per tScenario.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scnAuthor.h"

namespace kestrova::author {

// What a request would carry; it is read as the plug-in reads a request
// (uVoiceRequest.h), so trace composes what the plug-in would answer.
struct tTraceRequest {
  std::string section = "Events";
  std::int32_t language = kNoLanguage;
  // VoiceIdents; when absent a request composes the open range "0-".
  std::optional<std::string> idents;
  tItems parameters;  // name=value
};

struct tTraceResult {
  std::string text;                // the explanation
  std::vector<std::string> items;  // the composed items of all identifiers, in order
  std::string answer;              // the VoiceResult that the plug-in would answer
};

// False, with the error text that the plug-in would answer and why, for a
// request that the plug-in would refuse (identifiers that cannot be read, a
// language it cannot compose in).
bool TraceRequest(tScenario& scenario, const tTraceRequest& request, const tCatalogue* catalogue, tTraceResult& result,
                  std::string& error);

}  // namespace kestrova::author

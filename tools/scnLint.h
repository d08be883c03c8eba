// kestrova-scn lint: finds the mistakes of a scenario file before a call
// does. Reports compiler-style diagnostics ("file:line:column: error:
// message") or JSON. One thread per tScenario.
#pragma once

#include <string>
#include <vector>

#include "scnAuthor.h"

namespace kestrova::author {

struct tDiagnostic {
  std::string file;
  int line = 0;
  int column = 0;
  bool error = true;
  std::string message;
};

// Checks the scenario, and with a catalogue also which prompts it lacks or
// never uses. Diagnostics come sorted by file, line and column.
std::vector<tDiagnostic> LintScenario(tScenario& scenario, const tCatalogue* catalogue);

bool HasErrors(const std::vector<tDiagnostic>& diagnostics);
// One "file:line:column: error|warning: message" line each.
std::string FormatDiagnostics(const std::vector<tDiagnostic>& diagnostics);
// A JSON array of {"file", "line", "column", "severity", "message"}.
std::string FormatDiagnosticsJson(const std::vector<tDiagnostic>& diagnostics);

// A JSON string literal of the text (UTF-8 passed through).
std::string JsonString(std::string_view text);

}  // namespace kestrova::author

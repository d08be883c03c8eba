// kestrova-scn lint: finds the mistakes of a scenario file before a call
// does. Reports compiler-style diagnostics ("file:line:column: error:
// message") or JSON. One thread per tScenario.
#pragma once

#include <string>
#include <vector>

#include "scnAuthor.h"
#include "scnJson.h"

namespace kestrova::author {

using cli::JsonString;

struct tDiagnostic {
  std::string file;
  int line = 0;
  int column = 0;
  bool error = true;
  std::string message;
};

// What a lint run looked at.
struct tLintCounts {
  std::size_t languages = 0;  // selectable languages
  bool languageFree = false;  // the language-free tables too
  std::size_t events = 0;     // event lines, over all languages
  std::size_t prompts = 0;    // distinct prompt identifiers the events can produce
  std::size_t catalogueEntries = 0;
};

// Checks the scenario, and with a catalogue also its lines and which
// prompts the scenario lacks or never uses. Diagnostics come sorted by file,
// line and column. `counts`, when given, receives what was checked.
std::vector<tDiagnostic> LintScenario(tScenario& scenario, const tCatalogue* catalogue, tLintCounts* counts = nullptr);

// "FILE: checked 2 languages, 25 events, 230 prompts: no errors, no
// warnings" and a line end.
std::string FormatLintSummary(const std::string& file, const tLintCounts& counts,
                              const std::vector<tDiagnostic>& diagnostics);

bool HasErrors(const std::vector<tDiagnostic>& diagnostics);
// One "file:line:column: error|warning: message" line each.
std::string FormatDiagnostics(const std::vector<tDiagnostic>& diagnostics);
// A JSON array of {"file", "line", "column", "severity", "message"}.
std::string FormatDiagnosticsJson(const std::vector<tDiagnostic>& diagnostics);

}  // namespace kestrova::author

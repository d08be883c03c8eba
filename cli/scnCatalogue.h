// The prompt catalogue: what every prompt identifier says. kestrova-host
// prints the words beside an answer's identifiers (--words); kestrova-scn
// checks a scenario against it and writes words instead of identifiers.
// One thread per tCatalogue; PromptNumberOf may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::cli {

struct tCatalogueEntry {
  std::uint32_t number = 0;
  std::string ident;  // as written
  std::string words;
  int line = 0;
  // The name of the last heading comment above the line ("# German
  // (VoiceLanguage=3)" is headed German, "# No language" No language), or
  // empty: the language whose voice speaks it.
  std::string heading;
};

// A catalogue line that does not say what it was meant to.
struct tCatalogueProblem {
  int line = 0;
  int column = 1;
  bool error = true;  // the line defines nothing; else it is ignored or odd
  std::string message;
};

// The prompt catalogue: "$XXXX<TAB>words" lines, "#" comments, UTF-8 (a
// leading byte-order mark is skipped). The first line of an identifier
// counts.
class tCatalogue {
 public:
  bool Load(const std::string& path, std::string& error);
  const std::string& Path() const { return path_; }
  const std::map<std::uint32_t, tCatalogueEntry>& Entries() const { return entries_; }
  // Malformed lines, in file order.
  const std::vector<tCatalogueProblem>& Problems() const { return problems_; }
  // The words of a prompt identifier, or nullptr.
  const std::string* WordsOf(std::string_view ident) const;
  // The words of an answer's items joined by blanks; unknown identifiers
  // show as "<$XXXX>", items that are no identifiers as they are.
  std::string Say(std::string_view items) const;

 private:
  std::string path_;
  std::map<std::uint32_t, tCatalogueEntry> entries_;
  std::vector<tCatalogueProblem> problems_;
};

// The value of "$" and hexadecimal digits; false for anything else.
bool PromptNumberOf(std::string_view ident, std::uint32_t& number);

}  // namespace kestrova::cli

// What the scenario author tools (kestrova-scn) share: a scenario file loaded
// into the real engine, whose store knows the place of every line in the file,
// the tables that each language sees, a walk over the tokens of a phrase
// that knows where each token stands; and the prompt catalogue of cli/.
//
// Everything here leans on the engine's own rules (SectionStore, tTokenScanner,
// tAutoVoiceHolder); nothing re-implements them. One thread per tScenario.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "scnCatalogue.h"
#include "scnStore.h"
#include "scnTypes.h"
#include "scnVoices.h"

namespace kestrova::author {

using cli::PromptNumberOf;
using cli::tCatalogue;
using cli::tCatalogueEntry;
using cli::tCatalogueProblem;

// Language number of the language-free tables (bare section names).
inline constexpr std::int32_t kNoLanguage = -1;

// Where a line of a section stands in the file, as the store remembers it
// from the engine's load; lines and columns count from 1, columns in bytes.
struct tLinePlace {
  int line = 0;
  int nameColumn = 1;
  int valueColumn = 1;  // first byte of the trimmed value (after "=")
};

enum class tTableKind { kEvents, kMacro, kNumbers, kCurrency, kTimeUnits, kLanguages };
// The kind of table a base name denotes (names ignore case).
tTableKind KindOfBase(std::string_view base);
// True for a line of a table whose value is a phrase ("Base", "Key", the
// ".s" form keys of the value tables, the plural rule and m.max are not).
bool IsPhraseKey(tTableKind kind, std::string_view key);

struct tLanguage {
  std::int32_t number = kNoLanguage;
  std::string name;
  int line = 0;  // line of "Languages"; 0 for the language-free mode
};

// One table as a selected language sees it.
struct tTableView {
  std::string base;  // base name as written in its section header
  tTableKind kind = tTableKind::kEvents;
  const tNameValueList* table = nullptr;  // the engine's, valid until the next selection
  std::int32_t offset = 0;
  int section = -1;  // the section that supplied the lines, or -1
};

// The first NUL byte of a scenario file, where the engine stops reading it,
// and what lies after it unread.
struct tNulByte {
  int line = 0;                   // counting from 1, as tLinePlace
  int column = 1;                 // in bytes
  std::uint64_t hiddenBytes = 0;  // after the NUL byte
  std::size_t hiddenLines = 0;    // the rest of its line and the lines after it
  bool onlyBlanks = true;         // nothing but NUL bytes and blanks follow
  tItems hiddenSections;          // the names of the section headers among them
};

class tScenario {
 public:
  // Loads the file into a fresh engine: the path as given, with ".snr"
  // added to a name without an extension, as the plug-in adds it. False,
  // with a message naming that path, when it is missing or cannot be read.
  bool Load(const std::string& path, std::string& error);

  const std::string& Path() const { return path_; }
  const SectionStore& Store() const { return *engine_->Store(); }
  tAutoVoiceHolder& Engine() { return *engine_; }
  // Where line `line` of section `section` (indexes of the store's
  // sections and their lines) stands in the file, and the line of a
  // section's header.
  tLinePlace PlaceOf(std::size_t section, std::size_t line) const;
  int HeaderLine(std::size_t section) const;

  // The languages that a request can select, in the order of "Languages".
  const std::vector<tLanguage>& Languages() const { return languages_; }
  // Lines of "Languages" that no request can select, with the reason.
  struct tBadLanguage {
    tLinePlace place;
    std::string reason;
  };
  const std::vector<tBadLanguage>& BadLanguageLines() const { return badLanguageLines_; }
  // "English (1)", or "no language".
  std::string LanguageLabel(std::int32_t number) const;
  // "." and the number, and "." and the upper-cased name; empty for -1.
  std::string NumberSuffix(std::int32_t number) const;
  std::string NameSuffix(std::int32_t number) const;
  // How the engine names the sections of a language.
  tLanguageSections SectionsOf(std::int32_t number) const;
  // True when a language-free table (a bare section other than Languages)
  // exists.
  bool HasLanguageFreeTables() const;

  // Selects the language in the engine and lists the tables it sees, each
  // base name once, in the engine's order.
  std::vector<tTableView> SelectLanguage(std::int32_t number);
  // Index of the section that the store reads for this name (the last one
  // of that name), or -1.
  int SectionIndex(std::string_view name) const;
  // True when the section name carries the suffix of a listed language.
  bool BelongsToLanguage(std::string_view sectionName, std::int32_t number) const;
  // True when it carries the suffix of any listed language.
  bool BelongsToAnyLanguage(std::string_view sectionName) const;
  // The listed language of this number, or null.
  const tLanguage* FindLanguage(std::int32_t number) const;

  // Where the file has a NUL byte (which ends what the engine reads), or
  // null when it has none.
  const tNulByte* NulByte() const { return nulByte_ ? &*nulByte_ : nullptr; }

  // The parameters named anywhere in the file, each given the value "%" and
  // its name, so that an expansion shows where a request's value would go.
  const tNameValueList& ProbeParameters() const { return probe_; }

 private:
  std::string path_;
  std::unique_ptr<tAutoVoiceHolder> engine_;
  std::vector<tLanguage> languages_;
  std::vector<tBadLanguage> badLanguageLines_;
  tNameValueList probe_;
  std::optional<tNulByte> nulByte_;
  // Indexes that keep the work per language independent of how many there
  // are: a language by its number, and the sections by every suffix their
  // names end in (from each "." after the first character, upper-cased),
  // each with the section's index and the dot's place, in file order.
  std::unordered_map<std::int32_t, std::size_t> languageIndex_;
  std::unordered_map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> sectionsBySuffix_;
  std::unordered_set<std::string> languageSuffixes_;
};

// Sets an observer on the engine for the lifetime of the guard, so that no
// early return leaves it watching.
class tObserving {
 public:
  tObserving(tAutoVoiceHolder& engine, tComposeObserver& observer) : engine_(engine) { engine_.SetObserver(&observer); }
  ~tObserving() { engine_.SetObserver(nullptr); }
  tObserving(const tObserving&) = delete;
  tObserving& operator=(const tObserving&) = delete;

 private:
  tAutoVoiceHolder& engine_;
};

// ------------------------------------------------------------------ phrases

// Reads the phrase with the engine's scanner (tTokenScanner) and calls
// `visit` for every token. Gives the offset at which the phrase stops being
// readable (the rest that composition drops), or npos when it is read to its
// end.
std::size_t WalkTokens(std::string_view phrase, const std::function<void(const tToken&)>& visit);

}  // namespace kestrova::author

// The scenario as the author tools see it: the engine's view plus the place
// of every line in the file.
#include "scnAuthor.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "os.h"
#include "scnBounds.h"
#include "scnConst.h"
#include "scnError.h"
#include "scnNumberRules.h"
#include "scnNumberText.h"
#include "scnPhraseScanner.h"
#include "scnPlural.h"
#include "scnStore.h"
#include "scnText.h"

namespace kestrova::author {

namespace {

bool StartsWithName(std::string_view upper, std::string_view prefix) {
  return upper.size() >= prefix.size() && upper.substr(0, prefix.size()) == prefix;
}

bool EndsWithName(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && SameName(name.substr(name.size() - suffix.size()), suffix);
}

// Collects every parameter name of a phrase, call arguments included, as
// deep as composition reads them: the arguments of a call past the nesting
// bound are never expanded, and a file of nested calls cannot run the walk
// out of stack.
void CollectParameters(std::string_view phrase, tExpansionBounds& bounds, std::set<std::string>& names) {
  const tExpansionBounds::tLevel level(bounds);
  WalkTokens(phrase, [&](const tToken& t) {
    if (t.kind == TokenKind::tkParameter) names.insert(UpperCase(Trim(t.text)));
    if (t.kind == TokenKind::tkCall && !bounds.AtDepthLimit()) CollectParameters(t.args, bounds, names);
  });
}

// Where the first NUL byte of the file stands and what follows it. The
// engine's line rules end a line at CR LF, a lone CR or a lone LF; after the
// NUL byte, NUL bytes are ordinary bytes, so that the hidden lines are told
// as an editor shows them.
std::optional<tNulByte> FindNulByte(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  tNulByte found;
  found.line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < nul; ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    if (bytes[i] == '\r' && i + 1 < nul && bytes[i + 1] == '\n') ++i;
    ++found.line;
    lineStart = i + 1;
  }
  found.column = static_cast<int>(nul - lineStart) + 1;
  const std::string_view rest = bytes.substr(nul + 1);
  found.hiddenBytes = rest.size();
  // The rest of the NUL byte's line counts as one hidden line.
  for (std::size_t from = 0; from <= rest.size();) {
    std::size_t end = from;
    while (end < rest.size() && rest[end] != '\r' && rest[end] != '\n') ++end;
    const std::string_view line = TrimView(rest.substr(from, end - from));
    const bool last = end == rest.size();
    if (!last || end > from || from == 0) ++found.hiddenLines;
    found.onlyBlanks = found.onlyBlanks && line.empty();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      found.hiddenSections.push_back(Trim(line.substr(1, line.size() - 2)));
    }
    if (last) break;
    from = end + (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? 2 : 1);
  }
  return found;
}

}  // namespace

tTableKind KindOfBase(std::string_view base) {
  const std::string upper = UpperCase(Trim(base));
  if (upper == "LANGUAGES") return tTableKind::kLanguages;
  if (StartsWithName(upper, "NUMBERS(")) return tTableKind::kNumbers;
  if (upper == "CURRENCY" || StartsWithName(upper, "CURRENCY.")) return tTableKind::kCurrency;
  if (upper == "TIMEUNITS" || StartsWithName(upper, "TIMEUNITS(") || StartsWithName(upper, "TIMEUNITS.")) {
    return tTableKind::kTimeUnits;
  }
  if (upper == "MACRO" || StartsWithName(upper, "MACRO.")) return tTableKind::kMacro;
  return tTableKind::kEvents;
}

bool IsPhraseKey(tTableKind kind, std::string_view key) {
  const std::string name = Trim(key);
  if (kind == tTableKind::kLanguages || SameName(name, "Base")) return false;
  switch (kind) {
    case tTableKind::kEvents:
      return !SameName(name, "Key");
    case tTableKind::kNumbers:
      // The plural rule and m.max are no phrases either.
      if (SameName(name, kPluralOneKey) || SameName(name, kPluralFewKey) || SameName(name, "m.max")) return false;
      // Nor are the keys of rules ("Rules.f", "Cardinal.one").
      if (IsNumberRulesKey(name, true)) return false;
      [[fallthrough]];
    case tTableKind::kCurrency:
    case tTableKind::kTimeUnits:
      // The ".s" keys name a form for NUMBER, the ".count" keys where a
      // word's count goes; they hold no prompts.
      if (name.size() >= 6 && SameName(name.substr(name.size() - 6), ".count")) return false;
      return !(name.size() >= 2 && SameName(name.substr(name.size() - 2), ".s"));
    default:
      return true;
  }
}

// ------------------------------------------------------------------ tScenario

bool tScenario::Load(const std::string& given, std::string& error) {
  // The name is read as the plug-in reads its own (".snr" added to a name
  // without an extension), and every message names the file so found.
  const std::string path = ScenarioFileNameOf(given);
  path_ = path;
  engine_ = std::make_unique<tAutoVoiceHolder>();
  // A bare name is read from the working directory, not the engine's
  // default (the program's own).
  std::string directory = os::DirectoryOf(path);
  if (directory.empty()) directory = std::string(".") + os::PathSeparator();
  const std::string fileName = os::FileNameOf(path);
  const tLoadResult loaded = engine_->LoadScenario(directory, fileName);
  if (loaded.status == tLoadStatus::kUnreadable) {
    error = loaded.failure;
    return false;
  }
  if (loaded.status == tLoadStatus::kMissing) {
    error = "no scenario file " + path;
    return false;
  }
  const auto& sections = Store().Sections();

  // The engine's store keeps nothing past a NUL byte: the bytes are read
  // again (as the engine reads them) to tell where it stands.
  nulByte_.reset();
  std::string bytes;
  std::string unused;
  if (os::ReadWholeFile(path, bytes, unused, kMaxScenarioFileSize)) nulByte_ = FindNulByte(bytes);

  // Languages that a request can select: the engine's own test, and the
  // first line of a number is the one it reads.
  languages_.clear();
  badLanguageLines_.clear();
  const int languagesSection = SectionIndex("Languages");
  const tItems& languageLines = engine_->Languages().Items();
  for (std::size_t i = 0; i < languageLines.size(); ++i) {
    const std::string& item = languageLines[i];
    const std::size_t eq = item.find('=');
    const tLinePlace place =
        languagesSection >= 0 && i < sections[static_cast<std::size_t>(languagesSection)].lines.size()
            ? PlaceOf(static_cast<std::size_t>(languagesSection), i)
            : tLinePlace{};
    constexpr std::int32_t kNotANumber = -2147483647 - 1;
    const std::int32_t number = eq == std::string::npos ? kNotANumber : IntegerOf(item.substr(0, eq), kNotANumber);
    if (number != kNotANumber && engine_->IsLanguage(number) &&
        engine_->Languages().FindName(std::to_string(number)) == static_cast<int>(i)) {
      languages_.push_back(tLanguage{number, Trim(item.substr(eq + 1)), place.line});
    } else {
      std::string reason;
      if (eq == std::string::npos || number == kNotANumber || std::to_string(number) != item.substr(0, eq)) {
        reason = "the language number must be written in plain decimal";
      } else if (Trim(item.substr(eq + 1)).empty()) {
        reason = "the language name is empty";
      } else {
        reason = "language " + std::to_string(number) + " is already listed; this line is never read";
      }
      badLanguageLines_.push_back(tBadLanguage{place, reason});
    }
  }

  languageIndex_.clear();
  for (std::size_t i = 0; i < languages_.size(); ++i) languageIndex_.emplace(languages_[i].number, i);
  languageSuffixes_.clear();
  for (const tLanguage& language : languages_) {
    const tLanguageSections named = SectionsOf(language.number);
    languageSuffixes_.insert(named.NumberSuffix());
    languageSuffixes_.insert(named.NameSuffix());
  }
  sectionsBySuffix_.clear();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::string& name = sections[i].name;
    for (std::size_t dot = name.find('.', 1); dot != std::string::npos; dot = name.find('.', dot + 1)) {
      sectionsBySuffix_[UpperCase(std::string_view(name).substr(dot))].emplace_back(i, dot);
    }
  }

  std::set<std::string> names;
  tExpansionBounds bounds;
  for (const auto& section : sections) {
    if (KindOfBase(section.name) == tTableKind::kLanguages) continue;
    for (const std::string& item : section.lines) {
      const std::size_t eq = item.find('=');
      if (eq != std::string::npos) CollectParameters(std::string_view(item).substr(eq + 1), bounds, names);
    }
  }
  tItems probe;
  for (const std::string& name : names) probe.push_back(name + "=%" + name);
  probe_ = tNameValueList(std::move(probe));
  return true;
}

tLinePlace tScenario::PlaceOf(std::size_t section, std::size_t line) const {
  const SectionStore::tLinePosition at = Store().PositionOf(section, line);
  return tLinePlace{static_cast<int>(at.line), static_cast<int>(at.nameColumn), static_cast<int>(at.valueColumn)};
}

int tScenario::HeaderLine(std::size_t section) const { return static_cast<int>(Store().HeaderLine(section)); }

const tLanguage* tScenario::FindLanguage(std::int32_t number) const {
  const auto found = languageIndex_.find(number);
  return found != languageIndex_.end() ? &languages_[found->second] : nullptr;
}

std::string tScenario::LanguageLabel(std::int32_t number) const {
  if (number == kNoLanguage) return "no language";
  if (const tLanguage* language = FindLanguage(number)) return language->name + " (" + std::to_string(number) + ")";
  return "language " + std::to_string(number);
}

std::string tScenario::NumberSuffix(std::int32_t number) const { return SectionsOf(number).NumberSuffix(); }

std::string tScenario::NameSuffix(std::int32_t number) const { return SectionsOf(number).NameSuffix(); }

tLanguageSections tScenario::SectionsOf(std::int32_t number) const {
  return tLanguageSections(
      number, number == kNoLanguage ? std::string_view() : engine_->Languages().ValueView(std::to_string(number)));
}

bool tScenario::HasLanguageFreeTables() const {
  for (const auto& section : Store().Sections()) {
    if (section.name.find('.') == std::string::npos && KindOfBase(section.name) != tTableKind::kLanguages) {
      return true;
    }
  }
  return false;
}

int tScenario::SectionIndex(std::string_view name) const { return static_cast<int>(Store().FindSection(name)); }

bool tScenario::BelongsToAnyLanguage(std::string_view sectionName) const {
  for (std::size_t dot = sectionName.find('.', 1); dot != std::string_view::npos;
       dot = sectionName.find('.', dot + 1)) {
    if (languageSuffixes_.count(UpperCase(sectionName.substr(dot))) != 0) return true;
  }
  return false;
}

bool tScenario::BelongsToLanguage(std::string_view sectionName, std::int32_t number) const {
  if (number == kNoLanguage) return sectionName.find('.') == std::string_view::npos;
  return EndsWithName(sectionName, NumberSuffix(number)) || EndsWithName(sectionName, NameSuffix(number));
}

std::vector<tTableView> tScenario::SelectLanguage(std::int32_t number) {
  engine_->SelectLanguage(number);
  const tLanguageSections languageSections = SectionsOf(number);
  const std::string& numSuffix = languageSections.NumberSuffix();
  const std::string& nameSuffix = languageSections.NameSuffix();

  std::vector<tTableView> views;
  std::set<std::string> seen;
  const auto consider = [&](const std::string& base) {
    if (!seen.insert(UpperCase(base)).second) return;
    if (KindOfBase(base) == tTableKind::kLanguages) return;
    tTableView view;
    view.table = engine_->FindSection(base, &view.offset);
    if (view.table == nullptr) return;
    view.base = base;
    view.kind = KindOfBase(base);
    // The section the engine read the table from.
    view.section = static_cast<int>(languageSections.SectionOf(Store(), base));
    views.push_back(std::move(view));
  };

  const auto& sections = Store().Sections();
  if (number == kNoLanguage) {
    for (const auto& section : sections) {
      if (section.name.find('.') == std::string::npos) consider(section.name);
    }
    return views;
  }
  // The sections that end in either suffix, in file order (and within a
  // name, in the order of its dots), from the index rather than from every
  // section of every language.
  std::vector<std::pair<std::size_t, std::size_t>> ends;
  for (const std::string* suffix : {&numSuffix, &nameSuffix}) {
    if (suffix != &numSuffix && *suffix == numSuffix) continue;
    const auto found = sectionsBySuffix_.find(*suffix);
    if (found != sectionsBySuffix_.end()) ends.insert(ends.end(), found->second.begin(), found->second.end());
  }
  std::sort(ends.begin(), ends.end());
  for (const auto& [section, dot] : ends) consider(sections[section].name.substr(0, dot));
  return views;
}

// ------------------------------------------------------------------ phrases

std::size_t WalkTokens(std::string_view phrase, const std::function<void(const tToken&)>& visit) {
  tTokenScanner scanner(phrase);
  for (;;) {
    const tToken token = scanner.Next();
    if (token.kind == TokenKind::tkEnd) return scanner.Rest().empty() ? std::string_view::npos : token.offset;
    visit(token);
  }
}

}  // namespace kestrova::author

// The scenario as the author tools see it: the engine's view plus the place
// of every line in the file.
#include "scnAuthor.h"

#include <exception>
#include <set>
#include <utility>

#include "os.h"
#include "scnError.h"
#include "scnNumberRules.h"
#include "scnPlural.h"

namespace kestrova::author {

namespace {

bool StartsWithName(std::string_view upper, std::string_view prefix) {
  return upper.size() >= prefix.size() && upper.substr(0, prefix.size()) == prefix;
}

bool EndsWithName(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && SameName(name.substr(name.size() - suffix.size()), suffix);
}

// Collects every parameter name of a phrase, call arguments included.
void CollectParameters(std::string_view phrase, std::set<std::string>& names) {
  WalkTokens(phrase, [&names](const tToken& t) {
    if (t.kind == TokenKind::tkParameter) names.insert(UpperCase(Trim(t.text)));
    if (t.kind == TokenKind::tkCall) CollectParameters(t.args, names);
  });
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
      // The ".s" keys name a form for NUMBER; they hold no prompts.
      return !(name.size() >= 2 && SameName(name.substr(name.size() - 2), ".s"));
    default:
      return true;
  }
}

// ------------------------------------------------------------------ tScenario

bool tScenario::Load(const std::string& path, std::string& error) {
  path_ = path;
  engine_ = std::make_unique<tAutoVoiceHolder>();
  // A bare name is read from the working directory, not the engine's
  // default (the program's own).
  std::string directory = os::DirectoryOf(path);
  if (directory.empty()) directory = std::string(".") + os::PathSeparator();
  const std::string fileName = os::FileNameOf(path);
  try {
    if (engine_->LoadScenario(directory, fileName) != 0 && !engine_->HasStore()) {
      error = "no scenario file " + path;
      return false;
    }
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  const auto& sections = Store().Sections();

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

  std::set<std::string> names;
  for (const auto& section : sections) {
    if (KindOfBase(section.name) == tTableKind::kLanguages) continue;
    for (const std::string& item : section.lines) {
      const std::size_t eq = item.find('=');
      if (eq != std::string::npos) CollectParameters(std::string_view(item).substr(eq + 1), names);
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

int tScenario::HeaderLine(std::size_t section) const {
  return static_cast<int>(Store().HeaderLine(section));
}

std::string tScenario::LanguageLabel(std::int32_t number) const {
  if (number == kNoLanguage) return "no language";
  for (const tLanguage& language : languages_) {
    if (language.number == number) return language.name + " (" + std::to_string(number) + ")";
  }
  return "language " + std::to_string(number);
}

std::string tScenario::NumberSuffix(std::int32_t number) const {
  return SectionsOf(number).NumberSuffix();
}

std::string tScenario::NameSuffix(std::int32_t number) const { return SectionsOf(number).NameSuffix(); }

tLanguageSections tScenario::SectionsOf(std::int32_t number) const {
  return tLanguageSections(number, number == kNoLanguage ? std::string_view()
                                                         : engine_->Languages().ValueView(std::to_string(number)));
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

  for (const auto& section : Store().Sections()) {
    const std::string& name = section.name;
    if (number == kNoLanguage) {
      if (name.find('.') == std::string::npos) consider(name);
      continue;
    }
    for (std::size_t dot = name.find('.', 1); dot != std::string::npos; dot = name.find('.', dot + 1)) {
      const std::string base = name.substr(0, dot);
      const std::string_view suffix = std::string_view(name).substr(dot);
      if (SameName(suffix, numSuffix) || SameName(suffix, nameSuffix)) consider(base);
    }
  }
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

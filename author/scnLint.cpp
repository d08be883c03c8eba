// The checks of kestrova-scn lint. Each check asks the engine (tTokenScanner,
// FindSection, ExpandPhrase, the macro handlers) what composition would do,
// and reports where the file disagrees with what the author meant.
#include "scnLint.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "scnBounds.h"
#include "scnCommaList.h"
#include "scnConst.h"
#include "scnNumberRules.h"
#include "scnNumberText.h"
#include "scnPhraseScanner.h"
#include "scnPlural.h"
#include "scnText.h"
#include "scnTrace.h"
#include "scnUsage.h"
#include "uPlugInConst.h"

namespace kestrova::author {

namespace {

constexpr std::size_t kQuoteLength = 40;

std::string Quote(std::string_view text) {
  std::string quoted(text.substr(0, kQuoteLength));
  if (text.size() > kQuoteLength) quoted += "...";
  return "\"" + quoted + "\"";
}

std::string JoinNames(const tItems& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

// Numbers that NUMBER is asked to speak, chosen so that every key a table
// could be asked for is asked for: 0 to 999, then every count of thousands,
// millions (past 999 too, for m.max) and billions alone and followed by
// more.
std::vector<std::int32_t> NumberProbes(std::int32_t low, std::int32_t high) {
  std::vector<std::int32_t> probes;
  const auto add = [&](std::int64_t value) {
    if (value >= low && value <= high) probes.push_back(static_cast<std::int32_t>(value));
  };
  for (std::int64_t n = 0; n < 1000; ++n) add(n);
  for (const std::int64_t group : {1000LL, 1000000LL}) {
    for (std::int64_t count = 1; count < (group == 1000 ? 1000 : 2148); ++count) {
      add(count * group);
      add(count * group + 1);
    }
  }
  for (const std::int64_t count : {1LL, 2LL}) {
    add(count * 1000000000LL);
    add(count * 1000000000LL + 1);
  }
  add(2147483647LL);
  return probes;
}

// The plural forms that a rule gives to the counts from low to high: every
// count of the first ten thousand of them (every last digit and last two
// digits), every multiple of a million and of a billion, and the last.
std::set<std::string> FormsGiven(const tPluralRule& rule, std::int64_t low, std::int64_t high) {
  std::set<std::string> forms;
  for (std::int64_t n = low; n <= high && n < low + 10100; ++n) forms.insert(rule.FormOf64(n));
  for (std::int64_t n = 1000000; n <= high; n += 1000000) {
    if (n >= low) forms.insert(rule.FormOf64(n));
  }
  forms.insert(rule.FormOf64(high));
  return forms;
}

// The categories that a rule gives to the counts from low to high, probed
// as FormsGiven probes the forms.
std::set<tPluralCategory> CategoriesGiven(const tPluralRule& rule, std::int64_t low, std::int64_t high) {
  std::set<tPluralCategory> categories;
  for (std::int64_t n = low; n <= high && n < low + 10100; ++n) categories.insert(rule.CategoryOf64(n));
  for (std::int64_t n = 1000000; n <= high; n += 1000000) {
    if (n >= low) categories.insert(rule.CategoryOf64(n));
  }
  categories.insert(rule.CategoryOf64(high));
  return categories;
}

// "zero, one, two, few, many, other": the categories in CLDR's order.
std::string CategoryList(const std::set<tPluralCategory>& categories) {
  std::string list;
  for (const tPluralCategory category : categories) list += (list.empty() ? "" : ", ") + std::string(PluralCategoryName(category));
  return list;
}

// The counts a word of a value table goes with: the forms it needs are the
// forms the language's rule gives them.
struct tCountRange {
  std::int64_t low = 0;
  std::int64_t high = 0;
};

// True for the keys of a language's plural rule (Plural.1, Plural.4).
bool IsRuleKey(std::string_view key) { return SameName(key, kPluralOneKey) || SameName(key, kPluralFewKey); }

// Who does not read a value table's key, for messages.
const char* NeverReadBy(tValueTable table) {
  switch (table) {
    case tValueTable::kCurrency:
      return "CURRENCY never reads it";
    case tValueTable::kTimeUnits:
      return "DATE and DURATION never read it";
    default:
      return "NUMBER never reads it";
  }
}

// Collects the keys that NUMBER reads and finds empty.
class tMissingKeys : public tComposeObserver {
 public:
  void OnTableKey(std::string_view table, std::string_view key, std::string_view value) override {
    if (!value.empty()) return;
    // The "+" prompts are optional, and without h.s or d.s hundreds and
    // tens are single words; without t.s or m.s that group is never spoken.
    if (key.size() >= 2 && key.substr(key.size() - 2) == ".+") return;
    if (key == "h.s" || key == "d.s") return;
    std::string name(table);
    if (name.rfind("NUMBERS(", 0) == 0) name = "Numbers(" + name.substr(8);
    tItems& keys = byTable_[name];
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      if (keys.empty()) order_.push_back(name);
      keys.emplace_back(key);
    }
  }
  // "Numbers(ORD) lacks 40, 50; Numbers(Amount) lacks 20", or empty.
  std::string Describe() const {
    std::string text;
    for (const std::string& table : order_) {
      if (!text.empty()) text += "; ";
      text += table + " lacks " + JoinNames(byTable_.at(table));
    }
    return text;
  }

 private:
  std::map<std::string, tItems> byTable_;
  tItems order_;
};

class tLinter {
 public:
  explicit tLinter(tScenario& scenario) : scenario_(scenario) {}

  std::vector<tDiagnostic> Run(const tCatalogue* catalogue, tLintCounts& counts) {
    CheckLayout();
    CheckValueKeys();
    CheckPhrases();
    CheckNumberRules();
    CheckLanguages();
    std::map<std::uint32_t, std::pair<std::string, tPlace>> produced;
    counts = tLintCounts{};
    for (const std::int32_t number : LanguagesToCheck(scenario_)) {
      const tLanguageUsage usage = CollectUsage(scenario_, number);
      CheckLanguage(usage);
      for (const auto& [value, use] : PromptsOf(usage)) produced.emplace(value, std::make_pair(use.ident, use.source));
      if (number == kNoLanguage) {
        counts.languageFree = true;
      } else {
        ++counts.languages;
      }
      counts.events += usage.events.size();
    }
    counts.prompts = produced.size();
    if (catalogue != nullptr) {
      CheckCatalogueLines(*catalogue);
      CheckCatalogue(*catalogue, produced);
      counts.catalogueEntries = catalogue->Entries().size();
    }

    std::stable_sort(out_.begin(), out_.end(), [this](const tDiagnostic& a, const tDiagnostic& b) {
      const bool aOwn = a.file == scenario_.Path();
      const bool bOwn = b.file == scenario_.Path();
      if (aOwn != bOwn) return aOwn;
      if (a.line != b.line) return a.line < b.line;
      return a.column < b.column;
    });
    out_.erase(std::unique(out_.begin(), out_.end(),
                           [](const tDiagnostic& a, const tDiagnostic& b) {
                             return a.file == b.file && a.line == b.line && a.column == b.column &&
                                    a.message == b.message;
                           }),
               out_.end());
    return std::move(out_);
  }

 private:
  // ---------------------------------------------------------------- reporting
  void Report(bool error, int line, int column, std::string message) {
    out_.push_back(tDiagnostic{scenario_.Path(), line, column, error, std::move(message)});
  }

  void ReportAt(const tPlace& place, bool error, std::string message) {
    int line = 1;
    int column = 1;
    if (place.section >= 0) {
      const auto section = static_cast<std::size_t>(place.section);
      if (place.line < scenario_.Store().Sections()[section].lines.size()) {
        const tLinePlace at = scenario_.PlaceOf(section, place.line);
        line = at.line;
        column = at.valueColumn + static_cast<int>(place.offset);
      } else {
        line = scenario_.HeaderLine(section);
      }
    }
    Report(error, line, column, std::move(message));
  }

  // Reports a message the first time only: a table that lacks a key is
  // reported where the first event needs it.
  void ReportOnce(const tPlace& place, bool error, std::string message) {
    if (once_.insert(message).second) ReportAt(place, error, std::move(message));
  }

  void ReportAtHeader(int section, bool error, std::string message) {
    Report(error, scenario_.HeaderLine(static_cast<std::size_t>(section)), 1, std::move(message));
  }

  // ---------------------------------------------------------------- number rules
  // True when line `line` of section `section` is a rule of a number table
  // that states rules: the rules' reader, not the keys', reads it.
  bool IsRuleLine(std::size_t section, std::size_t line) {
    const auto& sections = scenario_.Store().Sections();
    if (KindOfBase(sections[section].name) != tTableKind::kNumbers) return false;
    auto known = statesRules_.find(section);
    if (known == statesRules_.end()) {
      known = statesRules_.emplace(section, tNumberRules::StatesRules(sections[section].lines)).first;
    }
    return known->second && IsNumberRuleLine(sections[section].lines[line]);
  }

  // The rules that cannot be read, at their line and column.
  void CheckNumberRules() {
    const auto& sections = scenario_.Store().Sections();
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (scenario_.SectionIndex(sections[i].name) != static_cast<int>(i) ||
          KindOfBase(sections[i].name) != tTableKind::kNumbers || !tNumberRules::StatesRules(sections[i].lines)) {
        continue;
      }
      tNumberRules rules;
      std::vector<tRuleError> errors;
      rules.Parse(sections[i].lines, tRuleLiteral::kPlain, 0, &errors);
      for (const tRuleError& e : errors) {
        const tLinePlace at = scenario_.PlaceOf(i, e.line);
        Report(true, at.line, at.nameColumn + static_cast<int>(e.column) - 1, "rule: " + e.message);
      }
    }
  }

  // ---------------------------------------------------------------- file layout
  void CheckLayout() {
    CheckNulByte();
    for (const std::uint32_t line : scenario_.Store().LinesBeforeFirstSection()) {
      Report(false, static_cast<int>(line), 1, "line before the first section header is never read");
    }
    const auto& sections = scenario_.Store().Sections();
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const int last = scenario_.SectionIndex(sections[i].name);
      if (last != static_cast<int>(i)) {
        ReportAtHeader(static_cast<int>(i), false,
                       "section [" + sections[i].name + "] is written again on line " +
                           std::to_string(scenario_.HeaderLine(static_cast<std::size_t>(last))) +
                           "; only that last one is read");
        continue;
      }
      // Repeated numbers of [Languages] have their own message.
      if (KindOfBase(sections[i].name) == tTableKind::kLanguages) continue;
      const tItems& lines = sections[i].lines;
      std::map<std::string, std::size_t> firstOfName;
      for (std::size_t j = 0; j < lines.size(); ++j) {
        if (IsRuleLine(i, j)) continue;
        const std::size_t eq = lines[j].find('=');
        const tLinePlace at = scenario_.PlaceOf(i, j);
        if (eq == std::string::npos) {
          Report(false, at.line, at.nameColumn, "line has no \"=\" and defines nothing");
          continue;
        }
        const std::string name = UpperCase(lines[j].substr(0, eq));
        const auto [first, inserted] = firstOfName.emplace(name, j);
        if (!inserted) {
          Report(false, at.line, at.nameColumn,
                 "key " + lines[j].substr(0, eq) + " is already defined on line " +
                     std::to_string(scenario_.PlaceOf(i, first->second).line) + "; this line is never read");
        }
      }
    }
  }

  // The engine reads a file up to its first NUL byte (a file saved as
  // UTF-16, or with binary junk, loses everything after it).
  void CheckNulByte() {
    const tNulByte* nul = scenario_.NulByte();
    if (nul == nullptr) return;
    if (nul->onlyBlanks) {
      Report(false, nul->line, nul->column, "a NUL byte: nothing after it is read; only NUL bytes and blanks follow");
      return;
    }
    const auto count = [](std::uint64_t n, const char* one, const char* many) {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string message = "a NUL byte: nothing after it is read, which hides " +
                          count(nul->hiddenBytes, "byte", "bytes") + " on " + count(nul->hiddenLines, "line", "lines");
    constexpr std::size_t kNamed = 5;
    const tItems& sections = nul->hiddenSections;
    for (std::size_t i = 0; i < sections.size() && i < kNamed; ++i) {
      message += (i == 0 ? ", with the sections [" : "], [") + sections[i];
    }
    if (!sections.empty()) message += "]";
    if (sections.size() > kNamed) message += " and " + std::to_string(sections.size() - kNamed) + " more";
    Report(true, nul->line, nul->column, message);
  }

  // ---------------------------------------------------------------- value keys
  // The kind of value table a section is, or false for other sections.
  static bool ValueTableOf(std::string_view sectionName, tValueTable& table) {
    switch (KindOfBase(sectionName)) {
      case tTableKind::kCurrency:
        table = tValueTable::kCurrency;
        return true;
      case tTableKind::kTimeUnits:
        table = tValueTable::kTimeUnits;
        return true;
      case tTableKind::kNumbers: {
        const std::string upper = UpperCase(Trim(sectionName));
        const std::string amount = "NUMBERS(AMOUNT)";
        table = upper.compare(0, amount.size(), amount) == 0 && (upper.size() == amount.size() || upper[amount.size()] == '.')
                    ? tValueTable::kNumbersAmount
                    : tValueTable::kNumbers;
        return true;
      }
      default:
        return false;
    }
  }

  // Keys that no value macro reads, and plural rules that cannot be read.
  void CheckValueKeys() {
    const auto& sections = scenario_.Store().Sections();
    for (std::size_t i = 0; i < sections.size(); ++i) {
      tValueTable table = tValueTable::kNumbers;
      if (scenario_.SectionIndex(sections[i].name) != static_cast<int>(i) ||
          !ValueTableOf(sections[i].name, table)) {
        continue;
      }
      const tItems& lines = sections[i].lines;
      for (std::size_t j = 0; j < lines.size(); ++j) {
        const std::size_t eq = lines[j].find('=');
        if (eq == std::string::npos || IsRuleLine(i, j)) continue;
        const std::string key = lines[j].substr(0, eq);
        const tLinePlace at = scenario_.PlaceOf(i, j);
        const std::string upper = UpperCase(key);
        if (!IsValueTableKey(table, key)) {
          std::string message;
          if (upper == "PLURAL.*" && table == tValueTable::kNumbersAmount) {
            message = "key " + key + " is never read: every count that Plural.1 and Plural.4 leave takes the form *";
          } else if (upper.rfind("PLURAL.", 0) == 0 && table == tValueTable::kNumbers) {
            message = "key " + key + " is never read here: a language's plural rule is read from its Numbers(Amount)";
          } else {
            message = "unknown key " + key + " in [" + sections[i].name + "]: " + NeverReadBy(table);
          }
          Report(false, at.line, at.nameColumn, message);
          continue;
        }
        if ((table == tValueTable::kCurrency || table == tValueTable::kTimeUnits) && upper.size() > 6 &&
            upper.substr(upper.size() - 6) == ".COUNT") {
          const std::string place = UpperCase(Trim(std::string_view(lines[j]).substr(eq + 1)));
          if (place != "AFTER" && place != "NONE" && place != "BEFORE") {
            Report(false, at.line, at.valueColumn,
                   "key " + key + ": \"" + Trim(std::string_view(lines[j]).substr(eq + 1)) +
                       "\" is no place of a count; the count is said before the word (\"after\": after it, " +
                       "\"none\": not at all)");
          }
          continue;
        }
        if (table != tValueTable::kNumbersAmount || !IsRuleKey(key)) continue;
        // The first line of a name is the one read.
        if (tNameValueList(lines).FindName(key) != static_cast<int>(j)) continue;
        tPluralCondition condition;
        tPluralError error;
        if (!condition.Parse(std::string_view(lines[j]).substr(eq + 1), &error)) {
          Report(true, at.line, at.valueColumn + static_cast<int>(error.offset),
                 "plural rule " + key + ": " + error.message + "; the condition takes no count");
        }
      }
    }
  }

  // The place of a line of a table that a language sees.
  bool PlaceOfKey(const tTableView& view, std::size_t index, tLinePlace& place) const {
    if (view.section < 0) return false;
    const auto section = static_cast<std::size_t>(view.section);
    if (index >= scenario_.Store().Sections()[section].lines.size()) return false;
    place = scenario_.PlaceOf(section, index);
    return true;
  }

  // The counts that a word key of a value table goes with ("Hour.4" goes
  // with hours); false for keys that are no plural word.
  bool CountsOfWord(const tTableView& view, std::string_view upperKey, std::string& form, tCountRange& range) const {
    const bool units = view.kind == tTableKind::kCurrency || view.kind == tTableKind::kTimeUnits;
    const std::size_t dot = upperKey.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    form = std::string(upperKey.substr(dot + 1));
    // Units' words may also be a category's (Hour.TWO).
    if (form != "1" && form != "4" && form != "*" && (!units || PluralCategoryOf(form) == kPluralCategories)) {
      return false;
    }
    const std::string_view unit = upperKey.substr(0, dot);
    if (units) {
      // The unit words of the value macros' calls, as the engine describes
      // them: a currency's by the stem after its code, a time unit's by
      // its name; the counts of every call that reads the word.
      std::vector<tValueCallNeeds> calls;
      if (view.kind == tTableKind::kCurrency) {
        calls.push_back(ValueCallNeeds("CURRENCY", "AMOUNT,C,0"));
      } else {
        calls.push_back(ValueCallNeeds("DATE", "AMOUNT,HNSI,0"));
        calls.push_back(ValueCallNeeds("DURATION", "0"));
      }
      bool found = false;
      for (const tValueCallNeeds& call : calls) {
        for (const tValueKeyFamily& family : call.families) {
          if (family.kind != tValueKeyKind::kUnit) continue;
          bool match = false;
          if (view.kind == tTableKind::kCurrency) {
            // "mod." of "C.mod.": the unit ends with ".MOD".
            const std::string tail = "." + UpperCase(family.stem.substr(0, family.stem.size() - 1));
            match = unit.size() >= tail.size() && unit.substr(unit.size() - tail.size()) == tail;
          } else {
            match = UpperCase(family.prefix + family.stem) == std::string(unit) + ".";
          }
          if (!match) continue;
          range = found ? tCountRange{std::min<std::int64_t>(range.low, family.low),
                                      std::max<std::int64_t>(range.high, family.high)}
                        : tCountRange{family.low, family.high};
          found = true;
        }
      }
      return found;
    }
    if (view.kind != tTableKind::kNumbers || unit.size() != 1) return false;
    switch (unit[0]) {
      case 'B':
        range = {1, 2};
        return true;
      case 'M':
        range = {1, IntegerOf(Trim(view.table->ValueOf("m.max")), 0) >= 1000 ? 2147 : 999};
        return true;
      case 'T':
        range = {1, 999};
        return true;
      case 'H':
      case 'D':
        range = {1, 9};
        return true;
      default:
        return false;
    }
  }

  // A language's plural rule: conditions that take no count, and words of
  // forms that the rule gives to none of the counts they go with.
  void CheckPluralRule(const tLanguageUsage& usage, const std::string& label) {
    const tPluralRule& rule = scenario_.Engine().PluralRule();
    const std::set<std::string> given = rule.Declared() ? FormsGiven(rule, 0, kLargestWhole) : std::set<std::string>();
    for (const tTableView& view : usage.tables) {
      if (view.kind != tTableKind::kNumbers && view.kind != tTableKind::kCurrency &&
          view.kind != tTableKind::kTimeUnits) {
        continue;
      }
      const bool amount = SameName(view.base, "Numbers(Amount)");
      const tItems& items = view.table->Items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t eq = items[i].find('=');
        if (eq == std::string::npos || view.table->FindName(items[i].substr(0, eq)) != static_cast<int>(i)) continue;
        const std::string key = items[i].substr(0, eq);
        const std::string upper = UpperCase(key);
        tLinePlace place;
        if (!PlaceOfKey(view, i, place)) continue;
        if (amount && IsRuleKey(key) && rule.Declared()) {
          tPluralCondition condition;
          const std::string form = upper.substr(7);
          if (condition.Parse(std::string_view(items[i]).substr(eq + 1)) && !condition.Absent() &&
              given.count(form) == 0) {
            Report(false, place.line, place.nameColumn,
                   key + " takes no count" + (form == "4" ? " that Plural.1 leaves" : std::string()) +
                       ": words of the form " + form + " are never read in " + label);
          }
          continue;
        }
        std::string form;
        tCountRange range;
        if (!CountsOfWord(view, upper, form, range)) continue;
        const tPluralCategory category = PluralCategoryOf(form);
        if (category != kPluralCategories) {
          if (!rule.NamesCategories()) {
            Report(false, place.line, place.nameColumn,
                   "key " + key + " is never read: " + label + " names no plural categories (Cardinal.<category> " +
                       "in its Numbers(Amount)); its words are chosen by the forms 1, 4 and *");
          } else if (CategoriesGiven(rule, range.low, range.high).count(category) == 0) {
            Report(false, place.line, place.nameColumn,
                   "key " + key + " is never read: the plural rule of " + label + " gives the category " +
                       PluralCategoryName(category) + " to no count from " + std::to_string(range.low) + " to " +
                       std::to_string(range.high));
          }
          continue;
        }
        if (!rule.Declared()) continue;
        if (FormsGiven(rule, range.low, range.high).count(form) != 0) continue;
        Report(false, place.line, place.nameColumn,
               "key " + key + " is never read: the plural rule of " + label + " gives the form " + form +
                   " to no count from " + std::to_string(range.low) + " to " + std::to_string(range.high));
      }
    }
  }

  // ---------------------------------------------------------------- phrases
  void CheckPhrases() {
    const auto& sections = scenario_.Store().Sections();
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (scenario_.SectionIndex(sections[i].name) != static_cast<int>(i)) continue;
      const tTableKind kind = KindOfBase(sections[i].name);
      const tItems& lines = sections[i].lines;
      for (std::size_t j = 0; j < lines.size(); ++j) {
        const std::size_t eq = lines[j].find('=');
        if (eq == std::string::npos || !IsPhraseKey(kind, lines[j].substr(0, eq)) || IsRuleLine(i, j)) continue;
        tExpansionBounds bounds;
        CheckPhrase(std::string_view(lines[j]).substr(eq + 1), tPlace{static_cast<int>(i), j, 0}, bounds);
      }
    }
  }

  // Checks the phrase and the arguments of its calls as deep as
  // composition reads them: past the nesting bound a call gives an empty
  // piece (the event's walk reports that), and its arguments are never read.
  void CheckPhrase(std::string_view phrase, const tPlace& at, tExpansionBounds& bounds) {
    const tExpansionBounds::tLevel level(bounds);
    const std::size_t stop = WalkTokens(phrase, [&](const tToken& t) {
      if (t.kind != TokenKind::tkCall) return;
      tPlace here = at;
      here.offset += t.offset;
      const std::string name(t.text);
      if (!tAutoVoiceHolder::IsMacroName(name)) {
        ReportAt(here, true, "no macro is named " + name + ": the call gives an empty piece");
      }
      if (!t.closed) {
        ReportAt(here, true, "call " + name + "( has no closing \")\"; its last character is dropped");
      }
      if (bounds.AtDepthLimit()) return;
      tPlace inner = at;
      inner.offset += t.argsOffset;
      CheckPhrase(t.args, inner, bounds);
    });
    if (stop == std::string_view::npos) return;
    tPlace here = at;
    here.offset += stop;
    ReportAt(here, true, "phrase stops being readable here; composition drops " + Quote(phrase.substr(stop)));
  }

  // ---------------------------------------------------------------- languages
  void CheckLanguages() {
    for (const auto& bad : scenario_.BadLanguageLines()) {
      Report(false, bad.place.line, bad.place.nameColumn, bad.reason);
    }
    const auto& sections = scenario_.Store().Sections();
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const std::string& name = sections[i].name;
      if (name.find('.') == std::string::npos || KindOfBase(name) == tTableKind::kLanguages) continue;
      if (scenario_.SectionIndex(name) != static_cast<int>(i)) continue;
      if (!scenario_.BelongsToAnyLanguage(name)) {
        ReportAtHeader(static_cast<int>(i), false,
                       "section [" + name + "] is read by no language: its suffix names no language of [Languages]");
      }
    }
  }

  void CheckLanguage(const tLanguageUsage& usage) {
    const std::string label = scenario_.LanguageLabel(usage.number);
    if (usage.number != kNoLanguage && usage.tables.empty()) {
      if (const tLanguage* language = scenario_.FindLanguage(usage.number)) {
        Report(false, language->line, 1, "language " + label + " has no tables");
      }
    }
    if (usage.number != kNoLanguage) CheckSuffixForms(usage, label);
    CheckIdentifierGaps(usage, label);
    CheckPluralRule(usage, label);

    for (const tWalkProblem& problem : usage.problems) {
      switch (problem.kind) {
        case tWalkProblemKind::kMissingMacro:
          ReportAt(problem.place, true, "@" + problem.text + " is not a macro of " + label + ": it gives nothing");
          break;
        case tWalkProblemKind::kCycle:
          ReportAt(problem.place, true,
                   "macro cycle " + problem.text + " in " + label + ": the expansion ends in an empty piece");
          break;
        case tWalkProblemKind::kDepth:
          ReportAt(problem.place, true,
                   "nesting deeper than " + std::to_string(kMaxExpansionDepth) + " levels in " + label +
                       ": this gives an empty piece");
          break;
      }
    }
    for (const tEventUsage& event : usage.events) {
      for (const tMacroUse& use : event.calls) CheckCall(use, label);
      CheckSizeBound(event, label);
    }
    needs_ = NumberNeedsOf(scenario_, usage);
    CheckNumberKeys(label);
  }

  // Composes the event with the engine and reports when its size bound
  // ends the composition.
  void CheckSizeBound(const tEventUsage& event, const std::string& label) {
    struct tBoundWatch : tComposeObserver {
      bool passed = false;
      void OnBound(tExpansionBound bound) override { passed = passed || bound == tExpansionBound::kSize; }
    } watch;
    {
      const tObserving observing(scenario_.Engine(), watch);
      scenario_.Engine().ExpandPhrase(event.offset, event.phrase, scenario_.ProbeParameters());
    }
    if (watch.passed) {
      ReportAt(event.place, true,
               EventLabel(event) + " in " + label + " expands past the size bound of " +
                   std::to_string(kMaxComposedSize) + " bytes: composing stops there");
    }
  }

  // ---------------------------------------------------------------- number words
  // Speaks every number that the uses need through the engine and reports
  // the keys it looked for in vain.
  void CheckNumberKeys(const std::string& label) {
    tAutoVoiceHolder& engine = scenario_.Engine();
    for (const tNumberNeed& need : needs_) {
      const std::string numbers = NumbersTableName(NumberCategoryOf(need.category));
      if (Table(numbers) == nullptr || Table("Numbers(Amount)") == nullptr) continue;
      tMissingKeys missing;
      {
        const tObserving observing(engine, missing);
        const std::string prefix = need.category + ",";
        const std::string suffix = need.form.empty() ? std::string() : "," + need.form;
        for (const std::int32_t n : NumberProbes(need.low, need.high)) {
          engine.MacroNumber(prefix + std::to_string(n) + suffix);
        }
      }
      const std::string what = "NUMBER(" + need.category + (need.form.empty() ? "" : "," + need.form) + ")";
      // A table that counts millions but no billions says nothing at all
      // for the largest counts, so an amount of a billion would vanish
      // unheard. (Without millions the missing m.s is reported below.)
      if (need.high == kLargestSpoken && !Trim(Table(numbers)->ValueOf("m.s")).empty()) {
        ReportOnce(need.place, false,
                   numbers + " of " + label +
                       " counts no billions (b.s) and no millions past 999 (m.max): NUMBER says nothing for "
                       "numbers from 1000000000 to 2147483647");
      }
      const std::string lacks = missing.Describe();
      if (lacks.empty()) continue;
      ReportOnce(need.place, true,
                 what + " of " + label + " cannot speak every number from " + std::to_string(need.low) + " to " +
                     std::to_string(need.high) + ": " + lacks);
    }
  }

  void CheckSuffixForms(const tLanguageUsage& usage, const std::string& label) {
    const auto& sections = scenario_.Store().Sections();
    for (const tTableView& view : usage.tables) {
      const int byNumber = scenario_.SectionIndex(view.base + scenario_.NumberSuffix(usage.number));
      const int byName = scenario_.SectionIndex(view.base + scenario_.NameSuffix(usage.number));
      if (byNumber < 0 || byName < 0 || byNumber == byName) continue;
      if (sections[static_cast<std::size_t>(byNumber)].lines == sections[static_cast<std::size_t>(byName)].lines) {
        continue;
      }
      const int unused = view.section == byNumber ? byName : byNumber;
      ReportAtHeader(unused, false,
                     "[" + sections[static_cast<std::size_t>(byNumber)].name + "] and [" +
                         sections[static_cast<std::size_t>(byName)].name + "] both give " + label + " its " +
                         view.base + " table, with different lines; only [" +
                         sections[static_cast<std::size_t>(view.section)].name + "] is read");
    }
  }

  // ---------------------------------------------------------------- value macros
  const tNameValueList* Table(const std::string& name) const { return scenario_.Engine().FindSection(name); }

  bool RequireTable(const tMacroUse& use, const std::string& name, const std::string& label) {
    if (Table(name) != nullptr) return true;
    ReportOnce(use.place, true, use.name + " needs the table " + name + ", which " + label + " lacks");
    return false;
  }

  // Keys whose values give no prompt count as missing, as they do for the
  // macros.
  void RequireKeys(const tMacroUse& use, const std::string& tableName, const tItems& keys, const std::string& what,
                   const std::string& label, const tItems& alsoMissing = {}) {
    const tNameValueList* table = Table(tableName);
    if (table == nullptr) return;
    tItems missing;
    for (const std::string& key : keys) {
      if (RenderPhrase(0, table->ValueOf(key)).empty()) missing.push_back(key);
    }
    missing.insert(missing.end(), alsoMissing.begin(), alsoMissing.end());
    if (missing.empty()) return;
    ReportOnce(use.place, true, tableName + " of " + label + " lacks " + JoinNames(missing) + ", needed by " + what);
  }

  static bool FromParameter(std::string_view item) { return !item.empty() && item.front() == '%'; }

  // The words of a unit that its counts need: the forms that the language's
  // rule gives them (all three without a rule).
  // In a language that names categories, a unit that has a word for any
  // category needs the word of every category its counts take.
  tItems Words(const std::string& tableName, const std::string& prefix, std::int64_t low, std::int64_t high,
               std::string& categories) const {
    const tPluralRule& rule = scenario_.Engine().PluralRule();
    tItems words;
    if (rule.NamesCategories()) {
      const tNameValueList* table = Table(tableName);
      bool byCategory = false;
      for (int c = 0; table != nullptr && c < kPluralCategories && !byCategory; ++c) {
        byCategory = !table->ValueView(prefix + kCategoryNames[c]).empty();
      }
      if (byCategory) {
        const std::set<tPluralCategory> given = CategoriesGiven(rule, low, high);
        for (const tPluralCategory category : given) words.push_back(prefix + PluralCategoryName(category));
        categories = CategoryList(given);
        return words;
      }
    }
    for (const char* form : {"1", "4", "*"}) {
      if (!rule.Declared() || FormsGiven(rule, low, high).count(form) != 0) words.push_back(prefix + form);
    }
    return words;
  }


  // The tables and keys a call reads, as the engine describes it: a table
  // it lacks, and keys of its families that no count it goes with finds.
  void CheckCall(const tMacroUse& use, const std::string& label) {
    const tValueCallNeeds needs = ValueCallNeeds(use.name, use.expanded);
    if (FromParameter(needs.format)) return;
    for (const tValueTableNeed& table : needs.tables) {
      if (FromParameter(table.category)) continue;
      if (!RequireTable(use, table.name, label) && table.name == needs.gate) return;
    }
    tItems keys;
    tItems zero;
    std::string tableName;
    std::string given;  // the categories that words by category need
    std::string what = use.name;
    if (!needs.format.empty()) what += " format " + needs.format;
    for (const tValueKeyFamily& family : needs.families) {
      const std::string head = family.prefix + family.stem;
      if (family.optional) continue;
      if (family.kind == tValueKeyKind::kNumbered) {
        for (std::int32_t n = family.low; n <= family.high; ++n) keys.push_back(head + std::to_string(n));
      } else if (family.kind == tValueKeyKind::kUnit) {
        if (FromParameter(family.prefix)) return;
        // A currency's words: the call is named by its code.
        if (!family.stem.empty() && what == use.name) what += " " + family.prefix.substr(0, family.prefix.size() - 1);
        std::string categories;
        for (const std::string& key : Words(family.table, head, family.low, family.high, categories)) {
          keys.push_back(key);
        }
        if (!categories.empty()) given += (given.empty() ? "" : "; ") + head + " " + categories;
      } else if (family.kind == tValueKeyKind::kZero) {
        zero.push_back(head);
      } else if (family.kind == tValueKeyKind::kKey) {
        keys.push_back(head);
      } else {
        continue;
      }
      tableName = family.table;
    }
    if (tableName.empty()) return;
    // A zero amount says the first of its phrases that the table has.
    tItems missingZero;
    const tNameValueList* table = Table(tableName);
    if (table != nullptr && !zero.empty()) {
      bool any = false;
      for (const std::string& key : zero) any = any || !RenderPhrase(0, table->ValueOf(key)).empty();
      if (!any) {
        std::string text = zero.front();
        for (std::size_t i = 1; i < zero.size(); ++i) text += (i == 1 ? " (or " : ", ") + zero[i];
        missingZero.push_back(zero.size() > 1 ? text + ")" : text);
      }
    }
    if (!given.empty()) what += " (the plural rule gives " + given + ")";
    RequireKeys(use, tableName, keys, what, label, missingZero);
  }

  // ---------------------------------------------------------------- identifier gaps
  // A range request (0-) composes 0, 1, 2 ... and stops at the first
  // identifier its section has no line for: lines after a gap are reached
  // only by naming them. Tables with a line 0 are taken as meant for range
  // requests. The engine says which lines it finds; in a table with a Key
  // line, each key prefix (Morning.0, Morning.1 ...) is a range of its own.
  void CheckIdentifierGaps(const tLanguageUsage& usage, const std::string& label) {
    for (const tTableView& view : usage.tables) {
      if (view.kind != tTableKind::kEvents || view.section < 0) continue;
      const std::string keySpec = Trim(view.table->ValueOf("Key"));
      // key prefix -> identifier -> its line in the table
      std::map<std::string, std::map<std::int32_t, std::size_t>> lines;
      const tItems& items = view.table->Items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t eq = items[i].find('=');
        if (eq == std::string::npos || !IsPhraseKey(view.kind, items[i].substr(0, eq))) continue;
        const std::string_view key = std::string_view(items[i]).substr(0, eq);
        std::string_view number = key;
        std::string prefix;
        if (!keySpec.empty()) {
          const std::size_t dot = key.rfind('.');
          if (dot == std::string_view::npos) continue;
          prefix = std::string(key.substr(0, dot));
          number = key.substr(dot + 1);
        }
        const std::int32_t ident = IntegerOf(number, -1);
        if (ident >= 0 && ident <= kOpenRangeLast) lines[prefix].emplace(ident, i);
      }
      for (const auto& [prefix, idents] : lines) CheckRange(view, keySpec, prefix, idents, label);
    }
  }

  // Parameters under which the Key line gives `prefix`: its first
  // parameter holds the part of the prefix that its literal parts leave.
  // False when no such value exists.
  static bool ParametersForPrefix(const std::string& keySpec, const std::string& prefix, tNameValueList& out) {
    std::string name;
    for (const std::string& part : SplitCommaList(keySpec)) {
      if (part.size() >= 2 && part.front() == '%') {
        name = part.substr(1);
        break;
      }
    }
    out = tNameValueList();
    if (name.empty()) return ResolveKey(keySpec, out) == prefix;
    tItems segments;
    for (std::size_t from = 0;;) {
      const std::size_t dot = prefix.find('.', from);
      segments.push_back(prefix.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
      if (dot == std::string::npos) break;
      from = dot + 1;
    }
    for (std::size_t first = 0; first < segments.size(); ++first) {
      std::string value;
      for (std::size_t last = first; last < segments.size(); ++last) {
        value += (last == first ? "" : ".") + segments[last];
        out = tNameValueList(tItems{name + "=" + value});
        if (ResolveKey(keySpec, out) == prefix) return true;
      }
    }
    return false;
  }

  void CheckRange(const tTableView& view, const std::string& keySpec, const std::string& prefix,
                  const std::map<std::int32_t, std::size_t>& idents, const std::string& label) {
    tNameValueList parameters;
    if (!keySpec.empty() && !ParametersForPrefix(keySpec, prefix, parameters)) return;
    tAutoVoiceHolder& engine = scenario_.Engine();
    const auto found = [&](std::int32_t ident) {
      bool stop = true;
      engine.ComposeRangeIdent(view.base, parameters, ident, stop);
      return !stop;
    };
    std::int32_t gap = 0;
    while (gap <= kOpenRangeLast && found(gap)) ++gap;
    // Without identifier 0 the lines are not meant for a range request.
    if (gap == 0) return;
    const auto name = [&prefix](std::int32_t ident) {
      return prefix.empty() ? std::to_string(ident) : prefix + "." + std::to_string(ident);
    };
    tItems unreached;
    std::size_t firstLine = 0;
    for (const auto& [ident, line] : idents) {
      if (ident <= gap || !found(ident)) continue;
      if (unreached.empty()) firstLine = line;
      unreached.push_back(name(ident));
    }
    if (unreached.empty()) return;
    constexpr std::size_t kNamed = 5;
    std::string list;
    for (std::size_t i = 0; i < unreached.size() && i < kNamed; ++i) list += (i == 0 ? "" : ", ") + unreached[i];
    if (unreached.size() > kNamed) list += " and " + std::to_string(unreached.size() - kNamed) + " more";
    const tLinePlace at = scenario_.PlaceOf(static_cast<std::size_t>(view.section), firstLine);
    Report(false, at.line, at.nameColumn,
           view.base + " of " + label + " has no line " + name(gap) + ": a range request (0-) stops there and " +
               "never reaches " + list);
  }

  // ---------------------------------------------------------------- catalogue
  void CheckCatalogueLines(const tCatalogue& catalogue) {
    for (const tCatalogueProblem& problem : catalogue.Problems()) {
      out_.push_back(tDiagnostic{catalogue.Path(), problem.line, problem.column, problem.error, problem.message});
    }
  }

  void CheckCatalogue(const tCatalogue& catalogue,
                      const std::map<std::uint32_t, std::pair<std::string, tPlace>>& produced) {
    for (const auto& [number, use] : produced) {
      if (catalogue.Entries().count(number) == 0) {
        ReportAt(use.second, true, "prompt " + use.first + " is not in the catalogue " + catalogue.Path());
      }
    }
    for (const auto& [number, entry] : catalogue.Entries()) {
      if (produced.count(number) != 0) continue;
      out_.push_back(tDiagnostic{catalogue.Path(), entry.line, 1, false,
                                 "catalogue entry " + entry.ident + " is never produced by " + scenario_.Path()});
    }
  }

  tScenario& scenario_;
  std::map<std::size_t, bool> statesRules_;  // by section: whether a number table states rules
  std::vector<tNumberNeed> needs_;
  std::vector<tDiagnostic> out_;
  std::set<std::string> once_;
};

}  // namespace

std::vector<tDiagnostic> LintScenario(tScenario& scenario, const tCatalogue* catalogue, tLintCounts* counts) {
  tLintCounts unused;
  return tLinter(scenario).Run(catalogue, counts != nullptr ? *counts : unused);
}

std::string FormatLintSummary(const std::string& file, const tLintCounts& counts,
                              const std::vector<tDiagnostic>& diagnostics) {
  const auto count = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string text = file + ": checked " + count(counts.languages, "language", "languages");
  if (counts.languageFree) text += " and the language-free tables";
  text += ", " + count(counts.events, "event", "events") + ", " + count(counts.prompts, "prompt", "prompts");
  if (counts.catalogueEntries != 0) {
    text += " against " + count(counts.catalogueEntries, "catalogue entry", "catalogue entries");
  }
  const auto errors = static_cast<std::size_t>(
      std::count_if(diagnostics.begin(), diagnostics.end(), [](const tDiagnostic& d) { return d.error; }));
  const std::size_t warnings = diagnostics.size() - errors;
  text += ": ";
  text += errors == 0 ? std::string("no errors") : count(errors, "error", "errors");
  text += ", ";
  text += warnings == 0 ? std::string("no warnings") : count(warnings, "warning", "warnings");
  return text + "\n";
}

bool HasErrors(const std::vector<tDiagnostic>& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(), [](const tDiagnostic& d) { return d.error; });
}

std::string FormatDiagnostics(const std::vector<tDiagnostic>& diagnostics) {
  std::string text;
  for (const tDiagnostic& d : diagnostics) {
    text += d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " +
            (d.error ? "error" : "warning") + ": " + d.message + "\n";
  }
  return text;
}

std::string FormatDiagnosticsJson(const std::vector<tDiagnostic>& diagnostics) {
  std::string text = "[";
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const tDiagnostic& d = diagnostics[i];
    text += i == 0 ? "\n" : ",\n";
    text += "  {\"file\": " + JsonString(d.file) + ", \"line\": " + std::to_string(d.line) +
            ", \"column\": " + std::to_string(d.column) + ", \"severity\": \"" + (d.error ? "error" : "warning") +
            "\", \"message\": " + JsonString(d.message) + "}";
  }
  text += diagnostics.empty() ? "]\n" : "\n]\n";
  return text;
}

}  // namespace kestrova::author

// The checks of kestrova-scn lint. Each check asks the engine (tTokenScanner,
// FindSection, ExpandPhrase, the macro handlers) what composition would do,
// and reports where the file disagrees with what the author meant.
#include "scnLint.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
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
#include "os.h"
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
  for (const tPluralCategory category : categories)
    list += (list.empty() ? "" : ", ") + std::string(PluralCategoryName(category));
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

// True for the word of a plural form (t.4, USD.mod.*, Hour.1): which of
// them a table needs depends on the language's plural rule.
bool IsFormWord(std::string_view key) {
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view form = key.substr(dot + 1);
  return form == "1" || form == "4" || form == "*";
}

// True when the two names (compared ignoring case) are one edit apart: a
// character left out, added or changed, or two neighbours swapped.
bool OneEditApart(std::string_view a, std::string_view b) {
  const std::string x = UpperCase(a);
  const std::string y = UpperCase(b);
  if (x == y) return false;
  if (x.size() == y.size()) {
    std::size_t first = 0;
    while (x[first] == y[first]) ++first;
    if (x.compare(first + 1, std::string::npos, y, first + 1, std::string::npos) == 0) return true;
    return first + 1 < x.size() && x[first] == y[first + 1] && x[first + 1] == y[first] &&
           x.compare(first + 2, std::string::npos, y, first + 2, std::string::npos) == 0;
  }
  const std::string& longer = x.size() > y.size() ? x : y;
  const std::string& shorter = x.size() > y.size() ? y : x;
  if (longer.size() != shorter.size() + 1) return false;
  std::size_t first = 0;
  while (first < shorter.size() && longer[first] == shorter[first]) ++first;
  return longer.compare(first + 1, std::string::npos, shorter, first, std::string::npos) == 0;
}

std::size_t LettersIn(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }));
}

// The key of a value table that an unknown key most likely means: the one
// key the table reads and does not hold that is one edit away, spelt as
// the macros document it where that is fixed (Plural.1). Empty when there
// is none or more than one, and for names of fewer than three letters,
// where one edit leads anywhere (t.5 is as near to t.s as to t.4).
std::string MeantKey(tValueTable table, const std::string& key, const std::set<std::string>& written) {
  if (LettersIn(key) < 3) return {};
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789.+*";
  std::set<std::string> found;
  const auto consider = [&](const std::string& candidate) {
    if (found.size() > 1 || candidate.empty() || !IsValueTableKey(table, candidate)) return;
    if (written.count(UpperCase(candidate)) != 0) return;
    std::string spelt = candidate;
    if (SameName(spelt, kPluralOneKey)) spelt = kPluralOneKey;
    if (SameName(spelt, kPluralFewKey)) spelt = kPluralFewKey;
    for (const std::string& known : found) {
      if (SameName(known, spelt)) return;
    }
    found.insert(spelt);
  };
  for (std::size_t i = 0; i <= key.size(); ++i) {
    if (i < key.size()) consider(key.substr(0, i) + key.substr(i + 1));
    if (i + 1 < key.size()) {
      std::string swapped = key;
      std::swap(swapped[i], swapped[i + 1]);
      consider(swapped);
    }
    for (const char c : kAlphabet) {
      if (i < key.size()) {
        std::string changed = key;
        changed[i] = c;
        consider(changed);
      }
      consider(key.substr(0, i) + c + key.substr(i));
    }
  }
  return found.size() == 1 ? *found.begin() : std::string();
}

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

// Collects the keys that NUMBER reads and finds empty. A key written with
// an empty value is left out: it says nothing on purpose (a count whose
// own word already holds the group word, as Hebrew's "shloshet alafim"
// leaves the thousands word of 3 to 10 empty).
class tMissingKeys : public tComposeObserver {
 public:
  // `formsUnknown`: the language's plural rule could not be read, so which
  // form words it needs is not known either.
  tMissingKeys(const tAutoVoiceHolder& engine, bool formsUnknown) : engine_(engine), formsUnknown_(formsUnknown) {}

  void OnTableKey(std::string_view table, std::string_view key, std::string_view value) override {
    if (!value.empty()) return;
    // The "+" prompts are optional, and without h.s or d.s hundreds and
    // tens are single words; without t.s or m.s that group is never spoken.
    if (key.size() >= 2 && key.substr(key.size() - 2) == ".+") return;
    if (key == "h.s" || key == "d.s") return;
    if (formsUnknown_ && IsFormWord(key)) return;
    // The probes ask for the same keys again and again: each is looked up
    // in its table once.
    const auto [decided, first] = silent_.emplace(std::string(table) + "|" + std::string(key), false);
    if (first) {
      const tNameValueList* written = engine_.FindSection(table);
      decided->second = written != nullptr && written->FindName(key) >= 0 && Trim(written->ValueOf(key)).empty();
    }
    if (decided->second) return;
    std::string name(table);
    if (name.rfind("NUMBERS(", 0) == 0) name = "Numbers(" + name.substr(8);
    tItems& keys = byTable_[name];
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      if (keys.empty()) order_.push_back(name);
      keys.emplace_back(key);
    }
  }
  // The tables that lack keys, in the order first met, with their keys.
  std::vector<std::pair<std::string, tItems>> Lacks() const {
    std::vector<std::pair<std::string, tItems>> lacks;
    for (const std::string& table : order_) lacks.emplace_back(table, byTable_.at(table));
    return lacks;
  }

 private:
  const tAutoVoiceHolder& engine_;
  bool formsUnknown_ = false;
  std::map<std::string, bool> silent_;  // "table|key" -> written with an empty value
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
      // After an unclosed header the tables are not the ones the author
      // wrote (lines of one in another, a table or [Languages] gone): what
      // a language lacks then follows from that one error.
      if (swallowed_.empty()) CheckLanguage(usage);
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

    // The lines that an unclosed header hands to another section (or to
    // none) are not what their author meant: warnings about them are
    // knock-ons of that one error.
    out_.erase(std::remove_if(out_.begin(), out_.end(),
                              [this](const tDiagnostic& d) {
                                if (d.error || d.file != scenario_.Path()) return false;
                                return std::any_of(swallowed_.begin(), swallowed_.end(), [&](const auto& range) {
                                  return d.line >= range.first && d.line <= range.second;
                                });
                              }),
               out_.end());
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

  std::pair<int, int> LineColumnOf(const tPlace& place) const {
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
    return {line, column};
  }

  void ReportAt(const tPlace& place, bool error, std::string message) {
    const auto [line, column] = LineColumnOf(place);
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
    const auto& sections = scenario_.Store().Sections();
    CheckBeforeFirstSection();
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (scenario_.SectionIndex(sections[i].name) != static_cast<int>(i)) continue;
      for (std::size_t j = 0; j < sections[i].lines.size(); ++j) {
        const std::string& line = sections[i].lines[j];
        if (line.empty() || line.front() != '[' || IsRuleLine(i, j)) continue;
        // The line is no header: it and the lines after it up to the next
        // header land in this section.
        unterminated_.emplace(i, j);
        const tLinePlace at = scenario_.PlaceOf(i, j);
        swallowed_.emplace_back(at.line, scenario_.PlaceOf(i, sections[i].lines.size() - 1).line);
        std::size_t offset = 0;
        const std::string what = UnclosedHeader(line, offset);
        if (SameName(HeaderName(line), "Languages")) languagesLost_ = true;
        Report(
            true, at.line, at.nameColumn + static_cast<int>(offset),
            what + ": it and the lines after it up to the next header are read as lines of [" + sections[i].name + "]");
        break;
      }
    }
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
        if (IsRuleLine(i, j) || AfterUnclosedHeader(i, j)) continue;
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

  // The name that a line beginning with "[" was meant to give its section.
  static std::string HeaderName(const std::string& line) {
    const std::size_t close = line.find(']');
    return Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  }

  // What keeps a line that begins with "[" from being a header, and the
  // offset in it where to mend it.
  static std::string UnclosedHeader(const std::string& line, std::size_t& offset) {
    const std::size_t close = line.find(']');
    if (close == std::string::npos) {
      offset = line.size();
      return "section header " + Quote(line) + " has no closing \"]\"";
    }
    offset = close + 1;
    return "section header " + Quote(line) + " has text after its \"]\" (a header is a line that ends with \"]\")";
  }

  // Lines before the first header are never read. A file without any
  // header gives the plug-in no table at all: an empty file, or another
  // file given in its place (the prompt catalogue).
  void CheckBeforeFirstSection() {
    const std::vector<std::uint32_t>& before = scenario_.Store().LinesBeforeFirstSection();
    const bool noSection = scenario_.Store().Sections().empty();
    tItems raw;
    if (!before.empty()) {
      std::string bytes;
      std::string unused;
      if (os::ReadWholeFile(scenario_.Path(), bytes, unused, kMaxScenarioFileSize)) raw = SplitLines(bytes);
    }
    for (const std::uint32_t line : before) {
      const std::string text = line - 1 < raw.size() ? raw[line - 1] : std::string();
      const std::string trimmed = Trim(text);
      if (!trimmed.empty() && trimmed.front() == '[') {
        const int next =
            scenario_.Store().Sections().empty() ? static_cast<int>(raw.size()) : scenario_.HeaderLine(0) - 1;
        swallowed_.emplace_back(static_cast<int>(line), next);
        if (SameName(HeaderName(trimmed), "Languages")) languagesLost_ = true;
        std::size_t offset = 0;
        const std::string what = UnclosedHeader(trimmed, offset);
        Report(true, static_cast<int>(line), static_cast<int>(text.find(trimmed) + offset) + 1,
               what + ": it and the lines after it up to the next header are never read");
        return;
      }
      if (!noSection) Report(false, static_cast<int>(line), 1, "line before the first section header is never read");
    }
    if (!noSection) return;
    tCatalogue catalogue;
    std::string unused;
    if (!before.empty() && catalogue.Load(scenario_.Path(), unused) && !catalogue.Entries().empty()) {
      Report(true, 1, 1,
             "this is a prompt catalogue, not a scenario: it has no section header; give it with --catalogue");
    } else if (before.empty()) {
      Report(true, 1, 1,
             "the file holds no section, nothing but blanks and comments: the plug-in finds no table in it");
    } else {
      Report(true, static_cast<int>(before.front()), 1,
             "the file has no section header ([Languages], [Events.1] ...): the plug-in reads none of its " +
                 std::to_string(before.size()) + (before.size() == 1 ? " line" : " lines"));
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
        table = upper.compare(0, amount.size(), amount) == 0 &&
                        (upper.size() == amount.size() || upper[amount.size()] == '.')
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
      if (scenario_.SectionIndex(sections[i].name) != static_cast<int>(i) || !ValueTableOf(sections[i].name, table)) {
        continue;
      }
      const tItems& lines = sections[i].lines;
      std::set<std::string> written;  // the names of the section, upper-cased, once a guess needs them
      for (std::size_t j = 0; j < lines.size(); ++j) {
        const std::size_t eq = lines[j].find('=');
        if (eq == std::string::npos || IsRuleLine(i, j) || AfterUnclosedHeader(i, j)) continue;
        const std::string key = lines[j].substr(0, eq);
        const tLinePlace at = scenario_.PlaceOf(i, j);
        const std::string upper = UpperCase(key);
        if (!IsValueTableKey(table, key)) {
          std::string message;
          bool error = false;
          if (upper == "PLURAL.*" && table == tValueTable::kNumbersAmount) {
            message = "key " + key + " is never read: every count that Plural.1 and Plural.4 leave takes the form *";
          } else if (upper.rfind("PLURAL.", 0) == 0 && table == tValueTable::kNumbers) {
            message = "key " + key + " is never read here: a language's plural rule is read from its Numbers(Amount)";
          } else {
            message = "unknown key " + key + " in [" + sections[i].name + "]: " + NeverReadBy(table);
            // Each guess tries some thousand spellings: a file of countless
            // unknown keys gets guesses for the first of them only.
            std::string meant;
            if (guessesLeft_ > 0) {
              --guessesLeft_;
              if (written.empty()) {
                for (const std::string& line : lines) written.insert(UpperCase(line.substr(0, line.find('='))));
              }
              meant = MeantKey(table, key, written);
            }
            if (!meant.empty()) {
              message += "; did you mean " + meant + "?";
              // Its value is what the meant key holds, no phrase when that
              // is none.
              if (!IsPhraseKey(KindOfBase(sections[i].name), meant)) notPhrases_.insert({i, j});
              if (IsRuleKey(meant)) {
                // Without its rule the language takes the built-in one
                // (Russian's), which is wrong for it in every form.
                error = true;
                misspeltRule_.insert(static_cast<int>(i));
                message +=
                    " Without it the language takes the built-in rule (1, 21, 31 ... take .1; 2-4, 22-24 "
                    "... take .4)";
              }
            }
          }
          Report(error, at.line, at.nameColumn, message);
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
    const std::set<std::string> given = rule.Declared() ? Forms(0, kLargestWhole) : std::set<std::string>();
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
          } else if (Categories(range.low, range.high).count(category) == 0) {
            Report(false, place.line, place.nameColumn,
                   "key " + key + " is never read: the plural rule of " + label + " gives the category " +
                       PluralCategoryName(category) + " to no count from " + std::to_string(range.low) + " to " +
                       std::to_string(range.high));
          }
          continue;
        }
        if (!rule.Declared()) continue;
        if (Forms(range.low, range.high).count(form) != 0) continue;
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
      std::set<std::string> written;  // the names of the section, upper-cased, once a guess needs them
      for (std::size_t j = 0; j < lines.size(); ++j) {
        const std::size_t eq = lines[j].find('=');
        if (eq == std::string::npos || IsRuleLine(i, j) || AfterUnclosedHeader(i, j)) continue;
        if (kind == tTableKind::kEvents && SameName(Trim(lines[j].substr(0, eq)), "Key")) {
          NoteKeyParameters(i, j, std::string_view(lines[j]).substr(eq + 1));
          continue;
        }
        if (!IsPhraseKey(kind, lines[j].substr(0, eq)) || notPhrases_.count({i, j}) != 0) continue;
        tExpansionBounds bounds;
        CheckPhrase(std::string_view(lines[j]).substr(eq + 1), tPlace{static_cast<int>(i), j, 0}, bounds);
      }
    }
    CheckParameterNames();
  }

  // The parameters of a Key line choose the lines of an event table.
  void NoteKeyParameters(std::size_t section, std::size_t line, std::string_view value) {
    for (std::size_t at = value.find('%'); at != std::string_view::npos; at = value.find('%', at + 1)) {
      std::size_t end = at + 1;
      while (end < value.size() && value[end] != ',' && value[end] > ' ') ++end;
      if (end == at + 1) continue;
      const std::string name(value.substr(at + 1, end - at - 1));
      parameters_[UpperCase(name)].push_back(
          tParameterUse{{section, line}, tPlace{static_cast<int>(section), line, at}, name});
    }
  }

  // A parameter that one line alone names, one edit away from a name that
  // other lines use, is most likely a slip: a request that sends the
  // meant name leaves it empty.
  void CheckParameterNames() {
    constexpr std::size_t kShortest = 3;
    // Every name is set against every other: a file with more names than
    // any scenario written by hand is not searched for slips.
    constexpr std::size_t kMostNames = 4096;
    if (parameters_.size() > kMostNames) return;
    for (const auto& [name, uses] : parameters_) {
      if (name.size() < kShortest) continue;
      const auto line = uses.front().line;
      if (std::any_of(uses.begin(), uses.end(), [&](const tParameterUse& use) { return use.line != line; })) continue;
      std::vector<const tParameterUse*> meant;
      for (const auto& [other, otherUses] : parameters_) {
        // A slip seldom changes a name's first letter, while names that
        // differ only there are usually meant apart (%Rate and %Date).
        if (other.size() < kShortest || other.size() + 1 < name.size() || name.size() + 1 < other.size() ||
            UpperCase(name.substr(0, 1)) != UpperCase(other.substr(0, 1)) || !OneEditApart(name, other)) {
          continue;
        }
        const auto elsewhere = std::find_if(otherUses.begin(), otherUses.end(),
                                            [&](const tParameterUse& use) { return use.line != line; });
        if (elsewhere != otherUses.end()) meant.push_back(&*elsewhere);
      }
      if (meant.size() != 1) continue;
      ReportAt(uses.front().place, false,
               "%" + uses.front().written + " is named by no other line; did you mean %" + meant.front()->written +
                   "? (a request that sends " + meant.front()->written + " leaves this item empty)");
    }
  }

  bool AfterUnclosedHeader(std::size_t section, std::size_t line) const {
    const auto found = unterminated_.find(section);
    return found != unterminated_.end() && line >= found->second;
  }

  // Checks the phrase and the arguments of its calls as deep as
  // composition reads them: past the nesting bound a call gives an empty
  // piece (the event's walk reports that), and its arguments are never read.
  void CheckPhrase(std::string_view phrase, const tPlace& at, tExpansionBounds& bounds) {
    const tExpansionBounds::tLevel level(bounds);
    const std::size_t stop = WalkTokens(phrase, [&](const tToken& t) {
      tPlace here = at;
      here.offset += t.offset;
      if (t.kind == TokenKind::tkParameter) {
        const std::string name(Trim(t.text));
        parameters_[UpperCase(name)].push_back(
            tParameterUse{{static_cast<std::size_t>(at.section), at.line}, here, name});
      }
      if (t.kind != TokenKind::tkCall) return;
      const std::string name(t.text);
      if (!tAutoVoiceHolder::IsMacroName(name)) {
        ReportAt(here, true, "no macro is named " + name + ": the call gives an empty piece");
      } else {
        tPlace inner = at;
        inner.offset += t.argsOffset;
        CheckArguments(UpperCase(name), t.args, here, inner);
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

  // ---------------------------------------------------------------- call arguments
  // What each macro reads of its arguments: how many items, and how a
  // call is written.
  struct tArity {
    const char* name;
    std::size_t least;
    std::size_t most;  // 0: no limit
    const char* form;
  };
  static const tArity* ArityOf(std::string_view name) {
    static constexpr tArity kArities[] = {
        {"NUMBER", 2, 3, "NUMBER(category,number[,form])"},
        {"CURRENCY", 3, 3, "CURRENCY(category,code,amount)"},
        {"DATE", 3, 5, "DATE(category,format,value[,variant[,text]])"},
        {"DURATION", 1, 2, "DURATION(seconds[,variant])"},
        {"PHONE", 1, 1, "PHONE(number)"},
        {"IF", 2, 0, "IF(condition,phrase)"},
        {"EMPTY", 0, 1, "EMPTY(value)"},
        {"NOT", 1, 1, "NOT(condition)"},
        {"OR", 2, 2, "OR(condition,condition)"},
        {"AND", 2, 2, "AND(condition,condition)"},
        {"INRANGE", 2, 3, "INRANGE(value,lower[,upper])"},
        {"NEGATIVE", 1, 1, "NEGATIVE(value)"},
        {"IFELSE", 4, 0, "IFELSE(condition,phrase,ELSE,phrase)"},
    };
    for (const tArity& arity : kArities) {
      if (name == arity.name) return &arity;
    }
    return nullptr;
  }

  // True when a piece of an argument text is one item, whatever the
  // request: a number, a word, a parameter (as a request normally sends
  // it) or a test macro's T or F. An @macro or a call that gives prompts
  // may give any number.
  static bool OneItem(const tToken& t) {
    if (t.kind != TokenKind::tkCall) return t.kind != TokenKind::tkMacroRef;
    const std::string name = UpperCase(t.text);
    return name == "EMPTY" || name == "NOT" || name == "OR" || name == "AND" || name == "INRANGE" || name == "NEGATIVE";
  }

  static std::string Ordinal(std::size_t n) {
    static const char* const kWords[] = {"first", "second", "third", "fourth", "fifth", "sixth"};
    return n < std::size(kWords) ? kWords[n] : std::to_string(n + 1) + "th";
  }

  // The arguments of a call as the macro will read them: how many, the
  // ELSE of IFELSE, the bounds of INRANGE and the value of NEGATIVE, which
  // a written whole number turns into a prompt identifier.
  void CheckArguments(const std::string& name, std::string_view args, const tPlace& call, const tPlace& inside) {
    const tArity* arity = ArityOf(name);
    if (arity == nullptr) return;
    std::vector<tToken> pieces;
    if (WalkTokens(args, [&](const tToken& t) { pieces.push_back(t); }) != std::string_view::npos) return;
    const auto at = [&](const tToken& t) {
      tPlace place = inside;
      place.offset += t.offset;
      return place;
    };
    const bool counted = std::all_of(pieces.begin(), pieces.end(), OneItem);
    if (counted && (pieces.size() < arity->least || (arity->most != 0 && pieces.size() > arity->most))) {
      misread_.insert({call.section, call.line, call.offset});
    }

    if (name == "IFELSE") {
      CheckElse(pieces, counted, call, at);
      return;
    }
    if (counted && pieces.size() < arity->least) {
      std::string message = name + " is given " + std::to_string(pieces.size()) +
                            (pieces.size() == 1 ? " argument" : " arguments") + "; it is written " + arity->form;
      const bool valueMacro = name == "NUMBER" || name == "CURRENCY" || name == "DATE";
      if (valueMacro && pieces.size() == 1 && pieces[0].kind == TokenKind::tkParameter) {
        const std::string parameter = "%" + std::string(Trim(pieces[0].text));
        message += ": " + parameter + " is read as the category and nothing is spoken";
        if (name == "NUMBER") message += "; write NUMBER(AMOUNT," + parameter + ")";
      }
      ReportAt(call, true, message);
    } else if (counted && arity->most != 0 && pieces.size() > arity->most) {
      std::string message = name + " reads " + std::to_string(arity->most) +
                            (arity->most == 1 ? " argument" : " arguments") + " (" + arity->form + "); its " +
                            Ordinal(arity->most) + " and any after it are never read";
      if (name == "NEGATIVE") message += ": NEGATIVE only tests whether its value begins with \"-\"";
      ReportAt(at(pieces[arity->most]), true, message);
    }
    // The value a value macro speaks: a word there (the name of a
    // parameter without its "%") is no number and speaks nothing.
    std::size_t value = std::string_view::npos;
    if (name == "NUMBER") value = 1;
    if (name == "CURRENCY" || name == "DATE") value = 2;
    if (name == "DURATION" || name == "PHONE") value = 0;
    if (value < pieces.size() && pieces[value].kind == TokenKind::tkWord && !pieces[value].text.empty()) {
      const std::string word(pieces[value].text);
      ReportAt(at(pieces[value]), true,
               name + " is given the word " + word +
                   " to speak, which is no number: it speaks nothing; did you mean %" + word + "?");
    }
    if (name == "INRANGE") {
      for (std::size_t i = 0; i < pieces.size() && i < 3; ++i) {
        if (pieces[i].kind != TokenKind::tkNumber) continue;
        const std::string text(pieces[i].text);
        ReportAt(at(pieces[i]), true,
                 "INRANGE reads the whole number " + text + " as a prompt identifier, which is no number: " +
                     (i == 0 ? "the test gives nothing" : "the bound is absent and every value passes it") +
                     "; write " + text + ".0");
      }
      double lower = 0;
      double upper = 0;
      if (pieces.size() >= 3 && pieces[1].kind == TokenKind::tkDecimal && pieces[2].kind == TokenKind::tkDecimal &&
          ReadFloatItem(GetListItem(pieces[1].text, 0), lower) &&
          ReadFloatItem(GetListItem(pieces[2].text, 0), upper) && lower > upper) {
        ReportAt(at(pieces[1]), true,
                 "INRANGE's lower bound " + std::string(pieces[1].text) + " is above its upper bound " +
                     std::string(pieces[2].text) + ": every value gives F");
      }
    }
    if (name == "NEGATIVE" && !pieces.empty() &&
        (pieces[0].kind == TokenKind::tkNumber || pieces[0].kind == TokenKind::tkDecimal)) {
      ReportAt(at(pieces[0]), true,
               "NEGATIVE of the written number " + std::string(pieces[0].text) +
                   " is always F: a phrase cannot write a minus sign, and a whole number arrives as a prompt "
                   "identifier");
    }
  }

  // IFELSE divides its arguments at the word ELSE, exactly so written;
  // without it the call composes nothing.
  template <typename At>
  void CheckElse(const std::vector<tToken>& pieces, bool counted, const tPlace& call, const At& at) {
    for (const tToken& t : pieces) {
      if (t.kind == TokenKind::tkWord && t.text == "ELSE") return;
    }
    for (const tToken& t : pieces) {
      if (t.kind != TokenKind::tkWord || t.text.empty()) continue;
      if (SameName(t.text, "ELSE")) {
        ReportAt(at(t), true,
                 "IFELSE finds its ELSE only in capitals: " + std::string(t.text) +
                     " is a word of the branch, and the call composes nothing");
        return;
      }
      if (OneEditApart(t.text, "ELSE")) {
        ReportAt(at(t), true, std::string(t.text) + ": did you mean ELSE? Without ELSE, IFELSE composes nothing");
        return;
      }
    }
    if (counted) {
      ReportAt(call, true,
               "IFELSE has no ELSE between its branches (IFELSE(condition,phrase,ELSE,phrase)): the "
               "call composes nothing");
    }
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
      // Without its [Languages] (an unclosed header) no section has a
      // language: that one error says it.
      if (!languagesLost_ && !scenario_.BelongsToAnyLanguage(name)) {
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
    usage_ = &usage;
    formsUnknown_ = RuleUnread(usage);
    formsGiven_.clear();
    categoriesGiven_.clear();
    if (usage.number != kNoLanguage) CheckSuffixForms(usage, label);
    CheckIdentifierGaps(usage, label);
    CheckTableBases(usage, label);
    // A rule that could not be read is reported where it stands; which
    // forms the language needs is then unknown, and nothing is said of them.
    if (!formsUnknown_) CheckPluralRule(usage, label);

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
      for (const tMacroUse& use : event.calls) {
        // A call whose arguments are reported misread says nothing more.
        if (misread_.count({use.place.section, use.place.line, use.place.offset}) != 0) continue;
        CheckCall(use, label);
      }
      CheckSizeBound(event, label);
    }
    needs_ = NumberNeedsOf(scenario_, usage);
    CheckNumberKeys(label, formsUnknown_);
    usage_ = nullptr;
  }

  // True when the language's Numbers(Amount) states a plural rule that
  // cannot be read, or misspells the key of one.
  bool RuleUnread(const tLanguageUsage& usage) const {
    for (const tTableView& view : usage.tables) {
      if (!SameName(view.base, "Numbers(Amount)")) continue;
      if (misspeltRule_.count(view.section) != 0) return true;
      for (const char* key : {kPluralOneKey, kPluralFewKey}) {
        const std::string condition = view.table->ValueOf(key);
        tPluralCondition parsed;
        if (!Trim(condition).empty() && !parsed.Parse(condition)) return true;
      }
    }
    return false;
  }

  // A table without Base in a language whose other tables have one: its
  // prompt numbers name the recordings of another language (or of none).
  // The Base of Macro is never read, so it is left out.
  void CheckTableBases(const tLanguageUsage& usage, const std::string& label) {
    std::set<std::string> bases;
    std::vector<const tTableView*> without;
    for (const tTableView& view : usage.tables) {
      if (view.section < 0 || view.kind == tTableKind::kMacro || view.kind == tTableKind::kLanguages) continue;
      if (view.table->FindName("Base") >= 0) {
        bases.insert(Trim(view.table->ValueOf("Base")));
      } else {
        without.push_back(&view);
      }
    }
    if (bases.empty()) return;
    // Only a table that names prompt numbers of its own (or whose events'
    // phrases and macros do) is offset by a Base.
    std::set<std::int32_t> naming;
    for (const tTablePrompt& prompt : usage.tablePrompts)
      naming.insert(static_cast<std::int32_t>(prompt.place.section));
    for (const tEventUsage& event : usage.events) {
      if (!event.prompts.empty()) naming.insert(static_cast<std::int32_t>(event.place.section));
    }
    const std::string others = bases.size() == 1 ? " (Base=" + *bases.begin() + ")" : std::string();
    for (const tTableView* view : without) {
      if (naming.count(static_cast<std::int32_t>(view->section)) == 0) continue;
      ReportAtHeader(view->section, false,
                     "[" + scenario_.Store().Sections()[static_cast<std::size_t>(view->section)].name +
                         "] has no Base, unlike the other tables of " + label + others +
                         ": its prompt numbers are not offset and name other recordings");
    }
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
  // the keys it looked for in vain, at the table that lacks them (where
  // they are to be written), naming the calls that need them.
  void CheckNumberKeys(const std::string& label, bool formsUnknown) {
    struct tLack {
      std::string table;  // as its header writes it
      int section = -1;
      tItems keys;
      tItems callers;
      std::int32_t low = 0;
      std::int32_t high = 0;
      tPlace place;  // the first call, when the table has no section
    };
    std::vector<tLack> lacks;
    tAutoVoiceHolder& engine = scenario_.Engine();
    for (const tNumberNeed& need : needs_) {
      const std::string numbers = NumbersTableName(NumberCategoryOf(need.category));
      if (Table(numbers) == nullptr || Table("Numbers(Amount)") == nullptr) continue;
      tMissingKeys missing(engine, formsUnknown);
      {
        const tObserving observing(engine, missing);
        const std::string prefix = need.category + ",";
        const std::string suffix = need.form.empty() ? std::string() : "," + need.form;
        for (const std::int32_t n : NumberProbes(need.low, need.high)) {
          engine.CallMacro("NUMBER", prefix + std::to_string(n) + suffix);
        }
      }
      const std::string caller = CallerOf(need.macro, need.place);
      // A table that counts millions but no billions says nothing at all
      // for the largest counts, so an amount of a billion would vanish
      // unheard. (Without millions the missing m.s is reported below.)
      if (need.high == kLargestSpoken && !Trim(Table(numbers)->ValueOf("m.s")).empty()) {
        const std::string what =
            TableLabel(numbers) + " of " + label + " counts no billions (b.s) and no millions past 999 (m.max)";
        ReportAtTable(numbers, need.place, false, what,
                      what + ": " + caller +
                          " says nothing for numbers from "
                          "1000000000 to 2147483647");
      }
      for (const auto& found : missing.Lacks()) {
        // (Named, not bound: a lambda below uses them.)
        const std::string& table = found.first;
        const tItems& keys = found.second;
        auto lack = std::find_if(lacks.begin(), lacks.end(),
                                 [&](const tLack& l) { return SameName(l.table, table) && l.keys == keys; });
        if (lack == lacks.end()) {
          lacks.push_back(tLack{TableLabel(table), SectionOfTable(table), keys, {}, need.low, need.high, need.place});
          lack = lacks.end() - 1;
        }
        if (std::find(lack->callers.begin(), lack->callers.end(), caller) == lack->callers.end()) {
          lack->callers.push_back(caller);
        }
        lack->low = std::min(lack->low, need.low);
        lack->high = std::max(lack->high, need.high);
      }
    }
    for (const tLack& lack : lacks) {
      const std::string message = lack.table + " of " + label + " lacks " + JoinNames(lack.keys) + ", which " +
                                  JoinCallers(lack.callers) + (lack.callers.size() == 1 ? " needs" : " need") +
                                  " to speak every number from " + std::to_string(lack.low) + " to " +
                                  std::to_string(lack.high);
      if (lack.section >= 0) {
        ReportAtHeader(lack.section, true, message);
      } else {
        ReportAt(lack.place, true, message);
      }
    }
  }

  // "CURRENCY (line 12)": a call, for messages reported elsewhere.
  std::string CallerOf(const std::string& macro, const tPlace& place) const {
    return macro + " (line " + std::to_string(LineColumnOf(place).first) + ")";
  }

  static std::string JoinCallers(const tItems& callers) {
    constexpr std::size_t kNamed = 3;
    std::string text;
    const std::size_t named = std::min(callers.size(), kNamed);
    for (std::size_t i = 0; i < named; ++i) {
      if (i > 0) text += (i + 1 == named && callers.size() <= kNamed) ? " and " : ", ";
      text += callers[i];
    }
    if (callers.size() > kNamed) text += " and " + std::to_string(callers.size() - kNamed) + " more";
    return text;
  }

  // A table's base name as its header writes it ("Numbers(Amount)"), or
  // the name as given when the language has no such table.
  std::string TableLabel(const std::string& base) const {
    if (usage_ != nullptr) {
      for (const tTableView& view : usage_->tables) {
        if (SameName(view.base, base)) return view.base;
      }
    }
    if (UpperCase(base).rfind("NUMBERS(", 0) == 0) return "Numbers(" + base.substr(8);
    return base;
  }

  // The section that gives the language being checked its table of this
  // base name, or -1.
  int SectionOfTable(const std::string& base) const {
    if (usage_ == nullptr) return -1;
    for (const tTableView& view : usage_->tables) {
      if (SameName(view.base, base)) return view.section;
    }
    return -1;
  }

  // Reports `message` once per `key`, at the header of the language's
  // table `base`, or at `place` when the table has no section.
  void ReportAtTable(const std::string& base, const tPlace& place, bool error, const std::string& key,
                     std::string message) {
    if (!once_.insert(key).second) return;
    const int section = SectionOfTable(base);
    if (section >= 0) {
      ReportAtHeader(section, error, std::move(message));
    } else {
      ReportAt(place, error, std::move(message));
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
  // macros; a key written with an empty value says nothing on purpose.
  // Reported at the table, where the words are to be written.
  void RequireKeys(const tMacroUse& use, const std::string& tableName, const tItems& keys, const std::string& what,
                   const std::string& label, const tItems& alsoMissing = {}) {
    const tNameValueList* table = Table(tableName);
    if (table == nullptr) return;
    tItems missing;
    for (const std::string& key : keys) {
      if (formsUnknown_ && IsFormWord(key)) continue;
      if (!WrittenEmpty(*table, key) && RenderPhrase(0, table->ValueOf(key)).empty()) missing.push_back(key);
    }
    missing.insert(missing.end(), alsoMissing.begin(), alsoMissing.end());
    if (missing.empty()) return;
    const std::string lacks = TableLabel(tableName) + " of " + label + " lacks " + JoinNames(missing);
    ReportAtTable(tableName, use.place, true, lacks,
                  lacks + ", needed by " + what + " (line " + std::to_string(LineColumnOf(use.place).first) + ")");
  }

  // What the language's rule gives to a range of counts. Probing a range
  // evaluates the rule ten thousand times, and every word of every unit asks
  // for one of the same few ranges; the memo lives while one language is
  // checked (the engine then keeps that language's rule).
  const std::set<std::string>& Forms(std::int64_t low, std::int64_t high) const {
    auto [at, added] = formsGiven_.try_emplace({low, high});
    if (added) at->second = FormsGiven(scenario_.Engine().PluralRule(), low, high);
    return at->second;
  }
  const std::set<tPluralCategory>& Categories(std::int64_t low, std::int64_t high) const {
    auto [at, added] = categoriesGiven_.try_emplace({low, high});
    if (added) at->second = CategoriesGiven(scenario_.Engine().PluralRule(), low, high);
    return at->second;
  }

  static bool WrittenEmpty(const tNameValueList& table, const std::string& key) {
    return table.FindName(key) >= 0 && Trim(table.ValueOf(key)).empty();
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
        const std::set<tPluralCategory> given = Categories(low, high);
        for (const tPluralCategory category : given) words.push_back(prefix + PluralCategoryName(category));
        categories = CategoryList(given);
        return words;
      }
    }
    for (const char* form : {"1", "4", "*"}) {
      if (!rule.Declared() || Forms(low, high).count(form) != 0) words.push_back(prefix + form);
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
      for (const std::string& key : zero) {
        any = any || WrittenEmpty(*table, key) || !RenderPhrase(0, table->ValueOf(key)).empty();
      }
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
  const tLanguageUsage* usage_ = nullptr;  // the language being checked
  bool formsUnknown_ = false;              // its plural rule could not be read
  mutable std::map<std::pair<std::int64_t, std::int64_t>, std::set<std::string>> formsGiven_;
  mutable std::map<std::pair<std::int64_t, std::int64_t>, std::set<tPluralCategory>> categoriesGiven_;
  std::set<int> misspeltRule_;
  std::size_t guessesLeft_ = 1000;  // unknown keys still to be matched with a key they may mean
  std::set<std::tuple<int, std::size_t, std::size_t>>
      misread_;  // calls with too few or too many arguments             // sections whose plural rule key is misspelt
  std::set<std::pair<std::size_t, std::size_t>> notPhrases_;  // (section, line): no phrase, whatever the key says
  std::map<std::size_t, std::size_t> unterminated_;           // section -> first line that is an unclosed header
  std::vector<std::pair<int, int>> swallowed_;                // file lines from an unclosed header to the next header
  bool languagesLost_ = false;                                // the unclosed header was meant to be [Languages]
  // Parameter name (upper-cased) -> its uses: (section, line) and where.
  struct tParameterUse {
    std::pair<std::size_t, std::size_t> line;
    tPlace place;
    std::string written;
  };
  std::map<std::string, std::vector<tParameterUse>> parameters_;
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

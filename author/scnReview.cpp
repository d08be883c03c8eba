// Grammar review tables and the prompt manifest.
#include "scnReview.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "scnCommaList.h"
#include "scnDateTime.h"
#include "scnNumberText.h"
#include "scnPhraseScanner.h"
#include "scnPlural.h"
#include "scnText.h"
#include "scnTrace.h"
#include "scnUsage.h"

namespace kestrova::author {

namespace {

// One review column: CallMacro gets prefix + value + suffix, so category AMOUNT with form f gives
// prefix "AMOUNT,", suffix ",f", and value 21 becomes "AMOUNT,21,f"; the category is only used to
// hide values that a date-only category is never asked for.
struct tColumn {
  std::string label;     // NUMBER(AMOUNT,f)
  std::string macro;     // NUMBER
  std::string prefix;    // argument text before the value
  std::string suffix;    // argument text after the value
  std::string category;  // NUMBER's category, upper-cased; empty for the other macros
};

// The numbers a category is asked for when only DATE uses it: days of the
// month, hours, minutes and seconds. A category that NUMBER, CURRENCY or
// DURATION uses, or that no event uses, may be asked for any number.
struct tDateRange {
  std::int32_t low = 0;
  std::int32_t high = 0;
};

// Each date-only category gets one range that spans all of its needs, with gaps filled in: needs
// of 1-5 and 20-25 become 1-25. A category that any other use also needs is dropped, so every
// value shows for it.
std::map<std::string, tDateRange> DateOnlyCategories(const std::vector<tNumberNeed>& needs) {
  std::map<std::string, tDateRange> ranges;
  std::set<std::string> general;
  for (const tNumberNeed& need : needs) {
    if (!need.dateOnly) {
      general.insert(need.category);
      continue;
    }
    // emplace keeps the first range when the category is already present; the branch below then
    // widens that range to the lower low and the higher high.
    const auto [range, added] = ranges.emplace(need.category, tDateRange{need.low, need.high});
    if (!added) {
      range->second.low = std::min(range->second.low, need.low);
      range->second.high = std::max(range->second.high, need.high);
    }
  }
  // Erasing after the loop makes the result independent of the order of the needs: a general use
  // removes the category even if it came before the date-only ones.
  for (const std::string& category : general) ranges.erase(category);
  return ranges;
}

// False for a value that no use of the column's category can ask for.
bool Shown(const tColumn& column, const std::string& value, const std::map<std::string, tDateRange>& dateOnly) {
  // Columns with no category (CURRENCY, DURATION, and NUMBER only if its category is empty) are
  // always shown.
  if (column.category.empty()) return true;
  const auto found = dateOnly.find(column.category);
  if (found == dateOnly.end()) return true;
  // -2147483647 - 1 is the lowest int32, written this way because 2147483648 does not fit an int
  // literal. It marks a value that did not read as an integer, so such a value, and the number
  // itself, are hidden for a date-only category.
  constexpr std::int32_t kUnread = -2147483647 - 1;
  const std::int32_t n = IntegerOf(value, kUnread);
  // With DAY limited to 1-31, "25" and "30" are shown, while "40", "-5" and any non-number give a
  // blank cell.
  return n != kUnread && n >= found->second.low && n <= found->second.high;
}

bool EndsWithForm(std::string_view key) { return key.size() >= 2 && SameName(key.substr(key.size() - 2), ".s"); }

// The forms a language names: the values of its ".s" keys and the suffixes
// of number keys such as 1.f. The empty form comes first.
std::set<std::string> FormsOf(const std::vector<tTableView>& views) {
  // Forms are gathered from every Numbers, Currency and TimeUnits table, so each Numbers category
  // gets a column for every form the language names anywhere. The ordered set puts "" first, which
  // makes the plain column lead.
  std::set<std::string> forms{""};
  for (const tTableView& view : views) {
    if (view.kind != tTableKind::kNumbers && view.kind != tTableKind::kCurrency &&
        view.kind != tTableKind::kTimeUnits) {
      continue;
    }
    for (const std::string& item : view.table->Items()) {
      const std::size_t eq = item.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = item.substr(0, eq);
      if (EndsWithForm(key)) {
        // A ".s" key names its form as the first comma-list item of its value; an empty item adds
        // nothing.
        const std::string form = GetListItem(item.substr(eq + 1), 0);
        if (!form.empty()) forms.insert(form);
        continue;
      }
      const std::size_t dot = key.find('.');
      constexpr std::int32_t kNotANumber = -2147483647 - 1;
      // Only Numbers keys whose part before the first dot reads as an integer give a form: "21.m"
      // yields "m", while "x.m" and "21." yield nothing.
      if (view.kind == tTableKind::kNumbers && dot != std::string::npos && dot + 1 < key.size() &&
          IntegerOf(key.substr(0, dot), kNotANumber) != kNotANumber) {
        forms.insert(key.substr(dot + 1));
      }
    }
  }
  return forms;
}

// Columns come in three groups, in this order: NUMBER for each category and form, CURRENCY for
// each code, then DURATION for each TimeUnits table. The category is the text between the first
// '(' and the last ')' of the table base, and a base with no such pair is skipped.
std::vector<tColumn> ColumnsOf(const std::vector<tTableView>& views) {
  std::vector<tColumn> columns;
  const std::set<std::string> forms = FormsOf(views);
  for (const tTableView& view : views) {
    if (view.kind != tTableKind::kNumbers) continue;
    const std::size_t open = view.base.find('(');
    const std::size_t close = view.base.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string category = view.base.substr(open + 1, close - open - 1);
    for (const std::string& form : forms) {
      const std::string label = form.empty() ? "NUMBER(" + category + ")" : "NUMBER(" + category + "," + form + ")";
      columns.push_back(tColumn{label, "NUMBER", category + ",", form.empty() ? "" : "," + form, UpperCase(category)});
    }
  }
  for (const tTableView& view : views) {
    if (view.kind != tTableKind::kCurrency) continue;
    // A code is what comes before a currency's unit words (".MOD.",
    // ".DIV."), as the engine describes a CURRENCY call's families.
    std::vector<std::string> stems;
    // The engine reports which key families a CURRENCY call needs; the sample argument serves only
    // to get the unit stems, each kept as "." + stem.
    for (const tValueKeyFamily& family : ValueCallNeeds("CURRENCY", "AMOUNT,C,0").families) {
      if (family.kind == tValueKeyKind::kUnit) stems.push_back("." + UpperCase(family.stem));
    }
    std::vector<std::string> codes;
    for (const std::string& item : view.table->Items()) {
      // The key is upper-cased only for the search. The code is cut from the original item, so its
      // spelling stays as written: with stem MOD, "Eur.MOD.1=..." gives code "Eur".
      const std::string key = UpperCase(item.substr(0, item.find('=')));
      std::size_t cut = std::string::npos;
      for (const std::string& stem : stems) {
        // The first stem in stems order that occurs anywhere in the key sets the cut, not the
        // earliest match position.
        if (cut == std::string::npos) cut = key.find(stem);
      }
      if (cut == std::string::npos) continue;
      const std::string code = item.substr(0, cut);
      bool known = false;
      // Codes are deduplicated with SameName. The first spelling seen is kept, and codes stay in
      // the order they first appear.
      for (const std::string& seen : codes) known = known || SameName(seen, code);
      if (!known) codes.push_back(code);
    }
    for (const std::string& code : codes) {
      columns.push_back(tColumn{"CURRENCY(AMOUNT," + code + ")", "CURRENCY", "AMOUNT," + code + ",", "", ""});
    }
  }
  for (const tTableView& view : views) {
    if (view.kind != tTableKind::kTimeUnits) continue;
    const std::size_t open = view.base.find('(');
    const std::size_t close = view.base.rfind(')');
    // A TimeUnits table without '(' gives plain DURATION, and "(X)" gives DURATION(X) with suffix
    // ",X". A '(' with no ')' after it gives no column.
    if (open == std::string::npos) {
      columns.push_back(tColumn{"DURATION", "DURATION", "", "", ""});
    } else if (close != std::string::npos && close > open) {
      const std::string variant = view.base.substr(open + 1, close - open - 1);
      columns.push_back(tColumn{"DURATION(" + variant + ")", "DURATION", "", "," + variant, ""});
    }
  }
  return columns;
}

// The rules that spoke a cell's words, heard as the keys "%set base:" of a
// number table.
class tRuleListener : public tComposeObserver {
 public:
  // Only keys that begin with '%' are rule keys. Each non-empty identifier in the value's comma
  // list is paired with that key, and the table name is ignored.
  void OnTableKey(std::string_view /*table*/, std::string_view key, std::string_view value) override {
    if (key.empty() || key.front() != '%') return;
    for (const std::string& ident : SplitCommaList(value)) {
      if (!ident.empty()) spoken_.emplace_back(ident, std::string(key));
    }
  }
  // std::exchange hands back the pairs gathered during one call and leaves the listener empty.
  std::vector<std::pair<std::string, std::string>> Take() { return std::exchange(spoken_, {}); }

 private:
  std::vector<std::pair<std::string, std::string>> spoken_;
};

struct tCell {
  std::string said;   // the words, "-" for none
  std::string rules;  // which rule spoke each prompt; empty for key tables
};

// "words %set base:" for each prompt a rule spoke, in order.
tCell Cell(const tGrammarCell& cell, const tCatalogue* catalogue) {
  // With a catalogue, Say turns the identifiers into words; without one, the raw result is kept.
  // Each rule entry shows the prompt's words, or its identifier if the catalogue lacks it, then
  // the rule key, and entries are joined by " | ".
  const std::string said = catalogue != nullptr ? catalogue->Say(cell.result) : cell.result;
  std::string rules;
  for (const auto& [ident, rule] : cell.rules) {
    const std::string* words = catalogue != nullptr ? catalogue->WordsOf(ident) : nullptr;
    if (!rules.empty()) rules += " | ";
    rules += (words != nullptr ? *words : ident) + " " + rule;
  }
  return tCell{said.empty() ? "-" : said, rules};
}

// The language's plural rule: each form, its condition and some of the
// counts that take it, as CLDR's chart shows samples.

std::vector<tPluralLine> PluralLines(const tAutoVoiceHolder& engine, const tNameValueList* numbersAmount) {
  std::vector<tPluralLine> lines;
  const tPluralRule& rule = engine.PluralRule();
  // Returns no lines when the engine neither declares a rule nor names categories, or when the
  // Numbers(Amount) section is missing.
  if ((!rule.Declared() && !rule.NamesCategories()) || numbersAmount == nullptr) return lines;
  std::vector<std::int64_t> samples;
  // Counts are listed only from these samples: 0 to 130, then seven large numbers. A form's runs
  // therefore never join across the gap from 130 to 1000.
  for (std::int64_t n = 0; n <= 130; ++n) samples.push_back(n);
  for (const std::int64_t n : {1000LL, 1001LL, 10000LL, 100000LL, 1000000LL, 2000000LL, 1000000000LL}) {
    samples.push_back(n);
  }
  // A form or category, its condition and whether a count takes it.
  const auto add = [&](std::string name, std::string condition, bool rest, const auto& takes) {
    tPluralLine line;
    line.form = std::move(name);
    line.condition = rest ? std::string("every other count") : std::move(condition);
    // Runs of consecutive counts, at most eight of them.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    for (const std::int64_t n : samples) {
      if (!takes(n)) continue;
      // Consecutive samples merge into one run: a form that takes 2, 3, 4, 22, 23 and 24 gives
      // runs 2-4 and 22-24, shown as "2-4, 22-24".
      if (!runs.empty() && runs.back().second + 1 == n) {
        runs.back().second = n;
      } else {
        runs.emplace_back(n, n);
      }
    }
    // A form that is not the rest form, has no condition text and takes no sample is left out
    // entirely; any other form with no counts gets "none".
    if (runs.empty() && !rest && line.condition.empty()) return;
    for (std::size_t i = 0; i < runs.size() && i < 8; ++i) {
      if (!line.counts.empty()) line.counts += ", ";
      line.counts += std::to_string(runs[i].first);
      if (runs[i].second != runs[i].first) line.counts += "-" + std::to_string(runs[i].second);
    }
    // Past eight runs, only the first eight are written, followed by ", ...".
    if (runs.size() > 8) line.counts += ", ...";
    if (runs.empty()) line.counts = "none";
    lines.push_back(std::move(line));
  };
  if (rule.Declared()) {
    // A declared rule has the forms "1", "4" and "*". Their conditions come from the one key and
    // the few key, and "*" is the rest form. A count takes a form when FormOf64 returns that same
    // string.
    for (const char* form : {"1", "4", "*"}) {
      add(form,
          form[0] == '*' ? std::string() : Trim(numbersAmount->ValueOf(form[0] == '1' ? kPluralOneKey : kPluralFewKey)),
          form[0] == '*', [&](std::int64_t n) { return std::string_view(rule.FormOf64(n)) == form; });
    }
  }
  // The categories by name, whose words units may have.
  if (rule.NamesCategories()) {
    // Each named category gets a line, with its condition read from the cardinal key prefix plus
    // the category name; kOther is the rest form.
    for (int c = 0; c < kPluralCategories; ++c) {
      const auto category = static_cast<tPluralCategory>(c);
      add(PluralCategoryName(category),
          Trim(numbersAmount->ValueOf(kCardinalKeyPrefix + std::string(kCategoryNames[c]))), category == kOther,
          [&](std::int64_t n) { return rule.CategoryOf64(n) == category; });
    }
  }
  return lines;
}

bool FromParameter(std::string_view item) { return !item.empty() && item.front() == '%'; }

// The ways the events call DATE, each once.
std::vector<tDateColumn> DateColumnsOf(const tLanguageUsage& usage) {
  // Items 0, 1 and 3 of the call are category, format and variant; item 2 is where ReviewGrammar
  // puts the day count. A call is skipped if its format is empty or any of these items begins with
  // '%'.
  std::vector<tDateColumn> columns;
  for (const tEventUsage& event : usage.events) {
    for (const tMacroUse& use : event.calls) {
      if (use.name != "DATE") continue;
      tDateColumn column{"", UpperCase(Trim(GetListItem(use.expanded, 0))),
                         UpperCase(Trim(GetListItem(use.expanded, 1))), Trim(GetListItem(use.expanded, 3))};
      if (FromParameter(column.category) || FromParameter(column.format) || FromParameter(column.variant) ||
          column.format.empty()) {
        continue;
      }
      bool known = false;
      for (const tDateColumn& seen : columns) {
        // Category and format are already upper-cased, so they are compared exactly; the variant
        // is compared with SameName.
        known = known || (seen.category == column.category && seen.format == column.format &&
                          SameName(seen.variant, column.variant));
      }
      if (known) continue;
      column.label =
          "DATE(" + column.category + "," + column.format + (column.variant.empty() ? "" : "," + column.variant) + ")";
      columns.push_back(std::move(column));
    }
  }
  return columns;
}

std::string MarkdownCell(std::string text) {
  // Each '|' becomes "\|". The search resumes two characters on, past the inserted pair, so "a|b"
  // becomes "a\|b" and the escape is not matched again.
  for (std::size_t pos = text.find('|'); pos != std::string::npos; pos = text.find('|', pos + 2)) {
    text.replace(pos, 1, "\\|");
  }
  return text;
}

}  // namespace

std::vector<std::string> DefaultReviewValues() {
  std::vector<std::string> values;
  // Review rows appear in this order: 0 to 25 first, then the fixed list, ending with -5.
  for (int i = 0; i <= 25; ++i) values.push_back(std::to_string(i));
  for (const char* value :
       {"30",    "40",     "80",      "99",      "100",     "101",        "102",        "111",        "121",   "200",
        "201",   "1000",   "1001",    "1002",    "1100",    "2000",       "5000",       "11000",      "21000", "22000",
        "80000", "200000", "1000000", "2000000", "2000005", "1000000000", "1234567890", "2147483647", "-5"}) {
    values.emplace_back(value);
  }
  return values;
}

std::vector<tDateSample> DefaultDateSamples() {
  struct tInstant {
    int day, month, hour, minute, second;
  };
  static constexpr tInstant kInstants[] = {{1, 1, 0, 0, 0},      {2, 2, 1, 1, 1},      {3, 3, 2, 2, 2},
                                           {4, 4, 4, 4, 4},      {5, 5, 5, 5, 5},      {11, 6, 11, 11, 11},
                                           {12, 7, 12, 12, 12},  {21, 8, 21, 21, 21},  {22, 9, 22, 22, 22},
                                           {23, 10, 23, 23, 23}, {30, 11, 13, 30, 30}, {31, 12, 14, 59, 59}};
  std::vector<tDateSample> samples;
  for (const tInstant& at : kInstants) {
    char label[32];
    // The label is 19 characters, so the 32-byte buffer holds it with room to spare.
    std::snprintf(label, sizeof label, "2024-%02d-%02d %02d:%02d:%02d", at.month, at.day, at.hour, at.minute,
                  at.second);
    // Nine decimals put the instant well inside the millisecond DATE
    // rounds to.
    char dayCount[32];
    // The time of day is added as a fraction of a day: 01:01:01 adds 3661 / 86400, which prints as
    // 0.042372685 on top of DayCountOf(2024, month, day).
    std::snprintf(dayCount, sizeof dayCount, "%.9f",
                  DayCountOf(2024, at.month, at.day) + (at.hour * 3600.0 + at.minute * 60.0 + at.second) / 86400.0);
    samples.push_back(tDateSample{label, dayCount});
  }
  return samples;
}

std::vector<tGrammarReview> ReviewGrammar(tScenario& scenario, const std::vector<std::string>& values) {
  std::vector<tGrammarReview> reviews;
  for (const tLanguage& language : scenario.Languages()) {
    const tLanguageUsage usage = CollectUsage(scenario, language.number);
    // The date-only ranges and the columns are worked out per language from that language's usage,
    // so two languages can differ in which cells are hidden.
    const std::map<std::string, tDateRange> dateOnly = DateOnlyCategories(NumberNeedsOf(scenario, usage));
    const std::vector<tColumn> columns = ColumnsOf(usage.tables);
    tAutoVoiceHolder& engine = scenario.Engine();
    tGrammarReview review;
    review.language = language.number;
    review.label = scenario.LanguageLabel(language.number);
    review.plural = PluralLines(engine, engine.FindSection("Numbers(Amount)"));
    review.values = values;
    for (const tColumn& column : columns) {
      tGrammarColumn shown{column.label, column.macro};
      const auto date = dateOnly.find(column.category);
      if (date != dateOnly.end()) {
        shown.dateOnly = true;
        shown.low = date->second.low;
        shown.high = date->second.high;
      }
      review.columns.push_back(std::move(shown));
    }
    for (const std::string& value : values) {
      std::vector<tGrammarCell> row;
      for (const tColumn& column : columns) {
        tGrammarCell cell;
        // A hidden cell is never computed: its result and rules stay empty, so rows keep one cell
        // per column and cells[value][column] stays aligned.
        cell.shown = Shown(column, value, dateOnly);
        if (cell.shown) {
          tRuleListener listener;
          // The listener lives only for this cell. Clearing the observer straight after the call
          // keeps the engine from holding a pointer to it once the block ends, and Take runs after
          // the clear.
          engine.SetObserver(&listener);
          cell.result = engine.CallMacro(column.macro, column.prefix + value + column.suffix);
          engine.SetObserver(nullptr);
          cell.rules = listener.Take();
        }
        row.push_back(std::move(cell));
      }
      review.cells.push_back(std::move(row));
    }
    review.dateColumns = DateColumnsOf(usage);
    // Samples are filled only when at least one DATE column exists, so a language without usable
    // DATE calls has no date rows at all.
    if (!review.dateColumns.empty()) review.dates = DefaultDateSamples();
    for (const tDateSample& date : review.dates) {
      std::vector<tGrammarCell> row;
      for (const tDateColumn& column : review.dateColumns) {
        tGrammarCell cell;
        // The argument is "category,format,dayCount" plus ",variant" when there is one. These
        // calls run without an observer, so their rules stay empty.
        cell.result = engine.CallMacro("DATE", column.category + "," + column.format + "," + date.dayCount +
                                                   (column.variant.empty() ? "" : "," + column.variant));
        row.push_back(std::move(cell));
      }
      review.dateCells.push_back(std::move(row));
    }
    reviews.push_back(std::move(review));
  }
  return reviews;
}

std::string ReviewTable(tScenario& scenario, const tReviewOptions& options) {
  std::string text;
  for (const tGrammarReview& review : ReviewGrammar(scenario, options.values)) {
    const std::string& label = review.label;
    const std::vector<tPluralLine>& plural = review.plural;
    // The Markdown branch writes the plural table, one grid of values by columns and a note on
    // date-only columns, then skips the plain-text layout with continue.
    if (options.markdown) {
      text += "## " + label + "\n\n";
      if (!plural.empty()) {
        text += "| plural form | rule | counts |\n|---|---|---|\n";
        for (const tPluralLine& line : plural) {
          text += "| " + MarkdownCell(line.form) + " | " + MarkdownCell(line.condition) + " | " +
                  MarkdownCell(line.counts) + " |\n";
        }
        text += "\n";
      }
      text += "| value |";
      for (const tGrammarColumn& column : review.columns) text += " " + MarkdownCell(column.label) + " |";
      text += "\n|---|";
      for (std::size_t i = 0; i < review.columns.size(); ++i) text += "---|";
      text += "\n";
      for (std::size_t v = 0; v < review.values.size(); ++v) {
        text += "| " + MarkdownCell(review.values[v]) + " |";
        for (const tGrammarCell& cell : review.cells[v]) {
          std::string shown;
          if (cell.shown) {
            const tCell spoken = Cell(cell, options.catalogue);
            shown = MarkdownCell(spoken.said);
            // Rule entries go on a second line of the same cell, joined with "<br>".
            if (!spoken.rules.empty()) shown += "<br>" + MarkdownCell(spoken.rules);
          }
          // A hidden cell is written empty, so the row keeps its column count.
          text += " " + shown + " |";
        }
        text += "\n";
      }
      text += "\n";
      std::string dateColumns;
      for (const tGrammarColumn& column : review.columns) {
        if (!column.dateOnly) continue;
        dateColumns += (dateColumns.empty() ? "" : ", ") + MarkdownCell(column.label);
      }
      if (!dateColumns.empty()) {
        text += "Only DATE uses " + dateColumns + ": blank cells are values it never asks for.\n\n";
      }
      continue;
    }
    // Plain text is laid out column by column: one "== label: column" section each, with
    // tab-separated value lines. Hidden values are omitted here rather than left blank.
    if (!plural.empty()) {
      text += "== " + label + ": plural forms\n";
      for (const tPluralLine& line : plural) text += line.form + "\t" + line.condition + "\t" + line.counts + "\n";
      text += "\n";
    }
    for (std::size_t c = 0; c < review.columns.size(); ++c) {
      const tGrammarColumn& column = review.columns[c];
      text += "== " + label + ": " + column.label;
      if (column.dateOnly) {
        text += " (only DATE uses it: " + std::to_string(column.low) + " to " + std::to_string(column.high) + ")";
      }
      text += "\n";
      for (std::size_t v = 0; v < review.values.size(); ++v) {
        const tGrammarCell& cell = review.cells[v][c];
        if (!cell.shown) continue;
        const tCell spoken = Cell(cell, options.catalogue);
        text += review.values[v] + "\t" + spoken.said + (spoken.rules.empty() ? "" : "\t" + spoken.rules) + "\n";
      }
      text += "\n";
    }
  }
  return text;
}

std::string PromptManifest(tScenario& scenario, const tCatalogue* catalogue) {
  std::string text;
  for (const std::int32_t number : LanguagesToCheck(scenario)) {
    const tLanguageUsage usage = CollectUsage(scenario, number);
    // Prompts are keyed by their numeric value, so lines come out in that order. The event count
    // is the number of events that can produce the prompt, and "?" marks an identifier the
    // catalogue has no words for.
    const std::map<std::uint32_t, tPromptUse> prompts = PromptsOf(usage);
    text += "# " + scenario.LanguageLabel(number) + ": " + std::to_string(prompts.size()) + " prompts, " +
            std::to_string(usage.events.size()) + " events\n";
    for (const auto& [value, use] : prompts) {
      text += PromptIdent(value) + "\t" + std::to_string(use.events.size());
      if (catalogue != nullptr) {
        const std::string* words = catalogue->WordsOf(use.ident);
        text += "\t" + (words != nullptr ? *words : std::string("?"));
      }
      text += "\n";
    }
    text += "\n";
  }
  return text;
}

}  // namespace kestrova::author

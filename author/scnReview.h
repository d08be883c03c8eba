// kestrova-scn table and manifest: what a language's grammar says for a list
// of values (for native speakers to review), and every prompt identifier a
// language can produce (the recording list for a voice studio). Both run
// the engine's own macro handlers. One thread per tScenario.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scnAuthor.h"

namespace kestrova::author {

// 0-25, 30, 40, 80, 99-102, 111, 121, 200, 201, 1000-1002, 1100, 2000,
// 5000, 11000, 21000, 22000, 80000, 200000, 1000000, 2000000, 2000005,
// 1000000000, 1234567890, 2147483647, -5: every plural form, the words that
// change when more follows, and every group.
std::vector<std::string> DefaultReviewValues();

// A language's plural rule: a form, its condition and some of the counts
// that take it ("2-4, 22-24, ...").
struct tPluralLine {
  std::string form;
  std::string condition;
  std::string counts;
};

// One column of the grammar review: a macro call with the value left open.
struct tGrammarColumn {
  std::string label;  // NUMBER(Amount,f)
  std::string macro;  // NUMBER
  // A category that only DATE uses, with the numbers DATE asks for.
  bool dateOnly = false;
  std::int32_t low = 0;
  std::int32_t high = 0;
};

struct tGrammarCell {
  bool shown = true;   // false for a value that no use of the column asks for
  std::string result;  // what the engine composed (prompt identifiers)
  // For a category written as rules: each prompt with the rule that spoke
  // it ("%spellout-cardinal 1000:"); empty for key tables.
  std::vector<std::pair<std::string, std::string>> rules;
};

// DATE as the language's events call it (category, format and variant),
// for a list of instants: dateCells[instant][column].
struct tDateColumn {
  std::string label;     // DATE(ORD,MMDD)
  std::string category;  // the call's items 0, 1 and 3
  std::string format;
  std::string variant;
};
struct tDateSample {
  std::string label;     // 2024-01-01 00:00:00
  std::string dayCount;  // as DATE reads it
};

// What a language's grammar says for a list of values: cells[value][column].
struct tGrammarReview {
  std::int32_t language = kNoLanguage;
  std::string label;
  std::vector<tPluralLine> plural;
  std::vector<tGrammarColumn> columns;
  std::vector<std::string> values;
  std::vector<std::vector<tGrammarCell>> cells;
  std::vector<tDateColumn> dateColumns;
  std::vector<tDateSample> dates;
  std::vector<std::vector<tGrammarCell>> dateCells;
};

// Twelve instants of 2024, one in each month, whose days, hours, minutes
// and seconds take every plural form (1, 2, 3, 4, 5, 11, 12, 21 ... 31, 59).
std::vector<tDateSample> DefaultDateSamples();

// For every selectable language, the engine's answers that ReviewTable
// shows, and DATE for the sample instants in every way its events call it
// (calls whose category, format or variant come from a parameter left out).
std::vector<tGrammarReview> ReviewGrammar(tScenario& scenario, const std::vector<std::string>& values);

struct tReviewOptions {
  std::vector<std::string> values;
  bool markdown = false;
  const tCatalogue* catalogue = nullptr;  // words instead of identifiers
};

// For every selectable language: its plural rule when it states one (each
// form with its condition and the counts that take it), then NUMBER in each
// category and form, CURRENCY in each currency code, DURATION in each
// TimeUnits variant, for every value.
std::string ReviewTable(tScenario& scenario, const tReviewOptions& options);

// For every language (and the language-free mode when it has tables):
// "identifier<TAB>number of events<TAB>words" lines, in identifier order.
std::string PromptManifest(tScenario& scenario, const tCatalogue* catalogue);

}  // namespace kestrova::author

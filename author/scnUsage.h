// What the events of one language use: every event line walked token by
// token (following @macros and call arguments), the macro calls it makes with
// their arguments as the engine expands them, the prompts it speaks itself,
// and the prompts that every table can give. The author tools (lint,
// manifest) build on it. One thread per tScenario.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scnAuthor.h"

namespace kestrova::author {

// A place in a section line: the line's value starts at column
// `valueColumn`; `offset` counts from there.
struct tPlace {
  int section = -1;
  std::size_t line = 0;
  std::size_t offset = 0;
};

struct tMacroUse {
  std::string name;      // upper-cased
  std::string expanded;  // the argument text as the handler receives it
  tPlace place;          // the call's name
};

// One identifier line of an event table.
struct tEventUsage {
  std::string base;  // event table
  std::string key;   // line name, e.g. 7 or Morning.0
  tPlace place;
  std::string phrase;
  std::int32_t offset = 0;
  std::vector<tMacroUse> calls;
  std::vector<std::pair<std::string, tPlace>> prompts;  // spoken by the phrase itself
  // (table, key prefix) pairs whose values the event's value macros read;
  // an empty prefix means every key.
  std::set<std::pair<std::string, std::string>> tableKeys;
};

enum class tWalkProblemKind { kMissingMacro, kCycle, kDepth };

struct tWalkProblem {
  tWalkProblemKind kind = tWalkProblemKind::kMissingMacro;
  tPlace place;
  std::string text;  // macro name, or the chain of a cycle
  std::string event;
};

// A prompt that a table's value gives.
struct tTablePrompt {
  std::string ident;
  std::string table;  // base name, upper-cased
  std::string key;
  tPlace place;
};

struct tLanguageUsage {
  std::int32_t number = kNoLanguage;
  std::vector<tTableView> tables;
  std::vector<tEventUsage> events;
  std::vector<tWalkProblem> problems;
  std::vector<tTablePrompt> tablePrompts;  // value tables only
};

// Selects the language and walks every event line. The views in the result
// stay valid until the next selection.
tLanguageUsage CollectUsage(tScenario& scenario, std::int32_t number);

// The languages to look at: every selectable one, then the language-free
// mode when it has tables.
std::vector<std::int32_t> LanguagesToCheck(const tScenario& scenario);

// Every prompt a language can produce: identifier -> the events that use it.
struct tPromptUse {
  std::string ident;
  std::set<std::string> events;  // "Events 7"
  tPlace source;                 // where it is first written
};
std::map<std::uint32_t, tPromptUse> PromptsOf(const tLanguageUsage& usage);

// "Events 7".
std::string EventLabel(const tEventUsage& event);

// What the value macro calls of a language's events ask NUMBER to speak:
// the numbers `low` to `high` of a category in a form, one entry per
// category and form, where the first call that needs it stands. Calls whose
// category, form, currency code or units come from a parameter are left
// out, and so are calls whose tables are missing (they speak nothing).
struct tNumberNeed {
  std::string category;  // upper-cased; AMOUNT for an empty one
  std::string form;
  std::int32_t low = 0;
  std::int32_t high = 0;
  tPlace place;
  bool dateOnly = true;  // only DATE asks for these numbers
  std::string macro;     // the value macro whose call stands at `place`
};
// NUMBER speaks nine digits without a billions group and every 32-bit
// count with one (or with millions counted past 999): LargestSpokenNumber
// of the category's table, kLargestSpoken without a table.
inline constexpr std::int32_t kLargestSpoken = kLargestOfNineDigits;
// The language of `usage` must be the one selected in the scenario.
std::vector<tNumberNeed> NumberNeedsOf(tScenario& scenario, const tLanguageUsage& usage);

}  // namespace kestrova::author

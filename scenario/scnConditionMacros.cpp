// The condition macros: ASIS, IF, EMPTY, NOT, OR, AND, INRANGE, NEGATIVE
// and IFELSE. They test values and choose between parts of their own
// argument text; none of them touches the engine's state, logs or fails.
// Worker thread, like the engine.
//
// Their arguments arrive already expanded: nested tests have become "T" or
// "F", whole numbers have become prompt identifiers, and an empty piece at
// the start has vanished. That is why a bound written as 10 is no number
// here, and why an empty first parameter shifts the other items forward.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scnCommaList.h"
#include "scnEngine.h"
#include "scnNumberText.h"
#include "scnVoices.h"

namespace kestrova {

namespace {

constexpr const char kTrue[] = "T";
constexpr const char kFalse[] = "F";

const char* TruthText(bool value) { return value ? kTrue : kFalse; }

// Only the first byte counts, so "True", "t" and "Total" are true while
// "1", "Y" and a missing item are not.
bool IsTrue(std::string_view item) { return !item.empty() && (item.front() == 'T' || item.front() == 't'); }

}  // namespace

void tEngine::AsIsInto(std::string_view args, std::string& out) { out.assign(args); }

void tEngine::IfInto(std::string_view args, std::string& out) {
  out.clear();
  const tListItems items(args);
  const bool condition = IsTrue(items[0]);
  if (observer_ != nullptr) observer_->OnBranch("IF", condition);
  if (!condition) return;
  // Joined again, not cut from the raw text: blanks between items come back
  // as commas and items are re-quoted where the list rule needs it.
  out = DeleteListItem(args, 0);
}

void tEngine::EmptyInto(std::string_view args, std::string& out) {
  // The whole text, not an item: a lone blank or comma is not empty.
  out.assign(TruthText(args.empty()));
}

void tEngine::NotInto(std::string_view args, std::string& out) {
  const tListItems items(args);
  out.assign(TruthText(!IsTrue(items[0])));
}

void tEngine::OrInto(std::string_view args, std::string& out) {
  const tListItems items(args);
  out.assign(TruthText(IsTrue(items[0]) || IsTrue(items[1])));
}

void tEngine::AndInto(std::string_view args, std::string& out) {
  const tListItems items(args);
  out.assign(TruthText(IsTrue(items[0]) && IsTrue(items[1])));
}

void tEngine::InRangeInto(std::string_view args, std::string& out) {
  out.clear();
  const tListItems items(args);
  double value = 0.0;
  if (!ReadFloatItem(items[0], value)) return;
  // A bound that is not a number (empty, a word, a prompt identifier) takes
  // no part in the test.
  double lower = 0.0;
  double upper = 0.0;
  const bool hasLower = ReadFloatItem(items[1], lower);
  const bool hasUpper = ReadFloatItem(items[2], upper);
  const bool outside = (hasLower && value < lower) || (hasUpper && value > upper);
  out.assign(TruthText(!outside));
}

void tEngine::NegativeInto(std::string_view args, std::string& out) {
  // A sign test, not a number test: "-0" and a lone "-" count.
  const tListItems items(args);
  out.assign(TruthText(!items[0].empty() && items[0].front() == '-'));
}

void tEngine::IfElseInto(std::string_view args, std::string& out) {
  out.clear();
  const tListItems items(args);
  const std::string_view condition = items[0];
  if (condition.empty()) return;
  // The branches are cut from the raw text, so their items keep the form
  // they arrived in; the marker is matched exactly, even inside a longer
  // word, and only the first one divides.
  const std::size_t at = args.find(ElseMarker);
  if (at == std::string_view::npos) return;
  if (observer_ != nullptr) observer_->OnBranch("IFELSE", IsTrue(condition));
  if (IsTrue(condition)) {
    // The marker starts with a comma, so the first comma is never after it.
    const std::size_t comma = args.find(',');
    if (comma >= at) return;
    out.assign(args.substr(comma + 1, at - comma - 1));
    return;
  }
  // One character after the marker is the comma in front of the else branch.
  const std::size_t from = at + ElseMarker.size() + 1;
  if (from >= args.size()) return;
  out.assign(args.substr(from));
}

}  // namespace kestrova

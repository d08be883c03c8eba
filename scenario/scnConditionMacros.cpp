// The condition macros of tAutoVoiceHolder: ASIS, IF, EMPTY, NOT, OR, AND,
// INRANGE, NEGATIVE and IFELSE. They test values and choose between parts
// of their own argument text; none of them touches the holder's state, logs
// or fails, so they may run on any thread (in the plug-in: the worker).
//
// Their arguments arrive already expanded: nested tests have become "T" or
// "F", whole numbers have become prompt identifiers, and an empty piece at
// the start has vanished. That is why a bound written as 10 is no number
// here, and why an empty first parameter shifts the other items forward.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scnUtil.h"
#include "scnVoices.h"

namespace kestrova {

namespace {

constexpr const char kTrue[] = "T";
constexpr const char kFalse[] = "F";

const char* TruthText(bool value) { return value ? kTrue : kFalse; }

// Only the first byte counts, so "True", "t" and "Total" are true while
// "1", "Y" and a missing item are not.
bool IsTrue(std::string_view item) {
  return !item.empty() && (item.front() == 'T' || item.front() == 't');
}

bool ItemIsTrue(std::string_view args, std::int32_t index) {
  return IsTrue(GetListItem(args, index));
}

}  // namespace

std::string tAutoVoiceHolder::MacroAsIs(std::string_view args) { return std::string(args); }

std::string tAutoVoiceHolder::MacroIf(std::string_view args) {
  const bool condition = ItemIsTrue(args, 0);
  if (observer_ != nullptr) observer_->OnBranch("IF", condition);
  if (!condition) return {};
  // Joined again, not cut from the raw text: blanks between items come back
  // as commas and items are re-quoted where the list rule needs it.
  return DeleteListItem(args, 0);
}

std::string tAutoVoiceHolder::MacroEmpty(std::string_view args) {
  // The whole text, not an item: a lone blank or comma is not empty.
  return TruthText(args.empty());
}

std::string tAutoVoiceHolder::MacroNot(std::string_view args) {
  return TruthText(!ItemIsTrue(args, 0));
}

std::string tAutoVoiceHolder::MacroOr(std::string_view args) {
  return TruthText(ItemIsTrue(args, 0) || ItemIsTrue(args, 1));
}

std::string tAutoVoiceHolder::MacroAnd(std::string_view args) {
  return TruthText(ItemIsTrue(args, 0) && ItemIsTrue(args, 1));
}

std::string tAutoVoiceHolder::MacroInRange(std::string_view args) {
  double value = 0.0;
  if (!GetListFloat(args, 0, value)) return {};
  // A bound that is not a number (empty, a word, a prompt identifier) takes
  // no part in the test.
  double lower = 0.0;
  double upper = 0.0;
  const bool hasLower = GetListFloat(args, 1, lower);
  const bool hasUpper = GetListFloat(args, 2, upper);
  const bool outside = (hasLower && value < lower) || (hasUpper && value > upper);
  return TruthText(!outside);
}

std::string tAutoVoiceHolder::MacroNegative(std::string_view args) {
  // A sign test, not a number test: "-0" and a lone "-" count.
  const std::string item = GetListItem(args, 0);
  return TruthText(!item.empty() && item.front() == '-');
}

std::string tAutoVoiceHolder::MacroIfElse(std::string_view args) {
  const std::string condition = GetListItem(args, 0);
  if (condition.empty()) return {};
  // The branches are cut from the raw text, so their items keep the form
  // they arrived in; the marker is matched exactly, even inside a longer
  // word, and only the first one divides.
  const std::string_view marker(ElseMarker, kElseMarkerLength);
  const std::size_t at = args.find(marker);
  if (at == std::string_view::npos) return {};
  if (observer_ != nullptr) observer_->OnBranch("IFELSE", IsTrue(condition));
  if (IsTrue(condition)) {
    // The marker starts with a comma, so the first comma is never after it.
    const std::size_t comma = args.find(',');
    if (comma >= at) return {};
    return std::string(args.substr(comma + 1, at - comma - 1));
  }
  // One character after the marker is the comma in front of the else branch.
  const std::size_t from = at + kElseMarkerLength + 1;
  if (from >= args.size()) return {};
  return std::string(args.substr(from));
}

}  // namespace kestrova

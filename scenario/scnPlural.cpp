// Plural conditions: a small reader for CLDR's rule syntax on whole counts
// and its evaluation.
#include "scnPlural.h"

#include <string>
#include <utility>

#include "scnText.h"
#include "scnTuning.h"

namespace kestrova {

namespace {

// ASCII letters only, so a multi-byte character stops an operand or a conjunction and then fails
// as an unknown word.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over a condition; blanks are spaces and tabs, and "@" ends the
// text (CLDR's samples follow it).
class tRuleScanner {
 public:
  // When there is no "@", find gives npos and substr keeps the whole text.
  explicit tRuleScanner(std::string_view text) : text_(text.substr(0, text.find('@'))) {}

  std::size_t Size() const { return text_.size(); }

  // Skips blanks first, so an error offset points at the next token rather than at the space
  // before it.
  std::size_t Position() {
    SkipBlanks();
    return pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  // A word of letters (an operand or "and"/"or"), without consuming it.
  std::string_view PeekWord() {
    SkipBlanks();
    std::size_t end = pos_;
    while (end < text_.size() && IsLetter(text_[end])) ++end;
    return text_.substr(pos_, end - pos_);
  }
  // Not bounds-checked: callers pass only the size of a word just peeked.
  void Skip(std::size_t count) { pos_ += count; }
  bool Symbol(std::string_view symbol) {
    SkipBlanks();
    // substr clamps at the end of the text, so a symbol that would run past the end compares
    // unequal.
    if (text_.substr(pos_, symbol.size()) != symbol) return false;
    pos_ += symbol.size();
    return true;
  }
  // Decimal digits; false when there are none or the value passes 10^18.
  bool Number(std::int64_t& value) {
    SkipBlanks();
    if (pos_ >= text_.size() || !IsDigit(text_[pos_])) return false;
    value = 0;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) {
      // Checked before the multiply, so the value stays below 10^18 and never overflows: 18 nines
      // are read, and any 19-digit number fails partway through (the error offset comes from the
      // caller's saved position).
      if (value >= 100000000000000000) return false;
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    return true;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Returns false so that Parse can hand its result straight back to its own caller.
bool Fail(tPluralError* error, std::size_t offset, std::string message) {
  if (error != nullptr) *error = tPluralError{offset, std::move(message)};
  return false;
}

}  // namespace

// Every field is reset first, so a reused condition keeps nothing from its last text; on any
// failure chains_ may hold a partial parse, but valid_ stays false.
bool tPluralCondition::Parse(std::string_view text, tPluralError* error) {
  chains_.clear();
  absent_ = true;
  valid_ = false;
  tooLong_ = false;
  work_ = 0;
  // Measured on the whole text, samples included, before any scanning.
  if (text.size() > kMaxPluralRuleLength) {
    absent_ = false;
    tooLong_ = true;
    return Fail(error, kMaxPluralRuleLength,
                "the condition is longer than " + std::to_string(kMaxPluralRuleLength) + " bytes");
  }
  tRuleScanner scan(text);
  // The length before "@", which Work reports.
  work_ = scan.Size();
  if (scan.AtEnd()) {
    valid_ = true;
    return true;
  }
  absent_ = false;
  chains_.emplace_back();
  for (;;) {
    Relation relation;
    const std::size_t at = scan.Position();
    const std::string_view operand = scan.PeekWord();
    // One letter from the operand set, in either case; "x" and "nn" both land here.
    if (operand.size() != 1 || std::string_view("nivwftecNIVWFTEC").find(operand[0]) == std::string_view::npos) {
      return Fail(error, at,
                  operand.empty() ? "expected an operand (n, i, v, w, f, t, e or c)"
                                  : "unknown operand \"" + std::string(operand) + "\" (n, i, v, w, f, t, e or c)");
    }
    // Only n and i read the count; the other operands are 0 for a whole count.
    relation.count = operand[0] == 'n' || operand[0] == 'i' || operand[0] == 'N' || operand[0] == 'I';
    // PeekWord does not consume, so the one-letter operand is stepped over here.
    scan.Skip(1);
    if (scan.Symbol("%")) {
      const std::size_t numberAt = scan.Position();
      if (!scan.Number(relation.modulus) || relation.modulus == 0) {
        return Fail(error, numberAt, "expected a divisor above 0 after \"%\"");
      }
    }
    const std::size_t opAt = scan.Position();
    if (scan.Symbol("!=")) {
      relation.negated = true;
    } else if (!scan.Symbol("=")) {
      return Fail(error, opAt, "expected \"=\" or \"!=\"");
    }
    do {
      const std::size_t numberAt = scan.Position();
      std::int64_t low = 0;
      std::int64_t high = 0;
      if (!scan.Number(low)) return Fail(error, numberAt, "expected a number");
      high = low;
      if (scan.Symbol("..")) {
        const std::size_t highAt = scan.Position();
        if (!scan.Number(high)) return Fail(error, highAt, "expected a number after \"..\"");
        // Reported at the low end, e.g. "n = 5..2" at offset 4.
        if (high < low)
          return Fail(error, numberAt, "the range " + std::to_string(low) + ".." + std::to_string(high) + " is empty");
      }
      relation.ranges.emplace_back(low, high);
    } while (scan.Symbol(","));
    chains_.back().push_back(std::move(relation));

    // Ends the loop before a conjunction is looked for, so trailing blanks are accepted.
    if (scan.AtEnd()) break;
    const std::size_t wordAt = scan.Position();
    const std::string_view word = scan.PeekWord();
    if (SameName(word, "and")) {
      scan.Skip(word.size());
    } else if (SameName(word, "or")) {
      scan.Skip(word.size());
      // "or" opens a new chain, while "and" extends the current one: "n = 1 or n = 2 and n = 3"
      // becomes [[n=1], [n=2, n=3]].
      chains_.emplace_back();
    } else {
      return Fail(error, wordAt, "expected \"and\", \"or\" or the end of the condition");
    }
  }
  valid_ = true;
  return true;
}

bool tPluralCondition::Matches(std::int64_t count) const {
  // Both an empty text and a refused text match nothing.
  if (absent_ || !valid_) return false;
  // Without its sign, as an unsigned magnitude: the most negative count has
  // no positive 64-bit twin. Moduli and range ends are never negative.
  const std::uint64_t n = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  for (const auto& chain : chains_) {
    bool all = true;
    for (const Relation& relation : chain) {
      // Non-count operands enter as 0, so "v = 0" always holds and "v != 0" never does.
      std::uint64_t value = relation.count ? n : 0;
      if (relation.modulus != 0) value %= static_cast<std::uint64_t>(relation.modulus);
      bool in = false;
      for (const auto& [low, high] : relation.ranges) {
        if (value >= static_cast<std::uint64_t>(low) && value <= static_cast<std::uint64_t>(high)) {
          in = true;
          break;
        }
      }
      // A relation fails when membership equals negation: with "n % 100 != 11" and 111, value is
      // 11, in is true and negated is true, so the chain fails.
      if (in == relation.negated) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

const char* PluralCategoryName(tPluralCategory category) {
  // Any out-of-range category reads as "other".
  return category >= 0 && category < kPluralCategories ? kCategoryNames[category] : "other";
}

tPluralCategory PluralCategoryOf(std::string_view name) {
  for (int c = 0; c < kPluralCategories; ++c) {
    if (SameName(name, kCategoryNames[c])) return static_cast<tPluralCategory>(c);
  }
  // kPluralCategories serves as the not-found result.
  return kPluralCategories;
}

tPluralRule tPluralRule::FromTable(const tNameValueList* numbersAmount) {
  tPluralRule rule;
  // With no table, small_ stays empty and every form is computed on request.
  if (numbersAmount == nullptr) return rule;
  rule.one_.Parse(numbersAmount->ValueView(kPluralOneKey));
  rule.few_.Parse(numbersAmount->ValueView(kPluralFewKey));
  std::string key;
  for (int c = 0; c < kPluralCategories; ++c) {
    key.assign(kCardinalKeyPrefix).append(kCategoryNames[c]);
    const std::string_view condition = numbersAmount->ValueView(key);
    // Blank lines are skipped, so namesCategories_ stays false unless some category line has text.
    if (TrimView(condition).empty()) continue;
    // Other has no condition of its own: its line (CLDR's samples) only
    // says that the language names categories, as one that has no other.
    if (c != kOther) rule.categories_[c].Parse(condition);
    rule.namesCategories_ = true;
  }
  rule.small_.resize(kPluralFormsKept);
  for (std::int32_t n = 0; n < kPluralFormsKept; ++n) {
    // FormOfAny is used instead of FormOf because small_ is still being filled.
    const std::size_t slot = PluralFormSlot(rule.FormOfAny(n));
    const tPluralCategory category = rule.CategoryOf64(n);
    // Each byte packs the form's slot in its low bits and the category from kCategoryShift up.
    rule.small_[static_cast<std::size_t>(n)] =
        static_cast<unsigned char>(slot | (static_cast<std::size_t>(category) << kCategoryShift));
  }
  return rule;
}

const char* tPluralRule::FormOfAny(std::int32_t count) const {
  // The 32-bit default, so GetPluralForm sees negative counts unchanged.
  if (!Declared()) return GetPluralForm(count);
  return FormOf64(count);
}

const char* tPluralRule::FormOf64(std::int64_t count) const {
  if (!Declared()) {
    // The default rule looks at the last two digits only.
    const std::int64_t r = count % 100;
    // For a negative count, r - 100 stays negative: -21 becomes -121, and GetPluralForm gives "*".
    // For 4000000021, r is 21, which gives "1".
    return GetPluralForm(static_cast<std::int32_t>(r < 0 ? r - 100 : r));
  }
  // Plural.1 is tried first, so a count meeting both conditions takes "1".
  if (one_.Matches(count)) return "1";
  if (few_.Matches(count)) return "4";
  return "*";
}

tPluralCategory tPluralRule::CategoryOf64(std::int64_t count) const {
  if (namesCategories_) {
    // The first matching category in index order wins; kOther takes the rest.
    for (int c = 0; c < kOther; ++c) {
      if (categories_[c].Matches(count)) return static_cast<tPluralCategory>(c);
    }
    return kOther;
  }
  const char* const form = FormOf64(count);
  // Without named categories, the category follows the form.
  return form[0] == '1' ? kOne : form[0] == '4' ? kFew : kOther;
}

const tPluralCondition& tPluralRule::Category(tPluralCategory category) const {
  // categories_[kOther] is never read: other takes what the rest leave.
  return categories_[category >= 0 && category < kOther ? category : kOther];
}

// 112 gives r = 12, last digit 2 and teen, so "*"; 21 gives "1"; 24 gives "4"; any negative count
// gives "*".
const char* GetPluralForm(std::int32_t n) {
  const std::int32_t r = n % 100;
  if (r < 0) return "*";
  const std::int32_t last = r % 10;
  const bool teen = r >= 11 && r <= 14;
  if (last == 1 && !teen) return "1";
  if (last >= 2 && last <= 4 && !teen) return "4";
  return "*";
}

}  // namespace kestrova

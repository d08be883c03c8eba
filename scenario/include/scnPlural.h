// Plural rules as data: which counts take which word form ("1", "4" or "*")
// in a language. A language states its rule in its Numbers(Amount) table:
//
//   Plural.1=i = 1 and v = 0          counts that take the form "1"
//   Plural.4=n % 10 = 2..4 and n % 100 != 12..14
//                                      counts that take the form "4"
//
// and every other count takes "*". Plural.1 is tried before Plural.4. The
// conditions are CLDR's plural rule syntax for whole numbers, so that an
// author can copy them from CLDR's plural chart: operands n and i (the
// count) and v, w, f, t, e, c (always 0 for a count), "%" (remainder),
// "=" and "!=" against a list of values and ranges ("0,1", "2..4",
// "3..10,13..19"), "and" binding tighter than "or"; anything from "@" on
// (CLDR's samples) is ignored. The count is taken without its sign.
//
// A language without either line keeps the rule of GetPluralForm (the
// Russian one, which Ukrainian and Belarusian share): 1, 21, 31 ... take
// "1", 2-4, 22-24 ... take "4", everything else "*".
//
// A language may also name CLDR's categories, each by its condition:
//
//   Cardinal.zero=n = 0
//   Cardinal.one=n = 1
//   Cardinal.two=n = 2
//   Cardinal.few=n % 100 = 3..10
//   Cardinal.many=n % 100 = 11..99
//
// tried in that order; every other count is "other". A language whose
// only category is other says so with a line Cardinal.other (its text, such
// as CLDR's samples "@integer 0~15", is not read). With such lines a
// count has a category of its own (CategoryOf), and a word of a units
// table may be written per category (Hour.two). The three forms keep their
// own rule: a word missing for a category falls back to them. Without
// Cardinal lines a count's category is the one its form stands for ("1"
// one, "4" few, "*" other).
//
// A condition is at most kMaxPluralRuleLength bytes long (samples
// included); a longer one is refused unread and takes no count, so that
// reading and evaluating a rule stays a matter of microseconds.
//
// Plain values: any thread, one object per thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scnTypes.h"

namespace kestrova {

// The keys of a language's rule in its Numbers(Amount) table.
inline constexpr char kPluralOneKey[] = "Plural.1";
inline constexpr char kPluralFewKey[] = "Plural.4";
// The keys of the categories by name: "Cardinal." + the category's name.
inline constexpr char kCardinalKeyPrefix[] = "Cardinal.";

// CLDR's plural categories, in the order rules try them; kOther matches
// what none of the others does.
enum tPluralCategory : int { kZero, kOne, kTwo, kFew, kMany, kOther, kPluralCategories };
inline constexpr const char* kCategoryNames[kPluralCategories] = {"zero", "one", "two", "few", "many", "other"};
const char* PluralCategoryName(tPluralCategory category);
// The category of a name ("two"), ignoring case; kPluralCategories for
// anything else.
tPluralCategory PluralCategoryOf(std::string_view name);

// The longest condition read: CLDR's longest rules, samples included, are a
// few hundred bytes; ten times that leaves room for any hand-written rule,
// while one evaluation reads at most this many bytes.
inline constexpr std::size_t kMaxPluralRuleLength = 4096;

// Where a condition stops being readable and why.
struct tPluralError {
  std::size_t offset = 0;  // byte offset in the condition text
  std::string message;
};

// One condition: an "or" of "and"-chains of relations.
class tPluralCondition {
 public:
  // Reads a condition. False, with the place and reason in `error` when
  // given, when the text is not a condition; the condition then matches no
  // count. An empty text (or samples only) is a condition that is absent.
  // A text longer than kMaxPluralRuleLength is refused unread (TooLong).
  bool Parse(std::string_view text, tPluralError* error = nullptr);
  bool Absent() const { return absent_; }
  bool TooLong() const { return tooLong_; }
  // The bytes one evaluation reads: the condition's text before its
  // samples.
  std::size_t Work() const { return work_; }
  // True when the count (taken without its sign) meets the condition.
  bool Matches(std::int64_t count) const;

 private:
  struct Relation {
    bool count = true;         // operand n or i; false: v, w, f, t, e or c (0)
    std::int64_t modulus = 0;  // 0: none
    bool negated = false;      // "!="
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  };
  // Each inner list is an "and"-chain; the outer list is "or"-ed.
  std::vector<std::vector<Relation>> chains_;
  bool absent_ = true;
  bool valid_ = true;
  bool tooLong_ = false;
  std::size_t work_ = 0;
};

// A language's rule: its two conditions, or none (the rule of GetPluralForm),
// and its categories by name when it states them.
class tPluralRule {
 public:
  tPluralRule() = default;
  // The rule stated by a Numbers(Amount) table (nullptr: no table).
  static tPluralRule FromTable(const tNameValueList* numbersAmount);

  // True when the table states a rule (Plural.1 or Plural.4 not empty).
  bool Declared() const { return !one_.Absent() || !few_.Absent(); }
  // True when the table names categories (a Cardinal. line not empty).
  bool NamesCategories() const { return namesCategories_; }
  // "1", "4" or "*" for a count.
  const char* FormOf(std::int32_t count) const {
    if (count >= 0 && static_cast<std::size_t>(count) < small_.size()) {
      return kForms[small_[static_cast<std::size_t>(count)] & kSlotMask];
    }
    return FormOfAny(count);
  }
  // The category of a count: by the Cardinal. conditions, else the one the
  // count's form stands for.
  tPluralCategory CategoryOf(std::int32_t count) const {
    if (count >= 0 && static_cast<std::size_t>(count) < small_.size()) {
      return static_cast<tPluralCategory>(small_[static_cast<std::size_t>(count)] >> kCategoryShift);
    }
    return CategoryOf64(count);
  }
  tPluralCategory CategoryOf64(std::int64_t count) const;
  // The condition of a category (absent for other, and for all of them
  // when the table names none).
  const tPluralCondition& Category(tPluralCategory category) const;
  // The same for any whole count (the author tools probe beyond 32 bits),
  // always from the conditions.
  const char* FormOf64(std::int64_t count) const;
  // True when FormOf gives the count's form without evaluating the
  // conditions (a small count, or no conditions at all).
  bool Kept(std::int32_t count) const {
    return (count >= 0 && static_cast<std::size_t>(count) < small_.size()) || !Declared();
  }
  // The bytes that evaluating the conditions for a count's form reads, and
  // for its category.
  std::size_t Work() const { return one_.Work() + few_.Work(); }
  std::size_t CategoryWork() const {
    std::size_t work = 0;
    for (int c = 0; c < kOther; ++c) work += categories_[c].Work();
    return namesCategories_ ? work : Work();
  }
  const tPluralCondition& One() const { return one_; }
  const tPluralCondition& Few() const { return few_; }

 private:
  // The forms and categories of the small counts (kPluralFormsKept) are
  // worked out once: small_[n] holds the slot of the form of n (by the
  // conditions, or GetPluralForm without them) in its low bits and its
  // category above them, filled by FromTable; empty for a rule made
  // otherwise.
  static constexpr const char* kForms[3] = {"1", "4", "*"};
  static constexpr unsigned char kSlotMask = 3;
  static constexpr int kCategoryShift = 2;
  const char* FormOfAny(std::int32_t count) const;
  tPluralCondition one_;
  tPluralCondition few_;
  tPluralCondition categories_[kPluralCategories];
  bool namesCategories_ = false;
  std::vector<unsigned char> small_;
};

// 0, 1 or 2: the slot of a plural form "1", "4" or "*" in a list of three.
inline std::size_t PluralFormSlot(const char* form) { return form[0] == '1' ? 0 : form[0] == '4' ? 1 : 2; }

// "1", "4" or "*": the plural form that goes with the count n.
const char* GetPluralForm(std::int32_t n);

}  // namespace kestrova

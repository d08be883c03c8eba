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
    bool count = true;          // operand n or i; false: v, w, f, t, e or c (0)
    std::int64_t modulus = 0;   // 0: none
    bool negated = false;       // "!="
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  };
  // Each inner list is an "and"-chain; the outer list is "or"-ed.
  std::vector<std::vector<Relation>> chains_;
  bool absent_ = true;
  bool valid_ = true;
  bool tooLong_ = false;
  std::size_t work_ = 0;
};

// A language's rule: its two conditions, or none (the rule of GetPluralForm).
class tPluralRule {
 public:
  tPluralRule() = default;
  // The rule stated by a Numbers(Amount) table (nullptr: no table).
  static tPluralRule FromTable(const tNameValueList* numbersAmount);

  // True when the table states a rule (Plural.1 or Plural.4 not empty).
  bool Declared() const { return !one_.Absent() || !few_.Absent(); }
  // "1", "4" or "*" for a count.
  const char* FormOf(std::int32_t count) const {
    if (count >= 0 && static_cast<std::size_t>(count) < small_.size()) return kForms[small_[static_cast<std::size_t>(count)]];
    return FormOfAny(count);
  }
  // The same for any whole count (the author tools probe beyond 32 bits),
  // always from the conditions.
  const char* FormOf64(std::int64_t count) const;
  // True when FormOf gives the count's form without evaluating the
  // conditions (a small count, or no conditions at all).
  bool Kept(std::int32_t count) const {
    return (count >= 0 && static_cast<std::size_t>(count) < small_.size()) || !Declared();
  }
  // The bytes that evaluating the conditions for a count reads.
  std::size_t Work() const { return one_.Work() + few_.Work(); }
  const tPluralCondition& One() const { return one_; }
  const tPluralCondition& Few() const { return few_; }

 private:
  // The forms of the small counts (kPluralFormsKept) are worked out once:
  // small_[n] is the slot of the form of n (by the conditions, or
  // GetPluralForm without them), filled by FromTable; empty for a rule made
  // otherwise.
  static constexpr const char* kForms[3] = {"1", "4", "*"};
  const char* FormOfAny(std::int32_t count) const;
  tPluralCondition one_;
  tPluralCondition few_;
  std::vector<unsigned char> small_;
};

// 0, 1 or 2: the slot of a plural form "1", "4" or "*" in a list of three.
inline std::size_t PluralFormSlot(const char* form) { return form[0] == '1' ? 0 : form[0] == '4' ? 1 : 2; }

}  // namespace kestrova

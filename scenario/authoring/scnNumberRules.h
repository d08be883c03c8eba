// Number words as rules: the rule-based form of ICU's number formats
// (RBNF), read from a table's lines and interpreted over prompt numbers.
// A category whose table holds rule sets speaks its numbers through them;
// the author tools read the same rules with plain text in place of prompt
// numbers (tRuleLiteral::kPlain), so that one interpreter serves both.
//
// The rules, one a line, as the table keeps them:
//
//   %spellout-numbering:           a public rule set ("%%name:" private)
//   0: 1;                          base value: text
//   20: 20[ >>];                   [...]: said only when the rest is not 0
//   100: << 100[ >>];              <<: the count of the divisor, >>: the rest
//   1000000/1000: << 6;            base/radix
//   -x: 31 >>;  x.x: << 32 >>;     negative and fraction rules
//   2000: <%%count-f< $(cardinal,one{40}other{41})$;
//
// The text between the substitutions is a phrase of prompt numbers (plain
// text in kPlain). The substitutions are ICU's: <<, <%set<, >>, >%set>,
// >>>, =%set=, and in -x, x.x, 0.x their integral, absolute and
// fractional meanings; $(cardinal,...)$ and $(ordinal,...)$ choose their
// words by the language's plural categories (tRulePlurals). A rule applies
// to the numbers from its base value up to the next rule's; its divisor is
// the largest power of its radix (10 unless given) not above the base, one
// power less for each ">" after the base. Decimal-format substitutions
// (=#,##0=) give digits, not words: they say nothing.
//
// Everything is bounded: rules per table, text per rule, the nesting of
// rule sets (kMaxRuleDepth) and the work of one call (the composition's
// tExpansionBounds, or kMaxRuleSteps without them). Malformed lines are
// skipped with a message; no input makes formatting fail other than by
// saying less.
//
// A parsed tNumberRules is only read: any thread, several at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scnPlural.h"
#include "scnTypes.h"

namespace kestrova {

class tExpansionBounds;

// How deep rule sets may call one another in one number (ICU stops at 64
// too), how many rules one table may hold after [...] is expanded, how long
// one rule's line may be, and how many rules one call may apply when no
// composition bounds it.
inline constexpr int kMaxRuleDepth = 64;
inline constexpr std::size_t kMaxNumberRules = 65536;
inline constexpr std::size_t kMaxRuleLineLength = 4096;
inline constexpr std::size_t kMaxRuleSteps = 100000;

// What the text between substitutions is.
enum class tRuleLiteral {
  kPhrase,  // prompt numbers, rendered with the table's offset; parts joined by commas
  kPlain,   // text as written, joined as it is (the author tools, ICU's own rules)
};

// A line that could not be read: its index among the lines given, the byte
// column (from 1) and why.
struct tRuleError {
  std::size_t line = 0;
  std::size_t column = 1;
  std::string message;
};

// A language's cardinal and ordinal plural categories, for the words of
// $(cardinal,...)$ and $(ordinal,...)$. A table states them as
//   Cardinal.one=i = 1 and v = 0
//   Ordinal.few=n % 10 = 3 and n % 100 != 13
// (CLDR's conditions, read by tPluralCondition). Without any Cardinal.
// line, the language's Plural.1 and Plural.4 (tPluralRule) give "one" and
// "few".
class tRulePlurals {
 public:
  static tRulePlurals FromTable(const tNameValueList* numbersAmount);
  // A category given by its condition text (the author tools).
  void Set(bool ordinal, tPluralCategory category, std::string_view condition);
  tPluralCategory Select(bool ordinal, std::int64_t count) const;

 private:
  tPluralCondition conditions_[2][kOther];
  bool declared_[2] = {false, false};
  tPluralRule fallback_;
  bool hasFallback_ = false;
};

// How a number with a fraction is said where the rules cannot say it
// exactly (tNumberRules::Format).
enum class tFractions { kRound, kExact };

// A number to speak: sign, whole part and the decimal digits of its
// fraction (none for a whole number).
struct tRuleNumber {
  bool negative = false;
  std::int64_t whole = 0;
  std::string fraction;  // decimal digits, without trailing zeros
  // Reads "-12", "3.25", "0.5"; false for anything else.
  static bool Read(std::string_view text, tRuleNumber& number);
};

// The parts of a rule's text (what follows "<base>:") as the rules read
// them: literal text, substitution tokens ("<<", ">%set>", "=#,##0=" ...; at
// most two, as ICU reads them, later ones are text), plural parts
// ("$(cardinal,...)$", the whole of it), and, when `brackets` is set, the
// first "[" and the first "]" after it. kBroken: a substitution or plural
// part without its end; the rest of the text is in it.
struct tRulePart {
  enum Kind { kText, kSubstitution, kPlural, kOpen, kClose, kBroken } kind = kText;
  std::string_view text;
  std::size_t offset = 0;  // in the rule's text
};
std::vector<tRulePart> SplitRuleText(std::string_view body, bool brackets);

// What the rules have said, kept so that a number is a few reads and
// copies: the words of each number below kRuleMemoNumbers by rule set, and
// for a rule that says a count of its divisor (1000: << thousand[ >>]) the
// words before and after its one number-wide part (the rest, ">>") by
// count below kRuleMemoNumbers: "four hundred fifty-six thousand" of 456 789
// is one copy, then the words of 789.
//
// Why a kept text is what the rules would say anywhere: a set's words for a
// number depend on the set, the number, the rules and their plural
// categories only (a plural word and a "<<" of a rule choose by the count,
// never by the caller; ">>>" and "=%set=" are the part that is spoken each
// time, not kept). So the memo belongs to one tNumberRules and one
// tRulePlurals, and every Format that is given it must pass both. What a
// caller's bounds would have cut is not served from it: each text keeps the
// work it cost (the units it charged, the rules it applied, how deep it
// went), and where the caller's budget, step limit, nesting or size limit
// would not take all of it, the words are composed as without the memo, so
// that they fail where they would have failed. A witness is never answered
// from it.
//
// The kept texts lie end to end in one buffer of at most kRuleMemoBytes,
// indexed by blocks of kRuleMemoNumbers entries, at most kRuleMemoBlocks of
// them, each made once when first needed; what does not fit is composed
// each time. The caller owns it (the engine keeps one per category). One
// thread at a time.
inline constexpr std::int64_t kRuleMemoNumbers = 1000;
inline constexpr std::size_t kRuleMemoBytes = 256 * 1024;
inline constexpr std::size_t kRuleMemoBlocks = 32;
class tRuleMemo {
 public:
  tRuleMemo();
  ~tRuleMemo();
  tRuleMemo(const tRuleMemo&) = delete;
  tRuleMemo& operator=(const tRuleMemo&) = delete;

  // The kept words of `n` (below kRuleMemoNumbers) in set `set`; false
  // when they are not kept.
  bool Find(std::size_t set, std::int64_t n, std::string_view& words) const;
  // How many texts are kept.
  std::size_t Kept() const { return kept_; }

  static constexpr std::uint32_t kUnknown = UINT32_MAX;
  struct tEntry {
    std::uint32_t at = kUnknown;  // into the text buffer; kUnknown: not kept
    std::uint32_t size = 0;
    std::uint32_t charge = 0;  // what its words charged a composition's bounds
    std::uint32_t steps = 0;   // the rules applied to say it
    std::uint32_t depth = 0;   // the nesting it took below where it was said
  };

 private:
  friend class tNumberRules;
  // Index of the blocks: the small numbers of each set, then the words
  // before and after the rest of each rule that counts its divisor.
  void Prepare(std::size_t sets, std::size_t rules);
  bool PreparedFor(std::size_t sets, std::size_t rules) const {
    return sets == sets_ && rules == rules_ && !blockOf_.empty();
  }
  // The entry of `n` in `slot`; null when no block is left for the slot.
  tEntry* EntryOf(std::size_t slot, std::int64_t n) {
    if (slot >= blockOf_.size() || n < 0 || n >= kRuleMemoNumbers) return nullptr;
    tEntry* const block = blockOf_[slot];
    return block != nullptr ? block + n : NewBlock(slot, n);
  }
  tEntry* NewBlock(std::size_t slot, std::int64_t n);
  const char* TextAt(const tEntry& entry) const { return text_.data() + entry.at; }
  // Each text follows a comma in the buffer: with the comma that joins it
  // to words before it, it is one copy.
  std::string_view Text(const tEntry& entry, bool comma) const {
    return std::string_view(text_).substr(entry.at - (comma ? 1 : 0), entry.size + (comma ? 1 : 0));
  }
  void Keep(tEntry& entry, std::string_view words, const tEntry& cost);

  std::size_t sets_ = 0;
  std::size_t rules_ = 0;
  std::vector<tEntry*> blockOf_;  // by slot, into blocks_; null: none yet
  std::vector<std::unique_ptr<tEntry[]>> blocks_;
  std::string text_;
  std::size_t kept_ = 0;
};

// True for a line that the rules read: a rule set's header ("%name:") or a
// rule ("<base>: ...", "-x: ..."; the text before the first ":" has no "=").
// Other lines of a table with rules are its keys.
bool IsNumberRuleLine(std::string_view line);
// The keys of a table with rules: "Rules" and "Rules.<form>" (the set of a
// form) in any Numbers table, "Cardinal.<category>" and
// "Ordinal.<category>" (the plural categories) in Numbers(Amount).
bool IsNumberRulesKey(std::string_view key, bool numbersAmount);

// Told which rule says which words: the rule set's name (with its "%" or
// "%%"), the rule's descriptor as written before its colon ("1000", "-x",
// "100000/100") and the literal words it appended (prompt identifiers in
// kPhrase). The author tools trace and review rules with it.
class tRuleWitness {
 public:
  virtual ~tRuleWitness() = default;
  virtual void OnRuleWords(std::string_view set, std::string_view rule, std::string_view words) = 0;
};

class tNumberRules {
 public:
  tNumberRules();
  ~tNumberRules();
  tNumberRules(tNumberRules&&) noexcept;
  tNumberRules& operator=(tNumberRules&&) noexcept;

  // True when one of the lines starts a rule set ("%name:"): the lines of
  // such a table are rules.
  static bool StatesRules(const std::vector<std::string>& lines);
  // Reads the rule lines among `lines` (other lines, such as name=value
  // keys without a rule descriptor before the "=", are passed over): a
  // rule-set header, then the set's rules in ascending order of base.
  // Literal text is rendered as prompt identifiers with `offset` in
  // kPhrase. Lines that cannot be read are skipped and reported to
  // `errors` when given.
  void Parse(const std::vector<std::string>& lines, tRuleLiteral literal, std::int32_t offset,
             std::vector<tRuleError>* errors = nullptr);
  // The same from one text with a rule set or rule on each line (ICU's
  // getRules() form: every rule ends with ";").
  void ParseText(std::string_view text, tRuleLiteral literal, std::int32_t offset,
                 std::vector<tRuleError>* errors = nullptr);

  bool Empty() const;
  std::size_t RuleSetCount() const;
  const std::string& RuleSetName(std::size_t set) const;  // with its "%" or "%%"
  bool IsPublic(std::size_t set) const;
  // The set of a name given with or without its leading "%" (public sets
  // only when the name has none); -1 when there is none.
  int FindRuleSet(std::string_view name) const;
  // The first public set; -1 when there is none.
  int DefaultRuleSet() const;
  // Tells `witness` every literal word of every rule (for the plural
  // words, each category's), set by set in the order written.
  void ForEachWords(tRuleWitness& witness) const;
  // Whether a set has a negative (-x) or a fraction (x.x) rule.
  bool HasNegativeRule(std::size_t set) const;
  bool HasFractionRule(std::size_t set) const;

  // Appends the words of `number` spoken by set `set` to `out` (a comma
  // list of prompt identifiers in kPhrase, text in kPlain). False, with
  // nothing appended, when the set cannot speak it: no rule applies, the
  // rules nest too deep, or the work ran out (`bounds`, when given, is
  // charged as a composition is; without it kMaxRuleSteps rules apply at
  // most). A `witness` is told the rule behind each literal word (the memo
  // is not used then).
  // A number with a fraction: kRound says what ICU says, which is the
  // number rounded where the rules have no fraction rule for it, and its
  // floor without its sign where a negative number meets a fraction rule
  // without a negative one; kExact says nothing in both cases.
  bool Format(std::size_t set, const tRuleNumber& number, const tRulePlurals& plurals, std::string& out,
              tExpansionBounds* bounds = nullptr, tRuleMemo* memo = nullptr, tRuleWitness* witness = nullptr,
              tFractions fractions = tFractions::kRound) const;
  bool Format(std::size_t set, std::int64_t number, const tRulePlurals& plurals, std::string& out,
              tExpansionBounds* bounds = nullptr, tRuleMemo* memo = nullptr, tRuleWitness* witness = nullptr) const;

 private:
  struct tImpl;
  std::unique_ptr<tImpl> impl_;
};

}  // namespace kestrova

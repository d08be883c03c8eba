// Internal to the scenario engine (scnEngine.h): the tables built from the
// loaded store, and everything the engine learns about them while it
// composes, kept so that it is worked out once: the tables themselves
// (built when first looked for), the tokens of their phrases, their values
// rendered as prompt identifiers, the words that the value macros read, the
// plural rule of a Numbers(Amount) table. What is built from a section is
// built once per load and shared by every language that reads that section
// (tSharedTables), so that languages which name the same sections cost no
// more than one; a language keeps only which table each of its base names
// reads (tLanguageTables). What is learnt lives as long as the load's
// tables and goes with them; none of it changes an answer.
//
// The memos hand out pointers and views into what they hold, and these are
// the rules that keep them valid (each is asserted where it applies, in the
// debug and sanitizer builds):
//   - A memo learns once (tMemo, and tMemoList for memos by index): a value
//     once known is never replaced, so a view into it stays valid.
//   - A table's lines never change once it is built (its tNameValueList is
//     const): views into them (keySpec, NUMBER's forms, kept tokens, macro
//     texts) stay valid while the language's tables live.
//   - Lists of memos (tMemoList: by line in tTableMemo, NUMBER's kept words)
//     are sized once and never resized: views into their strings stay valid.
//   - Vectors of memos that others point into (a table's unit words) are
//     reserved to their cap and never grow past it.
//   - Kept phrases live in a node-based map (std::unordered_map), whose
//     elements stay where they are when others are added.
//   - Objects handed out by pointer from a growing list (tables by name,
//     NUMBER's categories) are held by unique_ptr.
//   - Each memo is whole or absent: when memory runs out while one is made
//     or learnt (the failure reaches the request's caller), what was there
//     before stays, so that the next request finds nothing half-made.
//
// Worker thread only, like the engine.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scnNameIndex.h"
#include "scnNumberRules.h"
#include "scnPlural.h"
#include "scnStore.h"
#include "scnTuning.h"
#include "scnTypes.h"

namespace kestrova {

// A value worked out once and then recalled: unknown until it is learnt,
// then the same for the memo's whole life, so that views into it stay
// valid.
template <typename T>
class tMemo {
 public:
  bool Known() const { return known_; }
  const T& Value() const {
    assert(known_);
    return value_;
  }
  const T& Learn(T value) {
    assert(!known_ && "a memo learns once");
    value_ = std::move(value);
    known_ = true;
    return value_;
  }

 private:
  T value_{};
  bool known_ = false;
};

// Memos of one kind by index, sized once. Whether each is known is kept
// apart from the values, in a dense array of bytes: NUMBER asks it for
// every group it speaks, and a flag beside each value would spread those
// questions over the values' cache lines.
template <typename T>
class tMemoList {
 public:
  // Makes `count` unknown memos; once only, so that views into the values
  // stay valid. Whole or not at all: when memory runs out the list stays
  // unsized (Count() 0), never sized with its flags missing.
  void Allocate(std::size_t count) {
    assert(values_.empty() && "a memo list is sized once");
    std::vector<T> values(count);
    std::vector<unsigned char> known(count, 0);
    values_.swap(values);
    known_.swap(known);
  }
  std::size_t Count() const { return values_.size(); }
  bool Known(std::size_t index) const { return known_[index] != 0; }
  const T& Value(std::size_t index) const {
    assert(Known(index));
    return values_[index];
  }
  const T& Learn(std::size_t index, T value) {
    assert(!Known(index) && "a memo learns once");
    values_[index] = std::move(value);
    known_[index] = 1;
    return values_[index];
  }

 private:
  std::vector<T> values_;
  std::vector<unsigned char> known_;
};

// ------------------------------------------------------------------ kept tokens

struct tKeptPhrase;
struct tSectionTable;

// A token of a phrase text from the tables, as the scanner read it once,
// with what is learnt about it when it is first expanded. Its views lie in
// the tables' lines.
struct tKeptToken : tToken {
  std::int32_t number = -1;  // tkNumber: its value (-1: not a number)
  // A call's arguments, or a macro reference's text, as kept tokens (null:
  // read each time).
  mutable tMemo<const tKeptPhrase*> nested;
  // A macro reference's (non-empty) text in the Macro table it was first
  // read from. Phrases are shared by the languages that read their table,
  // and these may have Macro tables of their own: the text (and `nested`)
  // serves only a language whose Macro table is `table`.
  struct tMacroText {
    const tSectionTable* table = nullptr;
    std::string_view text;
  };
  mutable tMemo<tMacroText> macro;
  // What expanding the token works out the same way every time, learnt the
  // first time (see ExpandCall and ExpandNumber):
  //   - a call's macro: its place in the engine's list of macros, or
  //     kNoMacro for a name that is no macro (the call then gives nothing);
  //   - a prompt number's identifier ("$" and 4 to 8 upper-case hex digits)
  //     for the offset it was first expanded with; a text expanded with
  //     another offset (a macro said by phrases of tables with different
  //     bases) renders its identifier each time.
  static constexpr std::int8_t kNoMacro = -1;
  mutable tMemo<std::int8_t> handler;
  struct tPromptText {
    std::int32_t offset = 0;
    std::uint8_t length = 0;
    char text[9] = {};
  };
  mutable tMemo<tPromptText> prompt;
};

struct tKeptPhrase {
  std::size_t length = 0;  // of the text read
  std::vector<tKeptToken> tokens;
};

// The kept tokens of the phrase texts of a load's tables, by where each
// text starts in the tables' lines.
class tKeptPhrases {
 public:
  // The kept tokens of a text that lies in the tables' own lines, read when
  // first asked for; nullptr when it is not kept (empty, longer than
  // kMaxKeptPhraseLength, another text that starts at the same place, or
  // the cap of tokens reached): such a text is read each time.
  const tKeptPhrase* Of(std::string_view phrase);
  // Raises the cap of tokens kept (never lowers it).
  void AllowTokens(std::size_t cap) {
    if (cap > cap_) cap_ = cap;
  }

 private:
  // Node-based: a kept phrase stays where it is while others are added
  // (expansion holds pointers to phrases and their tokens while it adds).
  std::unordered_map<const char*, tKeptPhrase> phrases_;
  std::size_t tokens_ = 0;
  std::size_t cap_ = kMaxKeptPhraseTokens;
};

// ------------------------------------------------------------------ what the value macros read

// Where a unit's word is said: after its count (the usual "five hours"),
// before it (Arabic "dular wahid", the word then the count), or alone in
// place of the count (the Arabic and Hebrew dual). A word's "<key>.count"
// line says which: "after" puts the count after the word, "none" says no
// count.
enum class tCountPlace : unsigned char { kCountFirst, kCountAfter, kNoCount };

// A unit's word for a count: its rendered text and where the count goes.
struct tUnitWord {
  std::string_view word;
  tCountPlace place = tCountPlace::kCountFirst;
  bool found = true;  // a category's word: false when the table has none
};

// The words of one unit ("Hour", "USD.mod") of a units table.
struct tUnitWords {
  std::string name;                                // unit + suffix
  tMemo<std::string_view> form;                    // the "<unit>.s" value
  tMemo<tUnitWord> words[3];                       // by plural form "1", "4", "*"
  tMemo<tUnitWord> categories[kPluralCategories];  // by category, for a language that names them
};

// What CURRENCY, DATE and DURATION have read from one table.
struct tUnitMemos {
  tUnitMemos() { units.reserve(kKeptUnits); }
  // The words of unit + suffix, added when first asked for; nullptr when
  // kKeptUnits units are kept already.
  tUnitWords* WordsOf(std::string_view unit, std::string_view suffix);

  // Reserved to kKeptUnits and never grown past it: the words are handed
  // out by pointer.
  std::vector<tUnitWords> units;
  tMemo<std::string_view> months[13];  // rendered "Month.<n>", by month 1 to 12
};

// One counted group of NUMBER (billions, millions, thousands, hundreds,
// tens) in a category's table.
struct tNumberGroup {
  std::string_view prefix;  // the group's keys: "<prefix>.<plural form>", "<prefix>.+", "<prefix>.one"
  std::string_view form;    // the group's ".s" value; empty: not counted
  bool plainForm = false;   // the form reads back as one item of a comma list
  // The rendered words of the group's keys: by plural form "1", "4" and
  // "*", then "+", then "one".
  tMemo<std::string_view> words[5];
};

// The slots of a group's words after the three plural forms.
inline constexpr std::size_t kGroupMoreSlot = 3;
inline constexpr std::size_t kGroupOneSlot = 4;

// The words of 1 to 999 kept by NUMBER for one category and form, by kept
// index: n for 1 to 999, 1000 + n for a unit 1 to 19 that groups precede.
inline constexpr std::size_t kKeptNumberWords = 1020;

// The words of whole groups of NUMBER (billions, millions, thousands) with
// their counts, as they are said in any number: "forty,seven,thousand" is
// one read and one copy instead of a composition of the count and the group
// word. By index (group, count 1 to 999, whether more of the number
// follows); the texts lie end to end in one buffer, so that the index is a
// few dense pages however many texts are known.
struct tGroupTexts {
  static constexpr std::uint32_t kUnknown = UINT32_MAX;
  struct tSpan {
    std::uint32_t at = kUnknown;  // into `text`; kUnknown: not learnt
    std::uint32_t size = 0;
  };
  static constexpr std::size_t kGroups = 3;  // b, m, t
  static constexpr std::size_t kCounts = 1000;
  static constexpr std::size_t Index(std::size_t group, std::int32_t count, bool more) {
    return (group * kCounts + static_cast<std::size_t>(count)) * 2 + (more ? 1 : 0);
  }
  std::vector<tSpan> spans;  // kGroups * kCounts * 2 of them, sized once
  std::string text;          // at most kKeptGroupTextBytes
};

// The words of 1 to 999 kept for one form (by kept index, see
// kKeptNumberWords): end to end in one buffer beside an index of 8 KB,
// sized once, instead of a string each (32 KB before the words, and an
// allocation for each longer one).
class tKeptNumberWords {
 public:
  // Sizes the index; whole or not at all (Count() 0 when memory ran out).
  void Allocate(std::size_t count) {
    assert(spans_.empty() && "sized once");
    spans_.resize(count);
  }
  std::size_t Count() const { return spans_.size(); }
  bool Known(std::size_t index) const { return spans_[index].at != kUnknown; }
  std::string_view Value(std::size_t index) const {
    assert(Known(index));
    const tSpan& span = spans_[index];
    return std::string_view(text_.data() + span.at, span.size);
  }
  // False when the words do not fit the index's offsets (then not kept).
  bool Learn(std::size_t index, std::string_view words) {
    assert(!Known(index) && "a memo learns once");
    if (text_.size() + words.size() >= kUnknown) return false;
    const auto at = static_cast<std::uint32_t>(text_.size());
    text_ += words;
    spans_[index] = {at, static_cast<std::uint32_t>(words.size())};
    return true;
  }

 private:
  static constexpr std::uint32_t kUnknown = UINT32_MAX;
  struct tSpan {
    std::uint32_t at = kUnknown;  // into text_
    std::uint32_t size = 0;
  };
  std::vector<tSpan> spans_;
  std::string text_;
};

// NUMBER's tables of one category with what it has learnt about them.
struct tNumberTables {
  struct tKept {
    std::string form;
    tKeptNumberWords words;  // kKeptNumberWords of them
  };

  std::string category;  // upper-cased
  // Both shared by the languages that read them: so are these tables.
  const tSectionTable* s = nullptr;  // Numbers(<category>)
  const tSectionTable* a = nullptr;  // Numbers(Amount)
  bool plainCategory = false;        // reads back as one item, and upper-casing is stable
  tNumberGroup b, m, t, h, d;
  // m.max of 1000 or more: counts of millions go past 999 (mil millones).
  bool millionsUnbounded = false;
  // LargestSpokenNumber of `s`: a larger count says nothing.
  std::int32_t largest = 0;
  std::vector<tKept> kept;  // up to kKeptNumberForms forms
  // The words of whole groups, made when a number of thousands is first
  // said (null: not yet, or the load's memos are spent).
  std::unique_ptr<tGroupTexts> groupTexts;
  // The category's rules when its table states rule sets: they speak every
  // number instead of the keys above, with the language's plural
  // categories.
  std::unique_ptr<const tNumberRules> rules;
  std::unique_ptr<const tRulePlurals> rulePlurals;
  // What the rules have said (null: the load's memos were spent).
  std::unique_ptr<tRuleMemo> ruleMemo;
  // The rule set of each form asked for (up to kKeptNumberForms forms):
  // found from the table's "Rules" keys, which a load does not change.
  mutable std::vector<std::pair<std::string, int>> ruleSets;
};

// ------------------------------------------------------------------ tables

// What is learnt about one table.
struct tTableMemo {
  // By line: its kept phrase tokens, and its value rendered as prompt
  // identifiers with the table's own offset (the handlers always render a
  // table's values with that offset). Sized once, to the line count.
  tMemoList<const tKeptPhrase*> lineTokens;
  tMemoList<std::string> rendered;
  // What the unit macros read from it; made when first needed.
  std::unique_ptr<tUnitMemos> units;
  // A Numbers(Amount) table's plural rule.
  tMemo<tPluralRule> plural;
};

// One table as composition reads it: a section of the store, read under one
// base name by every language whose suffix leads there.
struct tSectionTable {
  std::string name;         // upper-cased base name
  std::size_t section = 0;  // its index in the store's sections
  std::unique_ptr<const tNameValueList> table;
  std::int32_t offset = 0;   // the table's "Base"
  std::string_view keySpec;  // the trimmed "Key" line's value, into `table`
  mutable tTableMemo memo;

  // The line's value rendered with the table's offset, learnt when first
  // asked for; `line` is an index of the table's lines.
  std::string_view Rendered(std::size_t line) const;
  // The plural rule that the table states (as a Numbers(Amount) table).
  const tPluralRule& PluralRule() const;
};

// The tables that the engine itself looks for by a fixed name.
enum tFixedTable : std::size_t { kMacroTable, kCurrencyTable, kTimeUnitsTable, kNumbersAmountTable, kFixedTables };

// What one load builds from its store, shared by all its languages: the
// table of each section (by the base name it is read under), the kept
// tokens of the tables' phrases and NUMBER's tables. A table is built when
// a language first looks for it: a scenario of many sections costs nothing
// for the sections no request uses. The store never changes once loaded,
// so each is built once per load, however many languages read it.
class tSharedTables {
 public:
  explicit tSharedTables(std::shared_ptr<const SectionStore> store);
  tSharedTables(const tSharedTables&) = delete;
  tSharedTables& operator=(const tSharedTables&) = delete;

  const std::shared_ptr<const SectionStore>& Store() const { return store_; }
  // The table of section `section` of the store read under `baseName`.
  const tSectionTable* TableOf(std::size_t section, std::string_view baseName);
  tKeptPhrases& Phrases() { return phrases_; }
  // NUMBER's tables of an upper-cased category over its two tables, or
  // nullptr when none is made yet.
  tNumberTables* NumbersOf(std::string_view category, const tSectionTable* s, const tSectionTable* a) const;
  tNumberTables* AddNumbers(std::unique_ptr<tNumberTables> tables);
  // Whether NUMBER may keep the words of one more form
  // (kKeptNumberFormsPerLoad), and that it kept one.
  bool NumberFormsLeft(std::size_t forms = 1) const { return numberForms_ + forms <= kKeptNumberFormsPerLoad; }
  void NoteNumberForm(std::size_t forms = 1) { numberForms_ += forms; }
  // A language of the load has its tables: the tokens of up to
  // kKeptPhraseLanguages languages' worth of phrases are kept.
  void NoteLanguage();

 private:
  std::shared_ptr<const SectionStore> store_;
  // By section index; a section read under several base names (a name
  // whose suffix is one language's and whose stem ends in another's) has a
  // table for each, at most one per "." in its name.
  std::unordered_map<std::size_t, std::vector<std::unique_ptr<tSectionTable>>> bySection_;
  tKeptPhrases phrases_;
  std::vector<std::unique_ptr<tNumberTables>> numbers_;
  std::size_t numberForms_ = 0;
  std::size_t languages_ = 0;
};

// The tables of one language (or of none): which table each of its base
// names reads, found when first looked for and then kept with the language
// (up to kKeptTableNames names), so that selecting a language costs nothing
// at all; the tables themselves are the load's (tSharedTables).
class tLanguageTables {
 public:
  // The language `number` (-1: none) named `name` in "Languages".
  tLanguageTables(std::shared_ptr<tSharedTables> shared, std::int32_t number, std::string_view name);
  tLanguageTables(const tLanguageTables&) = delete;
  tLanguageTables& operator=(const tLanguageTables&) = delete;

  // The table of a base name, or nullptr.
  const tSectionTable* Find(std::string_view baseName);
  // How many base names Find keeps (at most kKeptTableNames).
  std::size_t KeptNames() const { return byName_.size(); }
  const tSectionTable* Fixed(tFixedTable which) {
    const tMemo<const tSectionTable*>& fixed = fixed_[which];
    return fixed.Known() ? fixed.Value() : LearnFixed(which);
  }
  // Find for the section of a request's identifiers: a request composes all
  // of them from one section, which is looked up once.
  const tSectionTable* FindEvents(std::string_view section);
  tKeptPhrases& Phrases() { return shared_->Phrases(); }
  tSharedTables& Shared() { return *shared_; }
  // NUMBER's categories met so far in this language whose tables exist.
  std::vector<tNumberTables*>& Numbers() { return numbers_; }
  // How this language names its sections.
  const tLanguageSections& Sections() const { return sections_; }
  // The language's plural rule once the engine has found it (null before).
  const tPluralRule* Rule() const { return rule_; }
  void SetRule(const tPluralRule* rule) { rule_ = rule; }

 private:
  const tSectionTable* LearnFixed(tFixedTable which);

  std::shared_ptr<tSharedTables> shared_;
  // How this language's sections are named.
  tLanguageSections sections_;

  // The tables found so far, by upper-cased base name.
  std::unordered_map<std::string, const tSectionTable*, tNameHash, tNameEqual> byName_;
  tMemo<const tSectionTable*> fixed_[kFixedTables];  // null: there is none
  // FindEvents' last section and its table (none for the empty name).
  std::string lastEvents_;
  const tSectionTable* lastEventsTable_ = nullptr;
  std::vector<tNumberTables*> numbers_;
  const tPluralRule* rule_ = nullptr;
};

}  // namespace kestrova

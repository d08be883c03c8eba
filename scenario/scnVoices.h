// The scenario engine: tAutoVoiceHolder loads a scenario file, selects a
// language, builds that language's tables and composes the message of an
// identifier by expanding its phrase with parameters, scenario macros and
// macro calls. The fourteen macro handlers are its operations too.
//
// The engine has no locks: one thread (the plug-in's worker) creates, loads,
// selects and composes. It reports through results and error-code places;
// only LoadScenario raises (tScnError) when an existing file cannot be read.
//
// The handlers live in three files: scnVoices.cpp (engine, composition,
// dispatch), scnValueMacros.cpp (NUMBER, CURRENCY, DATE, DURATION, PHONE)
// and scnConditionMacros.cpp (ASIS, IF, EMPTY, NOT, OR, AND, INRANGE,
// NEGATIVE, IFELSE).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scnConst.h"
#include "scnMemo.h"
#include "scnPlural.h"
#include "scnTrace.h"
#include "scnTypes.h"
#include "scnUtil.h"

namespace kestrova {

// ",ELSE": divides the branches of IFELSE.
extern const char ElseMarker[];
inline constexpr std::size_t kElseMarkerLength = 5;

// The key prefix built from a table's Key line: its literal parts
// and the trimmed values of its %parameters, joined by "."; empty parts are
// skipped. A key that would be longer than `maxLength` is given as empty
// (no key), without being built.
std::string ResolveKey(std::string_view keySpec, const tNameValueList& parameters,
                       std::size_t maxLength = static_cast<std::size_t>(-1));

// What cut the compositions of a request short (tAutoVoiceHolder::Cut).
struct tCompositionCut {
  bool request = false;     // the request's budget ran out: the rest is empty
  bool ident = false;       // one identifier's message reached kMaxComposedSize
  std::int32_t identNumber = 0;  // the first such identifier
  bool stopped = false;     // the stop flag was set: composition ended at once
};

// The value tables whose keys the value macros define.
enum class tValueTable { kNumbers, kNumbersAmount, kCurrency, kTimeUnits };
// True when a value macro may read the key (names ignore case) from such a
// table: kNumbers is a category's table, kNumbersAmount the language's
// Numbers(Amount), which also holds the plural rule and PHONE's characters.
bool IsValueTableKey(tValueTable table, std::string_view key);

class tAutoVoiceHolder {
 public:
  tAutoVoiceHolder();
  ~tAutoVoiceHolder();
  tAutoVoiceHolder(const tAutoVoiceHolder&) = delete;
  tAutoVoiceHolder& operator=(const tAutoVoiceHolder&) = delete;

  // ---------------------------------------------------------- file and languages
  // Loads directory + file name (".snr" added when the name has no
  // extension; an empty directory means the host executable's directory) and
  // builds the tables of the current language. 0 when ready, 1 when there is
  // no such file, 3 when building failed. Raises tScnError when the file
  // exists but cannot be read.
  std::int32_t LoadScenario(const std::string& directory, const std::string& fileName,
                            std::int32_t* errorCode = nullptr);
  // Selects a language number (-1: no language) and rebuilds the tables.
  // 0 when ready; 1 for a number that "Languages" does not list and for -1
  // (whose language-free tables are built all the same); 3 on a build error.
  std::int32_t SelectLanguage(std::int32_t number, std::int32_t* errorCode = nullptr);
  bool IsLanguage(std::int32_t number) const;
  std::int32_t BuildSectionTables(std::int32_t* errorCode = nullptr);
  void FreeSectionTables();
  // The table of a base name in the selected language, or nullptr. When
  // found and `offset` is given, stores the table's "Base" there. The table
  // stays valid until the tables are rebuilt.
  const tNameValueList* FindSection(std::string_view baseName, std::int32_t* offset = nullptr) const;

  // ---------------------------------------------------------- composition
  std::string ComposeIdent(std::string_view section, const tNameValueList& parameters,
                           std::int32_t ident);
  // As ComposeIdent; `stop` is true when the section or the identifier's
  // phrase line does not exist (a blank phrase counts as none).
  std::string ComposeRangeIdent(std::string_view section, const tNameValueList& parameters,
                                std::int32_t ident, bool& stop);
  // The same two, appending the message to `out` (what they return is
  // what they append), so that a request's messages share one buffer.
  void ComposeIdentInto(std::string_view section, const tNameValueList& parameters, std::int32_t ident,
                        std::string& out);
  void ComposeRangeIdentInto(std::string_view section, const tNameValueList& parameters, std::int32_t ident,
                             bool& stop, std::string& out);
  std::string ExpandPhrase(std::int32_t offset, std::string_view phrase,
                           const tNameValueList& parameters);
  // Calls the handler of a macro name (ignoring case) with arguments that
  // are already expanded; empty for an unknown name.
  std::string CallMacro(std::string_view name, std::string_view arguments);
  // True when a handler has this macro name (ignoring case).
  static bool IsMacroName(std::string_view name);

  // Bounds the compositions from now on (until the next call) as one
  // request: they share a budget of `work` units, and once `*stop` is set
  // (when given) every composition ends at once. A unit is a byte that
  // composition reads or writes: each piece costs its length plus one, each
  // text read afresh (a phrase, a call's arguments, a macro, a key) its
  // length, checked before anything is copied. Cut() tells what cut them.
  // Without a call the budget is unbounded (each composition still stops at
  // kMaxComposedSize).
  void SetRequestBounds(std::size_t work, const std::atomic<bool>* stop = nullptr);
  const tCompositionCut& Cut() const { return cut_; }
  // The plural form ("1", "4" or "*") that a count takes in the selected
  // language: its Numbers(Amount) table's rule (Plural.1, Plural.4), or
  // GetPluralForm's when it states none.
  const char* PluralForm(std::int32_t count) const;
  // The selected language's rule (an undeclared one without tables).
  const tPluralRule& PluralRule() const;

  // Tells `observer` about every composition from now on; nullptr (the
  // default) stops it. The engine does not own the observer, and what it
  // composes is the same with and without one.
  void SetObserver(tComposeObserver* observer) { observer_ = observer; }

  // ---------------------------------------------------------- macro handlers
  // Each takes the expanded argument text and gives the result text.
  std::string MacroCurrency(std::string_view args);
  std::string MacroDate(std::string_view args);
  std::string MacroDuration(std::string_view args);
  std::string MacroNumber(std::string_view args);
  std::string MacroPhone(std::string_view args);
  std::string MacroAsIs(std::string_view args);
  std::string MacroIf(std::string_view args);
  std::string MacroEmpty(std::string_view args);
  std::string MacroNot(std::string_view args);
  std::string MacroOr(std::string_view args);
  std::string MacroAnd(std::string_view args);
  std::string MacroInRange(std::string_view args);
  std::string MacroNegative(std::string_view args);
  std::string MacroIfElse(std::string_view args);
  // The value handlers writing into a buffer that the caller reuses (it is
  // emptied first); MacroNumber and the others return what these leave.
  void NumberInto(std::string_view args, std::string& result);
  void CurrencyInto(std::string_view args, std::string& result);
  void DateInto(std::string_view args, std::string& result);
  void DurationInto(std::string_view args, std::string& result);
  void PhoneInto(std::string_view args, std::string& result);
  // CallMacro into `result` (emptied first).
  void CallMacroInto(std::string_view name, std::string_view arguments, std::string& result);

  // ---------------------------------------------------------- state
  const std::string& ScnDirectory() const { return scnDirectory_; }
  const std::string& ScnFileName() const { return scnFileName_; }
  const tNameValueList& Languages() const { return languages_; }
  std::int32_t LanguageNumber() const { return languageNumber_; }
  bool HasStore() const { return store_ != nullptr; }
  const SectionStore* Store() const { return store_.get(); }

 private:
  struct UnitMemos;
  struct KeptPhrase;
  struct SectionTable {
    std::string name;  // upper-cased base name
    std::unique_ptr<tNameValueList> table;
    std::int32_t offset = 0;  // the table's "Base"
    std::string_view keySpec;  // the trimmed "Key" line's value, into `table`
    // Each line's kept phrase tokens, found on first use.
    mutable std::vector<tMemo<const KeptPhrase*>> lineTokens;
    // Each line's value rendered as prompt identifiers with the table's own
    // offset, made when first asked for (the handlers always render a
    // table's values with that table's offset).
    mutable std::vector<tMemo<std::string>> rendered;
    // What the unit handlers have read from this table (scnValueMacros.cpp).
    mutable std::shared_ptr<UnitMemos> units;
  };
  // NUMBER's tables of one category with what it has learnt about them
  // (scnValueMacros.cpp).
  struct NumberTables;
  // One counted group of NUMBER (millions, thousands, hundreds, tens).
  struct NumberGroup;
  // The tables of one language (or of none) as built from the loaded store.
  // The store never changes once loaded, so each language's set is built
  // once and kept until the next load.
  // Tables that the engine itself looks for by a fixed name, found once per
  // build instead of once per use.
  enum FixedTable : std::size_t { kMacroTable, kCurrencyTable, kTimeUnitsTable, kNumbersAmountTable, kFixedTables };
  // A phrase text from the tables read into tokens once.
  struct KeptToken {
    TokenKind kind = TokenKind::tkEnd;
    std::int32_t number = -1;  // tkNumber: its value (-1: not a number)
    std::string_view text;
    std::string_view args;
    // Learnt on first use: the kept tokens of a call's arguments, and a
    // macro reference's text and its kept tokens (null: read each time).
    mutable tMemo<const KeptPhrase*> nested;
    mutable tMemo<std::string_view> macro;
  };
  struct KeptPhrase {
    std::size_t length = 0;  // of the text read
    std::vector<KeptToken> tokens;
  };
  // A table is built when it is first looked for, from the sections that
  // name it in this language, and then kept with the language: a scenario
  // of many sections costs nothing for the sections no request uses, and
  // selecting a language costs nothing at all.
  struct LanguageTables {
    // The language's plural rule, from its Numbers(Amount) table, read when
    // first asked for (PluralRule).
    tMemo<tPluralRule> plural;
    // Phrase texts met so far, by where they start in the tables' lines.
    std::unordered_map<const char*, KeptPhrase> phrases;
    std::size_t keptTokens = 0;
    // How this language's sections are named: without a language, the bare
    // base name; else the base name with numSuffix (".1") or nameSuffix
    // (".ENGLISH"). nameForm is false when a name with nameSuffix also ends
    // in numSuffix and so belongs to another base name.
    std::shared_ptr<const SectionStore> store;
    bool noLanguage = true;
    std::string numSuffix;
    std::string nameSuffix;
    bool nameForm = true;
    // Tables built so far, by upper-cased base name.
    std::unordered_map<std::string, std::unique_ptr<SectionTable>, tNameHash, tNameEqual> byName;
    // Each fixed table once looked for (null: there is none).
    tMemo<const SectionTable*> fixed[kFixedTables];
    // NUMBER's categories met so far whose tables exist.
    std::vector<std::shared_ptr<NumberTables>> numbers;
  };

  std::string Expand(std::int32_t offset, std::string_view phrase, const tNameValueList& parameters);
  // Appends the expansion of `phrase` to `out` (what Expand gives). `kept`:
  // the text lies in the tables' own lines (a phrase line, a macro, or a
  // part of one), so its tokens may be read once and kept.
  void ExpandInto(std::int32_t offset, std::string_view phrase, const tNameValueList& parameters,
                  std::string& out, bool kept = false, const KeptPhrase* tokens = nullptr);
  // The kept tokens of a text from the tables, or nullptr when it is not
  // kept (too long, or the cap is reached).
  const KeptPhrase* KeptTokens(std::string_view phrase);
  const SectionTable* FindTable(std::string_view baseName) const;
  const SectionTable* Fixed(FixedTable which) const {
    if (tables_ == nullptr) return nullptr;
    if (!tables_->fixed[which].Known()) FindFixed(which);
    return tables_->fixed[which].Value();
  }
  void FindFixed(FixedTable which) const;
  // The units table of DATE and DURATION: "TimeUnits" or "TimeUnits(variant)".
  const SectionTable* FindTimeUnits(std::string_view variant) const;

  // The value of `key` in the table rendered with the table's offset; empty
  // when there is no such line.
  std::string_view RenderedValue(const SectionTable& table, std::string_view key);
  // The words of a unit ("Hour", "USD.mod") in a units table, read once and
  // used while no observer watches (it must see every key read); nullptr
  // when too many units have been met in this table.
  struct UnitWords;
  // What a handler that writes into a buffer leaves there, as a new string.
  std::string Returned(void (tAutoVoiceHolder::*into)(std::string_view, std::string&), std::string_view args);
  // The memos of a units table; nullptr while an observer watches.
  UnitMemos* MemosOf(const SectionTable& table);
  UnitWords* UnitWordsOf(const SectionTable& table, std::string_view unit, std::string_view suffix);
  // The unit's word for `count` (its "<unit>.<plural form>" line, rendered),
  // after telling the observer the plural form.
  std::string_view UnitWord(const SectionTable& table, UnitWords* words, std::string_view unit,
                            std::string_view suffix, std::int32_t count);
  // The unit's "<unit>.s" value.
  std::string_view UnitForm(const SectionTable& table, UnitWords* words, std::string_view unit,
                            std::string_view suffix);
  // NUMBER's tables for an upper-cased category, or nullptr when
  // "Numbers(<category>)" or "Numbers(Amount)" is missing.
  NumberTables* NumberTablesOf(std::string_view category);
  // Appends NUMBER's words for n in `form` to `out` ("," between pieces).
  void SpeakNumber(NumberTables& tables, std::int32_t n, std::string_view form, std::string& out);
  // 1 to 999; `preceded`: groups were spoken before it.
  void SpeakSmallNumber(NumberTables& tables, std::int32_t n, std::string_view form, bool preceded,
                        std::string& out);
  void SpeakGroup(NumberTables& tables, NumberGroup& group, std::int32_t count, bool more, std::string& out);
  // The rendered word of a group's key "<prefix>.<key>" in `slot` of its
  // kept words; an optional key that is absent gives an empty word unread.
  std::string_view GroupWord(const SectionTable& s, NumberGroup& group, std::size_t slot, const char* key,
                             bool optional);
  // The words of 1 to 999 as SpeakSmallNumber composes them when they are
  // not kept.
  void ComposeSmallNumber(NumberTables& tables, std::int32_t n, std::string_view form, bool preceded,
                          std::string& words);
  // Appends what MacroNumber gives for the argument text category,count,form.
  void AppendNumber(std::string& out, std::string_view category, std::int64_t count, std::string_view form);

  std::string numberKey_;  // scratch for NUMBER's keys
  std::string unitKey_;    // scratch for the unit keys of CURRENCY, DATE and DURATION
  std::string composeKey_;  // scratch for an identifier's key
  std::string partScratch_;  // scratch for a part of CURRENCY or DURATION
  // unit + suffix + form in unitKey_; valid until the next call.
  std::string_view UnitKey(std::string_view unit, std::string_view suffix, std::string_view form = {});

  std::string scnDirectory_;
  std::string scnFileName_;
  tNameValueList languages_;
  bool languagesFromStore_ = false;  // languages_ holds the store's list
  std::shared_ptr<LanguageTables> tables_;  // null: no tables
  // Counts every change of tables_, so that what was found in them is
  // known to be stale.
  std::uint64_t tablesGeneration_ = 1;
  std::string lastSection_;
  const SectionTable* lastSectionTable_ = nullptr;
  std::uint64_t lastSectionGeneration_ = 0;
  std::unordered_map<std::int32_t, std::shared_ptr<LanguageTables>> tablesByLanguage_;
  std::int32_t languageNumber_ = -1;
  // Shared with the language tables built from it, which read their lines
  // from it when first looked for: a load that fails leaves the tables in
  // use as they were.
  std::shared_ptr<const SectionStore> store_;

  // Expansion bounds of the composition in progress (see scnConst.h).
  tComposeObserver* observer_ = nullptr;

  // The expanded arguments of the call in hand at each depth, kept between
  // compositions so that the usual short ones cost no allocation.
  std::vector<std::string> callArgs_;
  // The same for the results of the calls.
  std::vector<std::string> callResults_;
  int depth_ = 0;
  std::size_t budget_ = 0;  // units used by the composition in progress
  std::size_t limit_ = kMaxComposedSize;  // its bound
  bool exhausted_ = false;  // the bound was reached (or the stop flag set)
  // Adds `units` to the composition's use; false (and exhausted) when that
  // passes its bound.
  bool Charge(std::size_t units);
  // True when `units` more stay within the bound; else exhausted. Nothing
  // is added: the caller copies, then charges.
  bool Fits(std::size_t units);
  bool Stopping() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

  // The request's bounds (SetRequestBounds).
  std::size_t requestLeft_ = static_cast<std::size_t>(-1);
  const std::atomic<bool>* stop_ = nullptr;
  tCompositionCut cut_;

  // True when the memos of what the value macros read (NUMBER's words, the
  // unit and month words) may stand in for the reads: an observer must see
  // every key read, so while one watches they are neither used nor filled.
  bool MemosServe() const { return observer_ == nullptr; }
};

}  // namespace kestrova

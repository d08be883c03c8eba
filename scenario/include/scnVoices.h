// The scenario engine: tAutoVoiceHolder loads a scenario file, selects a
// language, builds that language's tables and composes the message of an
// identifier by expanding its phrase with parameters, scenario macros and
// macro calls; CallMacro reaches the fourteen macro handlers by name.
//
// The engine has no locks: one thread (the plug-in's worker) creates, loads,
// selects and composes. It reports through results and error-code places
// (LoadScenario through its tLoadResult); it raises only when memory runs
// out.
// Composition never fails on bad scenario content: what is missing or
// malformed gives empty text or empty items.
//
// This header, with the others of scenario/include/, is the engine's
// contract; its workings (scenario/scnEngine.h) only the engine's target
// sees.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scnBounds.h"
#include "scnConst.h"
#include "scnPlural.h"
#include "scnStore.h"
#include "scnTrace.h"
#include "scnTypes.h"

namespace kestrova {

class tEngine;

// ",ELSE": divides the branches of IFELSE.
inline constexpr std::string_view ElseMarker = ",ELSE";

// The key prefix built from a table's Key line: its literal parts
// and the trimmed values of its %parameters, joined by "."; empty parts are
// skipped. A key that would be longer than `maxLength` is given as empty
// (no key), without being built.
std::string ResolveKey(std::string_view keySpec, const tNameValueList& parameters,
                       std::size_t maxLength = static_cast<std::size_t>(-1));

// The value tables whose keys the value macros define.
enum class tValueTable { kNumbers, kNumbersAmount, kCurrency, kTimeUnits };
// True when a value macro may read the key (names ignore case) from such a
// table: kNumbers is a category's table, kNumbersAmount the language's
// Numbers(Amount), which also holds the plural rule and PHONE's characters.
bool IsValueTableKey(tValueTable table, std::string_view key);

// The category whose Numbers table a number macro reads, from the category
// item of its call: the item upper-cased, AMOUNT when it is empty.
std::string NumberCategoryOf(std::string_view item);
// The table of a category as NumberCategoryOf gives it: "Numbers(<category>)".
std::string NumbersTableName(std::string_view category);
// The units table of DATE and DURATION for a variant item: "TimeUnits", or
// "TimeUnits(<variant>)" when the item is not empty.
std::string TimeUnitsTableName(std::string_view variant);

// The largest number NUMBER speaks with a category's Numbers table: every
// 32-bit count when the table counts billions (a b.s line) or millions past
// 999 (an m.max of 1000 or more), else kLargestOfNineDigits; a larger
// number says nothing.
inline constexpr std::int32_t kLargestOfNineDigits = 999999999;
std::int32_t LargestSpokenNumber(const tNameValueList& numbers);

// The largest counts the value macros go with: any 32-bit whole amount,
// a fraction of two digits, the hours of the longest 32-bit duration.
inline constexpr std::int32_t kLargestWhole = 2147483647;
inline constexpr std::int32_t kLargestFraction = 99;
inline constexpr std::int32_t kLargestHours = 2147483647 / 3600;

// What a value macro call reads, for the author tools: the handlers do not
// consult it (they choose their keys themselves), and a test binds the two
// by watching the handlers read only such keys, for such counts.
enum class tValueKeyKind {
  // Any key of a Numbers table: the words of numbers.
  kNumberWords,
  // The counts low..high spoken as numbers of `category` in `form`
  // (table: the category's Numbers table).
  kCounts,
  // prefix + each count low..high (Month.1 .. Month.12).
  kNumbered,
  // A unit word: prefix + stem + "s" holds the form in which the counts
  // low..high are spoken as numbers of `category`, and prefix + stem + the
  // plural form of each count ("1", "4", "*") is the word said after it.
  kUnit,
  // The one key prefix + stem, said for a zero amount.
  kZero,
  // The one key prefix + stem, said as it is (DATE's AM and PM).
  kKey,
};
struct tValueKeyFamily {
  tValueKeyKind kind;
  std::string table;   // the table's name as FindSection takes it
  std::string prefix;  // where the keys begin ("USD." of USD.mod.1, "Hour.", "empty")
  std::string stem;    // what follows the prefix ("mod." of USD.mod.1)
  std::int32_t low = 0;
  std::int32_t high = 0;
  std::string category;  // kNumberWords, kCounts, kUnit: the numbers' category
  std::string form;      // kCounts: the form item
  // The words are said when the table has them, and nothing is missing
  // without them (kUnit: the words after the counts; kKey: the key).
  bool optional = false;
};
struct tValueTableNeed {
  std::string name;      // as FindSection takes it
  std::string category;  // a Numbers table's: the category of the call
};
struct tValueCallNeeds {
  // The tables the call reads, in the order the author tools name them.
  std::vector<tValueTableNeed> tables;
  // The table without which the call says nothing (empty: none but its
  // families' tables).
  std::string gate;
  // DATE: its format item, upper-cased, whose letters chose the families
  // (each letter's families come once, in the order D, M, H, N, S, R, I,
  // P).
  std::string format;
  std::vector<tValueKeyFamily> families;
};
// The needs of a call of a value macro (upper-case name) on its expanded
// argument text; nothing for any other name. Its families may overlap (a
// DATE reads its category's numbers for days and hours).
tValueCallNeeds ValueCallNeeds(std::string_view name, std::string_view expandedArgs);

// The file name that LoadScenario reads for a given name: ".snr" added
// when the name has no extension (no "." after its last "\\", "/" or ":").
// The programs read their scenario files by the same rule.
std::string ScenarioFileNameOf(std::string_view fileName);

class tAutoVoiceHolder {
 public:
  tAutoVoiceHolder();
  ~tAutoVoiceHolder();
  tAutoVoiceHolder(const tAutoVoiceHolder&) = delete;
  tAutoVoiceHolder& operator=(const tAutoVoiceHolder&) = delete;

  // ---------------------------------------------------------- file and languages
  // Loads directory + file name (".snr" added when the name has no
  // extension; an empty directory means the host executable's directory) and
  // builds the tables of the current language. kUnreadable, with the
  // reason, when the file exists but cannot be read, or when `stop` is set
  // while it is parsed (see SectionStore::Parse); the tables in use then
  // stay as they were.
  tLoadResult LoadScenario(const std::string& directory, const std::string& fileName,
                           const std::atomic<bool>* stop = nullptr);
  // Selects a language number (-1: no language) and rebuilds the tables.
  // 0 when ready; 1 for a number that "Languages" does not list and for -1
  // (whose language-free tables are built all the same); 3 on a build error.
  std::int32_t SelectLanguage(std::int32_t number, std::int32_t* errorCode = nullptr);
  bool IsLanguage(std::int32_t number) const;
  // Builds ahead a slice of what the first request in a language of the
  // load would build: the tables of the language's sections, its fixed
  // tables, its plural rule and NUMBER's tables of each category it names;
  // one language after another in the order of "Languages" (the languages
  // whose tables are kept, kKeptLanguages), each in slices of a bounded
  // work (kWarmSectionsPerSlice, kWarmLinesPerSlice). True while more
  // remain; false at once without a store or while an observer watches.
  // The selected language stays selected, and no answer changes: a request
  // finds ready what it would have built. A load starts it all again.
  bool BuildNextColdSlice();
  // How many languages of the load are built ahead so far.
  std::size_t WarmLanguages() const;
  // The table of a base name in the selected language, or nullptr. When
  // found and `offset` is given, stores the table's "Base" there. The table
  // stays valid until the next load.
  const tNameValueList* FindSection(std::string_view baseName, std::int32_t* offset = nullptr) const;

  // ---------------------------------------------------------- composition
  // The message of an identifier: its phrase line in the section's table of
  // the selected language, expanded. `stop` is true when the section or the
  // identifier's phrase line does not exist (a blank phrase counts as none).
  std::string ComposeRangeIdent(std::string_view section, const tNameValueList& parameters, std::int32_t ident,
                                bool& stop);
  // The same, appending the message to `out` (what ComposeRangeIdent
  // returns is what it appends), so that a request's messages share one
  // buffer.
  void AppendRangeIdentMessage(std::string_view section, const tNameValueList& parameters, std::int32_t ident,
                               bool& stop, std::string& out);
  // A phrase expanded with the offset and the parameters, as an expansion
  // of its own (its own bounds).
  std::string ExpandPhrase(std::int32_t offset, std::string_view phrase, const tNameValueList& parameters);
  // Calls the handler of a macro name (ignoring case) with arguments that
  // are already expanded; empty for an unknown name.
  std::string CallMacro(std::string_view name, std::string_view arguments);
  // True when a handler has this macro name (ignoring case).
  static bool IsMacroName(std::string_view name);
  // True for a value macro (NUMBER, CURRENCY, DATE, DURATION, PHONE): it
  // speaks a value with the language's tables, and a number written in its
  // arguments is a value, not a prompt.
  static bool IsValueMacroName(std::string_view name);
  // True for a macro whose result is made of its own arguments (IF, IFELSE,
  // ASIS): numbers written in them are spoken as prompts. The other
  // conditions give no prompts of their arguments.
  static bool PassesPromptsName(std::string_view name);

  // Bounds the compositions from now on (until the next call) as one
  // request: they share a budget of `work` units (scnBounds.h), and once
  // `*stop` is set (when given) every composition ends at once. Cut() tells
  // what cut them. Without a call the budget is unbounded (each composition
  // still stops at kMaxComposedSize).
  void SetRequestBounds(std::size_t work, const std::atomic<bool>* stop = nullptr);
  const tCompositionCut& Cut() const;
  // The selected language's rule (an undeclared one without tables).
  const tPluralRule& PluralRule() const;
  // Lines for the host's log that the engine gathered since the last call:
  // a plural rule too long to be read (once per table and load), tables
  // that could not be built and why.
  std::vector<std::string> TakeNotices();

  // Tells `observer` about every composition from now on; nullptr (the
  // default) stops it. The engine does not own the observer, and what it
  // composes is the same with and without one.
  void SetObserver(tComposeObserver* observer);

  // ---------------------------------------------------------- state
  const tNameValueList& Languages() const;
  bool HasStore() const { return Store() != nullptr; }
  const SectionStore* Store() const;

 private:
  // The test-only target's holder (scnEngineTesting.h) reaches the
  // workings that the contract leaves out; the product has no such door.
  friend class tTestVoiceHolder;
  std::unique_ptr<tEngine> engine_;
};

}  // namespace kestrova

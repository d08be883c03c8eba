// Internal to the scenario engine: tEngine, the private implementation
// behind tAutoVoiceHolder (scnVoices.h), which only forwards to it. It holds
// the loaded store, the tables of each language met so far with what was
// learnt about them (scnTables.h), the bounds of the composition in hand
// (scnBounds.h) and the buffers that compositions reuse.
//
// Every operation writes its result into a buffer that the caller passes:
// that is the one implementation of it; tAutoVoiceHolder's operations that
// return a string are adaptors. A handler empties its `out` first, and its
// arguments never lie in `out`.
//
// The engine is split over four files: scnEngine.cpp (loading, languages,
// composition, dispatch), scnValueMacros.cpp (NUMBER, CURRENCY, DATE,
// DURATION, PHONE), scnConditionMacros.cpp (ASIS, IF, EMPTY, NOT, OR, AND,
// INRANGE, NEGATIVE, IFELSE) and scnTables.cpp. Worker thread only.
#pragma once

#include <atomic>
#include <exception>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scnBounds.h"
#include "scnPlural.h"
#include "scnStore.h"
#include "scnTables.h"
#include "scnTrace.h"
#include "scnTypes.h"

namespace kestrova {

class tEngine {
 public:
  tEngine();
  ~tEngine();
  tEngine(const tEngine&) = delete;
  tEngine& operator=(const tEngine&) = delete;

  // ---------------------------------------------------------- file and languages
  // As tAutoVoiceHolder's operations of the same names.
  tLoadResult LoadScenario(const std::string& directory, const std::string& fileName,
                           const std::atomic<bool>* stop = nullptr);
  std::int32_t SelectLanguage(std::int32_t number, std::int32_t* errorCode);
  bool IsLanguage(std::int32_t number) const;
  std::int32_t BuildSectionTables(std::int32_t* errorCode);
  void FreeSectionTables();
  // The table of a base name in the selected language, or nullptr.
  const tSectionTable* FindTable(std::string_view baseName) const;

  // Builds a slice of what the first request in a language of the load
  // would otherwise build (see tAutoVoiceHolder::BuildNextColdSlice).
  bool BuildNextColdSlice();
  std::size_t WarmLanguages() const { return warmDone_; }

  const std::string& ScnDirectory() const { return scnDirectory_; }
  const std::string& ScnFileName() const { return scnFileName_; }
  const tNameValueList& Languages() const { return languages_; }
  std::int32_t LanguageNumber() const { return languageNumber_; }
  const SectionStore* Store() const { return store_.get(); }

  // ---------------------------------------------------------- composition
  // Whether the section has a phrase line for an identifier (a blank phrase
  // counts as none): ComposeRangeIdent's stop flag is kMissing.
  enum class tIdentLine { kFound, kMissing };
  // Appends the message of `ident` to `out`.
  tIdentLine AppendMessage(std::string_view section, const tNameValueList& parameters, std::int32_t ident,
                           std::string& out);
  // Appends the expansion of a phrase to `out`, as an expansion of its own.
  void AppendPhraseExpansion(std::int32_t offset, std::string_view phrase, const tNameValueList& parameters,
                             std::string& out);
  // The result of the macro's handler in place of what `out` held (empty
  // for an unknown name); as tAutoVoiceHolder::CallMacro, IsMacroName,
  // IsValueMacroName and PassesPromptsName.
  void CallMacroInto(std::string_view name, std::string_view arguments, std::string& out);
  static bool IsMacroName(std::string_view name);
  static bool IsValueMacroName(std::string_view name);
  static bool PassesPromptsName(std::string_view name);

  void SetRequestBounds(std::size_t work, const std::atomic<bool>* stop) { bounds_.StartRequest(work, stop); }
  const tCompositionCut& Cut() const { return bounds_.Cut(); }
  const char* PluralForm(std::int32_t count) const;
  // The selected language's rule; asked for every plural form spoken.
  const tPluralRule& PluralRule() const {
    const tPluralRule* known = tables_ != nullptr ? tables_->Rule() : nullptr;
    return known != nullptr ? *known : LearnPluralRule();
  }
  // As tAutoVoiceHolder::TakeNotices.
  std::vector<std::string> TakeNotices();
  void SetObserver(tComposeObserver* observer) {
    observer_ = observer;
    bounds_.SetObserver(observer);
  }

  // ---------------------------------------------------------- macro handlers
  // Each takes the expanded argument text and writes its result to `out`.
  void CurrencyInto(std::string_view args, std::string& out);
  void DateInto(std::string_view args, std::string& out);
  void DurationInto(std::string_view args, std::string& out);
  void NumberInto(std::string_view args, std::string& out);
  void PhoneInto(std::string_view args, std::string& out);
  void AsIsInto(std::string_view args, std::string& out);
  void IfInto(std::string_view args, std::string& out);
  void EmptyInto(std::string_view args, std::string& out);
  void NotInto(std::string_view args, std::string& out);
  void OrInto(std::string_view args, std::string& out);
  void AndInto(std::string_view args, std::string& out);
  void InRangeInto(std::string_view args, std::string& out);
  void NegativeInto(std::string_view args, std::string& out);
  void IfElseInto(std::string_view args, std::string& out);

 private:
  // ---------------------------------------------------------- composition steps
  // Where a text that is expanded comes from: from the tables' own lines (a
  // phrase line, a macro, or a part of one), whose tokens may be read once
  // and kept, or from elsewhere (the caller's phrase), read each time.
  enum class tTextSource { kTables, kCaller };
  // Appends the expansion of `phrase` to `out`, one piece per token, each
  // after its separating comma: an empty piece is an empty item, except at
  // the start, where it vanishes. `tokens`: the phrase's kept tokens when
  // the caller has them.
  void AppendExpansion(std::int32_t offset, std::string_view phrase, const tNameValueList& parameters,
                       tTextSource source, const tKeptPhrase* tokens, std::string& out);
  // What the pieces of one text share: the offset and parameters it is
  // expanded with, where it comes from, and where its output starts in `out`.
  struct tLevelText {
    std::int32_t offset;
    const tNameValueList& parameters;
    tTextSource source;
    std::size_t outStart;
  };
  // Appends one piece of the text, after its separating comma, and charges
  // it to the bounds. `number` is a prompt number's value (-1: rejected);
  // `token` is the kept token being expanded, or null for a token read
  // afresh.
  void ExpandPiece(const tLevelText& level, TokenKind kind, std::string_view text, std::string_view args,
                   std::int32_t number, const tKeptToken* token, std::string& out);
  // The piece of each token kind.
  void ExpandNumber(std::int32_t offset, std::string_view text, std::int32_t number, const tKeptToken* token,
                    std::string& out);
  // Keeps a kept prompt number's identifier for `offset`.
  static void LearnPromptText(const tKeptToken& token, std::int32_t offset, std::string_view ident);
  // A macro's place in the list of macros (tKeptToken::kNoMacro: none), and
  // the call of the macro at that place (nothing for kNoMacro): a kept call
  // finds its macro once.
  static std::int8_t MacroIndexOf(std::string_view name);
  void CallMacroAt(std::int8_t index, std::string_view arguments, std::string& out);
  void ExpandCall(std::int32_t offset, std::string_view name, std::string_view args, const tNameValueList& parameters,
                  tTextSource source, const tKeptToken* token, std::string& out);
  void ExpandParameter(std::string_view name, const tNameValueList& parameters, std::string& out);
  void ExpandMacroRef(std::int32_t offset, std::string_view name, const tNameValueList& parameters,
                      const tKeptToken* token, std::string& out);
  void ExpandWord(TokenKind kind, std::string_view text, std::string& out);
  // The kept tokens of a text from the tables, or nullptr when it is not
  // kept.
  const tKeptPhrase* KeptTokens(std::string_view phrase);

  // ---------------------------------------------------------- what the value macros read
  // True when the memos of what the value macros read (NUMBER's words, the
  // unit and month words) may stand in for the reads: an observer must see
  // every key read, so while one watches they are neither used nor filled.
  bool MemosServe() const { return observer_ == nullptr; }
  const tSectionTable* Fixed(tFixedTable which) const { return tables_ == nullptr ? nullptr : tables_->Fixed(which); }
  // The units table of DATE and DURATION: "TimeUnits" or "TimeUnits(variant)".
  const tSectionTable* FindTimeUnits(std::string_view variant) const;
  // The value of `key` in the table rendered with the table's offset; empty
  // when there is no such line. Told to the observer.
  std::string_view RenderedValue(const tSectionTable& table, std::string_view key);
  // The memos of a units table; nullptr while they do not serve.
  tUnitMemos* MemosOf(const tSectionTable& table);
  tUnitWords* UnitWordsOf(const tSectionTable& table, std::string_view unit, std::string_view suffix);
  // Whether the observer is told a word's plural form and key as it is read:
  // a word is looked at untold to learn its place before its count is said.
  enum class tTell { kYes, kNo };
  // The unit's word for `count`: its "<unit>.<category>" line when the
  // language names categories and the table has that word, else its
  // "<unit>.<plural form>" line; rendered, with its place.
  tUnitWord UnitWord(const tSectionTable& table, tUnitWords* words, std::string_view unit, std::string_view suffix,
                     std::int32_t count, tTell tell);
  // The word of the key unit + suffix + "." + name; `optional`: a key that
  // is absent or blank is not read (found is false).
  tUnitWord UnitWordOf(const tSectionTable& table, tMemo<tUnitWord>* memo, std::string_view unit,
                       std::string_view suffix, const char* name, std::int32_t count, tTell tell, bool optional);
  // How a counted unit treats an empty count or word: CURRENCY drops the
  // unit when its count says nothing but keeps an empty word's item; DATE
  // drops both; DURATION keeps both.
  enum class tEmptyCount { kDropUnit, kDropUnitAndWord, kKeepBoth };
  // The words of a counted unit in `part` (emptied first): the count in
  // `category` and the unit's ".s" form, and the unit's word for it, in the
  // order the word's place says. A word said before its count or alone is
  // never an empty item, and a count that says nothing drops it.
  void CountedInto(std::string& part, const tSectionTable& table, std::string_view unit, std::string_view suffix,
                   std::string_view category, std::int64_t count, tEmptyCount empty);
  // The unit's "<unit>.s" value.
  std::string_view UnitForm(const tSectionTable& table, tUnitWords* words, std::string_view unit,
                            std::string_view suffix);
  // DATE's word of a month ("Month.<month>" of the units table, rendered).
  std::string_view MonthWord(const tSectionTable& units, std::int32_t month);
  // unit + suffix + form in unitKey_; valid until the next call.
  std::string_view UnitKey(std::string_view unit, std::string_view suffix, std::string_view form = {});

  // The plural form of a count for the value macros: PluralForm, with the
  // evaluation of the rule's conditions charged to the composition's bounds.
  const char* CountForm(std::int32_t count) {
    const tPluralRule& rule = PluralRule();
    return rule.Kept(count) ? rule.FormOf(count) : EvaluatedCountForm(rule, count);
  }
  const char* EvaluatedCountForm(const tPluralRule& rule, std::int32_t count);
  // The category of a count, charged to the bounds like CountForm.
  tPluralCategory CountCategory(const tPluralRule& rule, std::int32_t count);
  const tPluralRule& LearnPluralRule() const;

  // ---------------------------------------------------------- NUMBER
  // Whether other words come before the words of a number below 1000.
  enum class tPreceded { kNo, kYes };
  // Whether a group is followed by more of the number (its "+" word).
  enum class tMore { kNo, kYes };
  // Whether a group key may be absent: then it is not read at all.
  enum class tKeyNeed { kRead, kIfPresent };
  // NUMBER's tables for an upper-cased category, or nullptr when
  // "Numbers(<category>)" or "Numbers(Amount)" is missing.
  tNumberTables* NumberTablesOf(std::string_view category);
  // The category's memo of whole groups, made when first asked for (null
  // once the load's memos are spent).
  tGroupTexts* GroupTextsOf(tNumberTables& tables);
  // Keeps the words of a form not kept yet when the category and the load
  // have room: its index in tables.kept, or tables.kept.size() when not.
  std::size_t AddKeptForm(tNumberTables& tables, std::string_view form);
  // Sizes the memos that NUMBER's first number of an upper-cased category
  // would size (building ahead).
  void PresizeNumberMemos(std::string_view category);
  // Appends NUMBER's words for n in `form` to `out` ("," between pieces).
  void SpeakNumber(tNumberTables& tables, std::int32_t n, std::string_view form, std::string& out);
  // SpeakNumber of a category whose table states rules.
  void SpeakByRules(const tNumberTables& tables, std::int32_t n, std::string_view form, std::string& out);
  // The rule set that speaks `form` in a category with rules; -1: none.
  // Kept per form in the tables (FindRuleSetOf finds it).
  int RuleSetOf(const tNumberTables& tables, std::string_view form);
  int FindRuleSetOf(const tNumberTables& tables, std::string_view form);
  // A number written with a decimal point, where the category says how:
  // as its rules say it exactly (tFractions::kExact), or by its "point"
  // words. Nothing otherwise.
  void SpeakDecimal(tNumberTables& tables, const tRuleNumber& number, std::string_view form, std::string& out);
  // A negative number without a word of its own: the "minus" words and its
  // size. False, with nothing said, when the table has no "minus" words.
  bool SpeakSigned(tNumberTables& tables, std::int32_t n, std::string_view form, std::string& out);
  // 1 to 999.
  void SpeakSmallNumber(tNumberTables& tables, std::int32_t n, std::string_view form, tPreceded preceded,
                        std::string& out);
  void SpeakGroup(tNumberTables& tables, tNumberGroup& group, std::int32_t count, tMore more, std::string& out);
  // SpeakGroup of billions (0), millions (1) or thousands (2), its words
  // kept whole in the category's tGroupTexts.
  void SpeakWholeGroup(tNumberTables& tables, std::size_t which, std::int32_t count, tMore more, std::string& out);
  // The rendered word of a group's key "<prefix>.<key>" in `slot` of its
  // words. The memo's answer is inlined (it is asked for every group
  // spoken); reading the key is LearnGroupWord.
  std::string_view GroupWord(const tSectionTable& s, tNumberGroup& group, std::size_t slot, const char* key,
                             tKeyNeed need);
  std::string_view LearnGroupWord(const tSectionTable& s, tNumberGroup& group, std::size_t slot, const char* key,
                                  tKeyNeed need);
  // The words of 1 to 999 as SpeakSmallNumber composes them when they are
  // not kept.
  void ComposeSmallNumber(tNumberTables& tables, std::int32_t n, std::string_view form, tPreceded preceded,
                          std::string& words);
  // Appends what NUMBER gives for the argument text category,count,form.
  void AppendNumber(std::string& out, std::string_view category, std::int64_t count, std::string_view form);

  // ---------------------------------------------------------- state
  std::string scnDirectory_;
  std::string scnFileName_;
  tNameValueList languages_;
  bool languagesFromStore_ = false;  // languages_ holds the store's list
  std::int32_t languageNumber_ = -1;
  // Shared with the language tables built from it, which read their lines
  // from it when first looked for: a load that fails leaves the tables in
  // use as they were.
  std::shared_ptr<const SectionStore> store_;
  // Each language's tables built from the loaded store, and the selected
  // one's (null: no tables).
  std::unordered_map<std::int32_t, std::shared_ptr<tLanguageTables>> tablesByLanguage_;
  std::shared_ptr<tLanguageTables> tables_;
  // What the languages of the loaded store share: the tables built from
  // its sections (null: none built yet).
  std::shared_ptr<tSharedTables> shared_;

  // How far the languages' tables are built ahead of their requests: the
  // item of "Languages" in hand, the next section of the store to look at
  // for it, and the NUMBER categories its sections name.
  struct tWarmUp {
    std::size_t language = 0;
    std::size_t section = 0;
    std::vector<std::string> categories;
  };
  // One slice of the language `number`: true once it is all built.
  bool WarmSlice(std::int32_t number);
  tWarmUp warm_;
  std::size_t warmDone_ = 0;  // languages built ahead

  tComposeObserver* observer_ = nullptr;
  tExpansionBounds bounds_;
  // The expanded arguments and the result of the call in hand at each
  // depth, kept between compositions so that the usual short ones cost no
  // allocation.
  std::vector<std::string> callArgs_;
  std::vector<std::string> callResults_;
  std::string composeKey_;   // an identifier's key
  std::string numberKey_;    // NUMBER's keys
  std::string unitKey_;      // the unit keys of CURRENCY, DATE and DURATION
  std::string partScratch_;  // a part of CURRENCY or DURATION
  // Lines for the host's log, taken by TakeNotices; at most
  // kMaxEngineNotices wait, and Note drops the rest.
  static constexpr std::size_t kMaxEngineNotices = 16;
  void Note(std::string line) const noexcept;
  void NoteBuildFailure(const std::exception_ptr& failure) const noexcept;
  mutable std::vector<std::string> notices_;
};

}  // namespace kestrova

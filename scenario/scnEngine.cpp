// The scenario engine's implementation: loading, languages, the composition
// of an identifier's message and the dispatch of macro calls. The macro
// handlers live in scnValueMacros.cpp and scnConditionMacros.cpp.
#include "scnEngine.h"

#include <cassert>
#include <charconv>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "os.h"
#include "osGuard.h"
#include "scnError.h"
#include "scnNumberText.h"
#include "scnPhraseScanner.h"
#include "scnPlural.h"
#include "scnStore.h"
#include "scnText.h"
#include "scnTuning.h"
#include "scnVoices.h"

namespace kestrova {

namespace {

// The decimal form in which section suffixes and "Languages" write a
// language number: no sign for positive numbers, no leading zeros.
std::string DecimalOf(std::int32_t number) { return std::to_string(number); }

// A name has an extension when a "." follows its last directory separator
// or drive colon; "Main." has one. "/" counts as a separator on every
// platform, since Windows accepts it too.
bool HasExtension(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::size_t separator = fileName.find_last_of("\\/:");
  return separator == std::string_view::npos || dot > separator;
}

// The directory part of the host executable's path, separator included.
std::string ExecutableDirectory() { return os::DirectoryOf(os::ExecutablePath()); }

void Report(std::int32_t* errorCode, std::int32_t code) {
  if (errorCode != nullptr) *errorCode = code;
}

}  // namespace

std::string ScenarioFileNameOf(std::string_view fileName) {
  std::string name(fileName);
  if (!HasExtension(name)) name += kDefaultScenarioExt;
  return name;
}

tEngine::tEngine() = default;
tEngine::~tEngine() = default;

// ---------------------------------------------------------------- file and languages

tLoadResult tEngine::LoadScenario(const std::string& directory, const std::string& fileName,
                                  const std::atomic<bool>* stop) {
  scnDirectory_ = Trim(directory);
  if (scnDirectory_.empty()) scnDirectory_ = ExecutableDirectory();
  if (scnDirectory_.empty() || (scnDirectory_.back() != '\\' && scnDirectory_.back() != '/')) {
    scnDirectory_ += os::PathSeparator();
  }

  scnFileName_ = ScenarioFileNameOf(Trim(fileName));

  store_.reset();
  // Tables built from the old store must not outlive it in the cache; the
  // tables in use stay until the next build.
  tablesByLanguage_.clear();
  warm_ = tWarmUp();
  warmDone_ = 0;
  languagesFromStore_ = false;
  const std::string path = scnDirectory_ + scnFileName_;
  if (os::FileExists(path)) {
    // The store's reading raises tScnError for a file that cannot be read
    // or a load that was stopped; here, before the tables in use change, it
    // becomes the result.
    try {
      store_ = std::make_shared<const SectionStore>(SectionStore::Load(path, kMaxScenarioFileSize, stop));
    } catch (const tScnError& e) {
      return {tLoadStatus::kUnreadable, e.what()};
    }
  }
  if (store_ == nullptr) {
    BuildSectionTables(nullptr);
    return {tLoadStatus::kMissing, {}};
  }
  return {BuildSectionTables(nullptr) == kScnResultOk ? tLoadStatus::kLoaded : tLoadStatus::kTablesNotBuilt, {}};
}

std::int32_t tEngine::SelectLanguage(std::int32_t number, std::int32_t* errorCode) {
  // The language in use again (the usual request): its tables are the ones
  // built for it from the loaded store, and the number was listed then.
  if (number != -1 && number == languageNumber_ && tables_ != nullptr) {
    const auto cached = tablesByLanguage_.find(number);
    if (cached != tablesByLanguage_.end() && cached->second == tables_) {
      Report(errorCode, kScnCodeOk);
      return kScnResultOk;
    }
  }
  if (number != -1 && !IsLanguage(number)) {
    Report(errorCode, kScnCodeNoLanguage);
    return kScnResultFailed;
  }
  languageNumber_ = number;
  const std::int32_t result = BuildSectionTables(errorCode);
  if (number == -1) {
    // The language-free tables stay built; the caller decides whether it
    // can work without a language.
    Report(errorCode, kScnCodeNoLanguage);
    return kScnResultFailed;
  }
  return result;
}

bool tEngine::IsLanguage(std::int32_t number) const {
  return !TrimView(languages_.ValueView(DecimalOf(number))).empty();
}

std::int32_t tEngine::BuildSectionTables(std::int32_t* errorCode) {
  FreeSectionTables();
  if (store_ == nullptr) {
    shared_.reset();
    languages_.Clear();
    languagesFromStore_ = false;
    scnFileName_.clear();
    Report(errorCode, kScnCodeNoFile);
    return kScnResultFailed;
  }

  return os::Guarded(
      [&] {
        if (!languagesFromStore_) {
          languages_.Clear();
          languages_.Assign(store_->SectionLines("Languages"));
          languagesFromStore_ = true;
        }
        // A number that "Languages" does not list has no tables at all.
        if (languageNumber_ != -1 && !IsLanguage(languageNumber_)) {
          Report(errorCode, kScnCodeOk);
          return kScnResultOk;
        }
        if (const auto cached = tablesByLanguage_.find(languageNumber_); cached != tablesByLanguage_.end()) {
          tables_ = cached->second;
          Report(errorCode, kScnCodeOk);
          return kScnResultOk;
        }
        // The tables themselves are built when first looked for.
        const std::string_view name =
            languageNumber_ == -1 ? std::string_view() : languages_.ValueView(DecimalOf(languageNumber_));
        if (shared_ == nullptr || shared_->Store() != store_) shared_ = std::make_shared<tSharedTables>(store_);
        tables_ = std::make_shared<tLanguageTables>(shared_, languageNumber_, name);
        if (tablesByLanguage_.size() < kKeptLanguages) tablesByLanguage_.emplace(languageNumber_, tables_);
        Report(errorCode, kScnCodeOk);
        return kScnResultOk;
      },
      [&](std::exception_ptr failure) noexcept {
        // Memory ran out (the one failure building can meet): the result says
        // only that building failed; the host's log says why.
        NoteBuildFailure(failure);
        Report(errorCode, kScnCodeBuildFailed);
        return kScnResultError;
      });
}

void tEngine::FreeSectionTables() { tables_.reset(); }

// ---------------------------------------------------------------- building ahead

namespace {

// The language number of an item of "Languages" ("7=German"), or -1 when
// its name is no number written as the language's sections write it.
std::int32_t ListedLanguageNumber(std::string_view item) {
  const std::string_view name = TrimView(item.substr(0, item.find('=')));
  std::int32_t number = -1;
  const auto read = std::from_chars(name.data(), name.data() + name.size(), number);
  if (read.ec != std::errc() || read.ptr != name.data() + name.size() || DecimalOf(number) != name) return -1;
  return number;
}

// The base name under which a language reads a section: its name without
// the language's number or name suffix; empty for another language's.
std::string_view BaseNameIn(std::string_view section, const tLanguageSections& naming) {
  for (const std::string& suffix : {naming.NumberSuffix(), naming.NameSuffix()}) {
    if (suffix.empty() || section.size() <= suffix.size()) continue;
    if (SameName(section.substr(section.size() - suffix.size()), suffix)) {
      return section.substr(0, section.size() - suffix.size());
    }
  }
  return {};
}

// The category of a "Numbers(<category>)" base name, or empty.
std::string_view NumbersCategoryIn(std::string_view baseName) {
  constexpr std::string_view kOpen = "Numbers(";
  if (baseName.size() <= kOpen.size() + 1 || baseName.back() != ')' ||
      !SameName(baseName.substr(0, kOpen.size()), kOpen)) {
    return {};
  }
  return baseName.substr(kOpen.size(), baseName.size() - kOpen.size() - 1);
}

}  // namespace

bool tEngine::BuildNextColdSlice() {
  // An observer must see each table read as a request reads it.
  if (store_ == nullptr || !languagesFromStore_ || observer_ != nullptr) return false;
  const tItems& items = languages_.Items();
  // The selected language is the requests': a slice builds another's tables
  // and puts the selected ones back however it ends.
  struct tRestore {
    tEngine& engine;
    std::int32_t number;
    std::shared_ptr<tLanguageTables> tables;
    ~tRestore() {
      engine.languageNumber_ = number;
      engine.tables_ = std::move(tables);
    }
  } restore{*this, languageNumber_, tables_};
  try {
    while (warm_.language < items.size()) {
      const std::int32_t number = ListedLanguageNumber(items[warm_.language]);
      // Beyond the languages whose tables are kept, a language's tables are
      // found again at each request: nothing to build ahead.
      const bool kept = tablesByLanguage_.size() < kKeptLanguages || tablesByLanguage_.contains(number);
      if (number != -1 && kept && IsLanguage(number) && !WarmSlice(number)) return true;
      ++warm_.language;
      warm_.section = 0;
      return warm_.language < items.size();
    }
  } catch (...) {
    // Memory ran out: the rest is built when first needed, as it would be
    // without building ahead.
    NoteBuildFailure(std::current_exception());
    warm_.language = items.size();
  }
  return false;
}

bool tEngine::WarmSlice(std::int32_t number) {
  languageNumber_ = number;
  if (BuildSectionTables(nullptr) != kScnResultOk || tables_ == nullptr) return true;
  const std::vector<SectionStore::Section>& sections = store_->Sections();
  std::size_t looked = 0;
  std::size_t lines = 0;
  while (warm_.section < sections.size() && tables_->KeptNames() < kKeptTableNames) {
    if (looked == kWarmSectionsPerSlice || lines >= kWarmLinesPerSlice) return false;
    ++looked;
    const std::string_view base = BaseNameIn(sections[warm_.section++].name, tables_->Sections());
    if (base.empty()) continue;
    const tSectionTable* const table = tables_->Find(base);
    if (table == nullptr) continue;
    lines += table->table->Count();
    if (const std::string_view category = NumbersCategoryIn(base); !category.empty()) {
      warm_.categories.push_back(NumberCategoryOf(category));
    }
  }
  // What the language's first request would learn besides its tables.
  for (std::size_t which = 0; which < kFixedTables; ++which) tables_->Fixed(static_cast<tFixedTable>(which));
  static_cast<void>(PluralRule());
  if (UpperCaseIsStable()) {
    for (const std::string& category : warm_.categories) {
      static_cast<void>(NumberTablesOf(category));
      PresizeNumberMemos(category);
    }
  }
  warm_.categories.clear();
  ++warmDone_;
  return true;
}

const tSectionTable* tEngine::FindTable(std::string_view baseName) const {
  return tables_ == nullptr ? nullptr : tables_->Find(baseName);
}

const tPluralRule& tEngine::LearnPluralRule() const {
  // Never destroyed: a worker left running at the end of the process may
  // still ask for it.
  static os::NeverDestroyed<const tPluralRule> kNoneHolder;
  const tPluralRule& kNone = kNoneHolder.Get();
  if (tables_ == nullptr) return kNone;
  const tSectionTable* const amount = tables_->Fixed(kNumbersAmountTable);
  if (amount == nullptr) {
    tables_->SetRule(&kNone);
    return kNone;
  }
  if (amount->memo.plural.Known()) {
    // Read already by another language of this table.
    tables_->SetRule(&amount->memo.plural.Value());
    return amount->memo.plural.Value();
  }
  // Read for the first time in this load (the table is shared, so once).
  const tPluralRule& rule = amount->PluralRule();
  tables_->SetRule(&rule);
  std::vector<std::pair<const tPluralCondition*, std::string>> conditions{{&rule.One(), kPluralOneKey},
                                                                          {&rule.Few(), kPluralFewKey}};
  for (int c = 0; c < kOther; ++c) {
    const auto category = static_cast<tPluralCategory>(c);
    conditions.emplace_back(&rule.Category(category), kCardinalKeyPrefix + std::string(PluralCategoryName(category)));
  }
  for (const auto& [condition, key] : conditions) {
    if (!condition->TooLong()) continue;
    const std::string& section = store_ != nullptr && amount->section < store_->Sections().size()
                                     ? store_->Sections()[amount->section].name
                                     : amount->name;
    Note("[" + section + "] " + key + ": the plural rule is longer than " + std::to_string(kMaxPluralRuleLength) +
         " bytes and is not read; it takes no count");
  }
  return rule;
}

void tEngine::NoteBuildFailure(const std::exception_ptr& failure) const noexcept {
  try {
    Note("the tables of language " + DecimalOf(languageNumber_) +
         " were not built: " + os::FailureText(failure, "unknown failure"));
  } catch (...) {
    // Memory ran out again: the note is lost.
  }
}

void tEngine::Note(std::string line) const noexcept {
  try {
    if (notices_.size() < kMaxEngineNotices) notices_.push_back(std::move(line));
  } catch (...) {
    // A note that cannot be kept is lost, like a log line that cannot be
    // written.
  }
}

std::vector<std::string> tEngine::TakeNotices() {
  std::vector<std::string> notices;
  notices.swap(notices_);
  return notices;
}

const char* tEngine::EvaluatedCountForm(const tPluralRule& rule, std::int32_t count) {
  // Evaluating the conditions reads the rule: inside a composition that is
  // work like any other, charged to its budget, and the stop request ends
  // it.
  if (bounds_.Depth() > 0 && (bounds_.Stopped() || !bounds_.Charge(rule.Work()))) {
    // The composition ends here; what it returns is dropped.
    return "*";
  }
  return rule.FormOf(count);
}

tPluralCategory tEngine::CountCategory(const tPluralRule& rule, std::int32_t count) {
  if (count >= 0 && count < kPluralFormsKept) return rule.CategoryOf(count);
  if (bounds_.Depth() > 0 && (bounds_.Stopped() || !bounds_.Charge(rule.CategoryWork()))) return kOther;
  return rule.CategoryOf(count);
}

const char* tEngine::PluralForm(std::int32_t count) const {
  return tables_ == nullptr ? GetPluralForm(count) : PluralRule().FormOf(count);
}

// ---------------------------------------------------------------- composition

tEngine::tIdentLine tEngine::AppendMessage(std::string_view section, const tNameValueList& parameters,
                                           std::int32_t ident, std::string& out) {
  // Whatever the composition used comes off the request's budget, and what
  // cut it is noted, however it ends.
  struct tEnd {
    tExpansionBounds& bounds;
    ~tEnd() { bounds.EndComposition(); }
  } end{bounds_};
  if (!bounds_.StartComposition(ident) || tables_ == nullptr) return tIdentLine::kMissing;

  const tSectionTable* found = tables_->FindEvents(section);
  if (found == nullptr) return tIdentLine::kMissing;
  const tNameValueList& table = *found->table;
  const std::int32_t offset = found->offset;

  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(ident));
  const std::string_view number(digits, static_cast<std::size_t>(written.ptr - digits));
  std::string_view key = number;
  if (!found->keySpec.empty()) {
    // The key is read and built afresh for each identifier: both count.
    if (!bounds_.Charge(found->keySpec.size())) return tIdentLine::kMissing;
    composeKey_ = ResolveKey(found->keySpec, parameters, bounds_.Left());
    // A key whose parts are all empty names no line at all.
    if (composeKey_.empty() || !bounds_.Charge(composeKey_.size())) return tIdentLine::kMissing;
    composeKey_.append(".").append(number);
    key = composeKey_;
  }

  const int line = table.FindName(key);
  if (line < 0) return tIdentLine::kMissing;
  const auto index = static_cast<std::size_t>(line);
  const std::string_view item = table.Items()[index];
  const std::string_view phrase = TrimView(item.substr(item.find('=') + 1));
  if (phrase.empty()) return tIdentLine::kMissing;
  if (observer_ != nullptr) observer_->OnIdentPhrase(section, key, offset, phrase);
  tMemoList<const tKeptPhrase*>& lineTokens = found->memo.lineTokens;
  if (lineTokens.Count() == 0) lineTokens.Allocate(table.Count());
  assert(lineTokens.Count() == table.Count());
  if (!lineTokens.Known(index)) lineTokens.Learn(index, KeptTokens(phrase));
  AppendExpansion(offset, phrase, parameters, tTextSource::kTables, lineTokens.Value(index), out);
  return tIdentLine::kFound;
}

void tEngine::AppendPhraseExpansion(std::int32_t offset, std::string_view phrase, const tNameValueList& parameters,
                                    std::string& out) {
  // Called from outside a composition, the call starts its own bounds.
  if (bounds_.Depth() == 0) bounds_.StartExpansion();
  AppendExpansion(offset, phrase, parameters, tTextSource::kCaller, nullptr, out);
}

const tKeptPhrase* tEngine::KeptTokens(std::string_view phrase) {
  return tables_ == nullptr ? nullptr : tables_->Phrases().Of(phrase);
}

// Nested texts append to their caller's output, so that a composition
// allocates little beyond its answer; "the result so far" of a level is
// what it has appended after its `outStart`.
//
// Every piece costs its length plus one, every nested text (a call's
// arguments, a macro's phrase) its length before it is read, and a phrase
// read afresh (not kept) the bytes read, so that pieces that produce nothing
// still use up the budget and a composition's work stays proportional to
// the budget. A piece whose text would pass the bound is not copied at all.
// Nesting deeper than kMaxExpansionDepth gives empty pieces; once the budget
// is spent (or the stop flag is set) every level returns what it has.
void tEngine::AppendExpansion(std::int32_t offset, std::string_view phrase, const tNameValueList& parameters,
                              tTextSource source, const tKeptPhrase* tokens, std::string& out) {
  if (bounds_.Exhausted() || bounds_.AtDepthLimit()) return;
  // The stop request is looked at for every text read, not every piece: the
  // budget keeps each text's pieces to a few milliseconds of work.
  if (bounds_.Stopped()) return;
  if (callResults_.empty()) {
    // Both or neither: ExpandCall indexes both by depth.
    std::vector<std::string> args(static_cast<std::size_t>(kMaxExpansionDepth) + 1);
    std::vector<std::string> results(static_cast<std::size_t>(kMaxExpansionDepth) + 1);
    callArgs_.swap(args);
    callResults_.swap(results);
  }
  const tExpansionBounds::tLevel nested(bounds_);
  const tLevelText level{offset, parameters, source, out.size()};

  if (tokens == nullptr && source == tTextSource::kTables) tokens = KeptTokens(phrase);
  if (tokens != nullptr) {
    for (const tKeptToken& token : tokens->tokens) {
      if (bounds_.Exhausted()) break;
      ExpandPiece(level, token.kind, token.text, token.args, token.number, &token, out);
    }
    return;
  }
  // Read afresh: the top level pays for what it reads (a nested text was
  // paid for whole before it was read).
  const bool payReading = bounds_.Depth() == 1;
  tTokenScanner scanner(phrase);
  while (!bounds_.Exhausted()) {
    const std::size_t before = scanner.Rest().size();
    const tToken token = scanner.Next();
    if (payReading && !bounds_.Charge(before - scanner.Rest().size())) break;
    if (token.kind == TokenKind::tkEnd) break;
    ExpandPiece(level, token.kind, token.text, token.args,
                token.kind == TokenKind::tkNumber ? IntegerOf(token.text, -1) : -1, nullptr, out);
  }
}

// An empty piece is an empty item, except at the start of the text's
// output, where it vanishes.
void tEngine::ExpandPiece(const tLevelText& level, TokenKind kind, std::string_view text, std::string_view args,
                          std::int32_t number, const tKeptToken* token, std::string& out) {
  if (out.size() > level.outStart) out += ',';
  const std::size_t start = out.size();
  switch (kind) {
    case TokenKind::tkNumber:
      ExpandNumber(level.offset, text, number, token, out);
      break;
    case TokenKind::tkCall:
      ExpandCall(level.offset, text, args, level.parameters, level.source, token, out);
      break;
    case TokenKind::tkParameter:
      ExpandParameter(text, level.parameters, out);
      break;
    case TokenKind::tkMacroRef:
      ExpandMacroRef(level.offset, text, level.parameters, token, out);
      break;
    case TokenKind::tkWord:
    case TokenKind::tkDecimal:
      ExpandWord(kind, text, out);
      break;
    case TokenKind::tkEnd:
      break;
  }
  bounds_.Charge(out.size() - start + 1);
}

// A prompt number: its prompt identifier with the offset, or nothing when
// the number is rejected.
void tEngine::ExpandNumber(std::int32_t offset, std::string_view text, std::int32_t number, const tKeptToken* token,
                           std::string& out) {
  const std::size_t start = out.size();
  if (number != -1) {
    if (token != nullptr && token->prompt.Known() && token->prompt.Value().offset == offset) {
      const tKeptToken::tPromptText& kept = token->prompt.Value();
      out.append(kept.text, kept.length);
    } else {
      AppendPromptIdent(out, static_cast<std::uint32_t>(number) + static_cast<std::uint32_t>(offset));
      if (token != nullptr && !token->prompt.Known())
        LearnPromptText(*token, offset, std::string_view(out).substr(start));
    }
  }
  if (observer_ != nullptr) observer_->OnPhrasePrompt(text, offset, std::string_view(out).substr(start));
}

void tEngine::LearnPromptText(const tKeptToken& token, std::int32_t offset, std::string_view ident) {
  tKeptToken::tPromptText kept;
  // An identifier of a 32-bit value: "$" and 4 to 8 hex digits.
  assert(ident.size() >= 5 && ident.size() <= sizeof kept.text && ident.front() == '$');
  if (ident.size() > sizeof kept.text) return;
  kept.offset = offset;
  kept.length = static_cast<std::uint8_t>(ident.size());
  ident.copy(kept.text, ident.size());
  token.prompt.Learn(kept);
}

// A macro call: its arguments expanded first, then its handler's result.
void tEngine::ExpandCall(std::int32_t offset, std::string_view name, std::string_view args,
                         const tNameValueList& parameters, tTextSource source, const tKeptToken* token,
                         std::string& out) {
  if (bounds_.DropsNested()) return;
  // The argument text is a part of the phrase, read in place: one copy of a
  // long argument text instead of one per level.
  bounds_.Charge(args.size());
  if (bounds_.Exhausted()) return;
  if (observer_ != nullptr) observer_->OnCallBegin(name);
  // Deeper levels use the buffers after this one.
  const auto depth = static_cast<std::size_t>(bounds_.Depth());
  std::string& expanded = callArgs_[depth];
  expanded.clear();
  const tKeptPhrase* nested = nullptr;
  if (token != nullptr) {
    if (!token->nested.Known()) token->nested.Learn(KeptTokens(args));
    nested = token->nested.Value();
  }
  AppendExpansion(offset, args, parameters, source, nested, expanded);
  std::string& result = callResults_[depth];
  result.clear();
  if (!bounds_.Exhausted()) {
    if (observer_ != nullptr) observer_->OnCall(name, expanded);
    if (token != nullptr) {
      if (!token->handler.Known()) token->handler.Learn(MacroIndexOf(name));
      CallMacroAt(token->handler.Value(), expanded, result);
    } else {
      CallMacroInto(name, expanded, result);
    }
  }
  // Huge texts do not stay held between compositions.
  if (expanded.capacity() > kKeptCallBufferSize) std::string().swap(expanded);
  if (observer_ != nullptr) observer_->OnCallEnd(name, result);
  if (bounds_.Fits(result.size())) out += result;
  if (result.capacity() > kKeptCallBufferSize) std::string().swap(result);
}

// A parameter: its value exactly as the request gave it.
void tEngine::ExpandParameter(std::string_view name, const tNameValueList& parameters, std::string& out) {
  // Lookups ignore case; the name is upper-cased first only where that
  // could change which names match.
  const std::string_view value =
      UpperCaseIsStable() ? parameters.ValueView(TrimView(name)) : parameters.ValueView(UpperCase(TrimView(name)));
  // Measured before it is copied: a huge parameter is not copied at all.
  if (bounds_.Fits(name.size() + value.size())) out += value;
}

// A macro reference: the macro's text, expanded. The "Base" of the Macro
// table is never used: a macro speaks with the offset of the phrase that
// refers to it.
void tEngine::ExpandMacroRef(std::int32_t offset, std::string_view name, const tNameValueList& parameters,
                             const tKeptToken* token, std::string& out) {
  if (bounds_.DropsNested()) return;
  const tSectionTable* const macros = Fixed(kMacroTable);
  // The token's memo serves the languages of the Macro table it was learnt
  // from; another language reads its own table.
  const bool remembered = token != nullptr && token->macro.Known() && token->macro.Value().table == macros;
  std::string_view macro;
  if (remembered) {
    macro = token->macro.Value().text;
  } else if (macros != nullptr) {
    macro = macros->table->ValueView(name);
  }
  if (observer_ != nullptr) observer_->OnMacroBegin(name, !macro.empty());
  if (macro.empty()) return;
  const tKeptPhrase* nested = nullptr;
  if (remembered) {
    nested = token->nested.Value();
  } else if (token != nullptr) {
    nested = KeptTokens(macro);
    if (!token->macro.Known()) {
      // The text and its tokens are learnt together or not at all.
      token->macro.Learn(tKeptToken::tMacroText{macros, macro});
      token->nested.Learn(nested);
    }
  }
  bounds_.Charge(macro.size());
  if (!bounds_.Exhausted()) AppendExpansion(offset, macro, parameters, tTextSource::kTables, nested, out);
  if (observer_ != nullptr) observer_->OnMacroEnd(name);
}

// A word or a decimal number: its text; "12." reads as "12.0".
void tEngine::ExpandWord(TokenKind kind, std::string_view text, std::string& out) {
  if (!bounds_.Fits(text.size() + 1)) return;
  out += text;
  if (kind == TokenKind::tkDecimal && text.back() == '.') out += '0';
}

// ---------------------------------------------------------------- dispatch

namespace {

using tMacroHandler = void (tEngine::*)(std::string_view, std::string&);
// What a macro is: a value macro speaks a value with the language's tables;
// a macro whose result is made of its own arguments passes the numbers
// written in them on as prompts; every other macro is a condition.
enum class tMacroKind { kValue, kPassesPrompts, kCondition };
struct tMacroEntry {
  const char* name;
  tMacroHandler handler;
  tMacroKind kind;
};

// Tested in this order; the names are all different, so the order never
// changes which handler runs.
constexpr tMacroEntry kMacros[] = {
    {"CURRENCY", &tEngine::CurrencyInto, tMacroKind::kValue},
    {"DATE", &tEngine::DateInto, tMacroKind::kValue},
    {"DURATION", &tEngine::DurationInto, tMacroKind::kValue},
    {"NUMBER", &tEngine::NumberInto, tMacroKind::kValue},
    {"PHONE", &tEngine::PhoneInto, tMacroKind::kValue},
    {"ASIS", &tEngine::AsIsInto, tMacroKind::kPassesPrompts},
    {"IF", &tEngine::IfInto, tMacroKind::kPassesPrompts},
    {"EMPTY", &tEngine::EmptyInto, tMacroKind::kCondition},
    {"NOT", &tEngine::NotInto, tMacroKind::kCondition},
    {"OR", &tEngine::OrInto, tMacroKind::kCondition},
    {"AND", &tEngine::AndInto, tMacroKind::kCondition},
    {"INRANGE", &tEngine::InRangeInto, tMacroKind::kCondition},
    {"NEGATIVE", &tEngine::NegativeInto, tMacroKind::kCondition},
    {"IFELSE", &tEngine::IfElseInto, tMacroKind::kPassesPrompts},
};

constexpr std::size_t kMacroCount = sizeof kMacros / sizeof kMacros[0];
static_assert(kMacroCount < 128, "a kept call holds its macro's place in a signed byte");

const tMacroEntry* FindMacro(std::string_view name) {
  for (const tMacroEntry& entry : kMacros) {
    if (SameName(name, entry.name)) return &entry;
  }
  return nullptr;
}

}  // namespace

std::int8_t tEngine::MacroIndexOf(std::string_view name) {
  const tMacroEntry* entry = FindMacro(name);
  return entry == nullptr ? tKeptToken::kNoMacro : static_cast<std::int8_t>(entry - kMacros);
}

void tEngine::CallMacroAt(std::int8_t index, std::string_view arguments, std::string& out) {
  out.clear();
  // A kept call's place was found in this same list.
  assert(index == tKeptToken::kNoMacro || (index >= 0 && static_cast<std::size_t>(index) < kMacroCount));
  if (index < 0 || static_cast<std::size_t>(index) >= kMacroCount) return;
  (this->*kMacros[static_cast<std::size_t>(index)].handler)(arguments, out);
}

void tEngine::CallMacroInto(std::string_view name, std::string_view arguments, std::string& out) {
  out.clear();
  if (const tMacroEntry* entry = FindMacro(name)) (this->*entry->handler)(arguments, out);
}

bool tEngine::IsMacroName(std::string_view name) { return FindMacro(name) != nullptr; }

bool tEngine::IsValueMacroName(std::string_view name) {
  const tMacroEntry* entry = FindMacro(name);
  return entry != nullptr && entry->kind == tMacroKind::kValue;
}

bool tEngine::PassesPromptsName(std::string_view name) {
  const tMacroEntry* entry = FindMacro(name);
  return entry != nullptr && entry->kind == tMacroKind::kPassesPrompts;
}

}  // namespace kestrova

// The scenario engine: loading, languages, section tables, composition of an
// identifier's message and the dispatch of macro calls. The macro handlers
// themselves live in scnValueMacros.cpp and scnConditionMacros.cpp.
#include "scnVoices.h"

#include <charconv>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "os.h"
#include "scnError.h"

namespace kestrova {

extern const char ElseMarker[] = ",ELSE";

namespace {

// The decimal form in which section suffixes and "Languages" write a
// language number: no sign for positive numbers, no leading zeros.
std::string DecimalOf(std::int32_t number) { return std::to_string(number); }

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The value of the first item named `name`, as a view into the list's own
// storage, so that long phrases are not copied once per nesting level. The
// view lives as long as the list is not changed.
std::string_view ValueView(const tNameValueList& list, std::string_view name) { return list.ValueView(name); }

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

// The base names of the fixed tables, in the order of FixedTable; matched
// as FindTable matches them.
constexpr std::string_view kFixedTableNames[] = {"Macro", "Currency", "TimeUnits", "Numbers(Amount)"};

// Expanded call arguments up to this size keep their buffer for the next call.
constexpr std::size_t kKeptCallArgsSize = 4096;

void Report(std::int32_t* errorCode, std::int32_t code) {
  if (errorCode != nullptr) *errorCode = code;
}

}  // namespace

// ---------------------------------------------------------------- ResolveKey

std::string ResolveKey(std::string_view keySpec, const tNameValueList& parameters, std::size_t maxLength) {
  std::string result;
  if (keySpec.empty()) return result;
  bool tooLong = false;
  ForEachCommaListItem(keySpec, [&](std::string_view item) {
    // A part that cannot be handled drops out of the key on its own; the
    // other parts still make a key.
    try {
      std::string_view part = item;
      if (!part.empty() && part.front() == '%') {
        part.remove_prefix(1);
        // The name is used as written: a blank in a quoted "% Name" is part
        // of the name. The value is measured before it is copied.
        if (!part.empty()) part = TrimView(parameters.ValueView(part));
      }
      if (part.empty()) return true;
      if (result.size() + 1 + part.size() > maxLength) {
        tooLong = true;
        return false;
      }
      if (!result.empty()) result += '.';
      result += part;
    } catch (const std::exception&) {
    }
    return true;
  });
  if (tooLong) result.clear();
  return result;
}

// ---------------------------------------------------------------- lifetime

tAutoVoiceHolder::tAutoVoiceHolder() = default;
tAutoVoiceHolder::~tAutoVoiceHolder() = default;

// ---------------------------------------------------------------- file and languages

std::int32_t tAutoVoiceHolder::LoadScenario(const std::string& directory,
                                            const std::string& fileName,
                                            std::int32_t* errorCode) {
  scnDirectory_ = Trim(directory);
  if (scnDirectory_.empty()) scnDirectory_ = ExecutableDirectory();
  if (scnDirectory_.empty() || (scnDirectory_.back() != '\\' && scnDirectory_.back() != '/')) {
    scnDirectory_ += os::PathSeparator();
  }

  scnFileName_ = Trim(fileName);
  if (!HasExtension(scnFileName_)) scnFileName_ += kDefaultScenarioExt;

  store_.reset();
  // Tables built from the old store must not outlive it in the cache; the
  // tables in use stay until the next build.
  tablesByLanguage_.clear();
  languagesFromStore_ = false;
  const std::string path = scnDirectory_ + scnFileName_;
  if (os::FileExists(path)) {
    // A file that exists but cannot be read raises here, before anything
    // else changes: the caller keeps the languages and tables it had.
    store_ = std::make_shared<const SectionStore>(SectionStore::Load(path));
  }
  return BuildSectionTables(errorCode);
}

std::int32_t tAutoVoiceHolder::SelectLanguage(std::int32_t number, std::int32_t* errorCode) {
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

bool tAutoVoiceHolder::IsLanguage(std::int32_t number) const {
  return !TrimView(ValueView(languages_, DecimalOf(number))).empty();
}

std::int32_t tAutoVoiceHolder::BuildSectionTables(std::int32_t* errorCode) {
  FreeSectionTables();
  if (store_ == nullptr) {
    languages_.Clear();
    languagesFromStore_ = false;
    scnFileName_.clear();
    Report(errorCode, kScnCodeNoFile);
    return kScnResultFailed;
  }

  try {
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
      ++tablesGeneration_;
      Report(errorCode, kScnCodeOk);
      return kScnResultOk;
    }

    // The tables themselves are built when first looked for (FindTable).
    auto built = std::make_shared<LanguageTables>();
    built->store = store_;
    if (languageNumber_ != -1) {
      const std::string number = DecimalOf(languageNumber_);
      built->noLanguage = false;
      built->numSuffix = "." + number;
      built->nameSuffix = "." + UpperCase(TrimView(ValueView(languages_, number)));
      // A name ending in nameSuffix that also ends in numSuffix is read by
      // its number suffix, and so names another base.
      built->nameForm = built->nameSuffix == built->numSuffix || !EndsWith(built->nameSuffix, built->numSuffix);
    }
    tables_ = built;
    ++tablesGeneration_;
    tablesByLanguage_.emplace(languageNumber_, std::move(built));
  } catch (...) {
    Report(errorCode, kScnCodeBuildFailed);
    return kScnResultError;
  }
  Report(errorCode, kScnCodeOk);
  return kScnResultOk;
}

void tAutoVoiceHolder::FreeSectionTables() {
  tables_.reset();
  ++tablesGeneration_;
}

// The table of a base name exists when a section names it in the selected
// language: without a language a section of exactly that name (and no "."
// in it); else a section of the name followed by the number suffix, or by
// the name suffix. Its lines are those of the number form when it has any,
// else those of the name form; all sections that name one base give it the
// same lines, so which of them is met first does not matter.
const tAutoVoiceHolder::SectionTable* tAutoVoiceHolder::FindTable(std::string_view baseName) const {
  if (tables_ == nullptr || tables_->store == nullptr || baseName.empty()) return nullptr;
  LanguageTables& language = *tables_;
  const SectionStore& store = *language.store;
  if (const auto it = language.byName.find(baseName); it != language.byName.end()) return it->second.get();

  const tItems* lines = nullptr;
  if (language.noLanguage) {
    if (baseName.find('.') != std::string_view::npos) return nullptr;
    lines = store.FindSectionLines(baseName);
    if (lines == nullptr) return nullptr;
  } else {
    std::string name(baseName);
    name += language.numSuffix;
    const tItems* byNumber = store.FindSectionLines(name);
    name.resize(baseName.size());
    name += language.nameSuffix;
    const tItems* byName = store.FindSectionLines(name);
    if (byNumber == nullptr && (byName == nullptr || !language.nameForm)) return nullptr;
    lines = byNumber != nullptr && !byNumber->empty() ? byNumber : byName;
  }

  auto entry = std::make_unique<SectionTable>();
  entry->name = UpperCase(baseName);
  entry->table = std::make_unique<tNameValueList>(lines == nullptr ? tItems{} : *lines);
  entry->offset = IntegerOf(ValueView(*entry->table, "Base"), 0);
  entry->keySpec = TrimView(entry->table->ValueView("Key"));
  const SectionTable* found = entry.get();
  std::string key = entry->name;
  language.byName.emplace(std::move(key), std::move(entry));
  return found;
}

void tAutoVoiceHolder::FindFixed(FixedTable which) const {
  tables_->fixed[which] = FindTable(kFixedTableNames[which]);
  tables_->fixedKnown[which] = true;
}

const tPluralRule& tAutoVoiceHolder::PluralRule() const {
  static const tPluralRule kNone;
  if (tables_ == nullptr) return kNone;
  if (!tables_->pluralKnown) {
    const SectionTable* amount = Fixed(kNumbersAmountTable);
    if (amount != nullptr) tables_->plural = tPluralRule::FromTable(amount->table.get());
    tables_->pluralKnown = true;
  }
  return tables_->plural;
}

const char* tAutoVoiceHolder::PluralForm(std::int32_t count) const {
  return tables_ == nullptr ? GetPluralForm(count) : PluralRule().FormOf(count);
}

const tNameValueList* tAutoVoiceHolder::FindSection(std::string_view baseName,
                                                    std::int32_t* offset) const {
  const SectionTable* found = FindTable(baseName);
  if (found == nullptr) return nullptr;
  if (offset != nullptr) *offset = found->offset;
  return found->table.get();
}

// ---------------------------------------------------------------- composition

std::string tAutoVoiceHolder::ComposeIdent(std::string_view section,
                                           const tNameValueList& parameters,
                                           std::int32_t ident) {
  std::string out;
  ComposeIdentInto(section, parameters, ident, out);
  return out;
}

std::string tAutoVoiceHolder::ComposeRangeIdent(std::string_view section,
                                                const tNameValueList& parameters,
                                                std::int32_t ident, bool& stop) {
  std::string out;
  ComposeRangeIdentInto(section, parameters, ident, stop, out);
  return out;
}

void tAutoVoiceHolder::ComposeIdentInto(std::string_view section, const tNameValueList& parameters,
                                        std::int32_t ident, std::string& out) {
  bool stop = true;
  ComposeRangeIdentInto(section, parameters, ident, stop, out);
}

void tAutoVoiceHolder::SetRequestBounds(std::size_t work, const std::atomic<bool>* stop) {
  requestLeft_ = work;
  stop_ = stop;
  cut_ = tCompositionCut{};
}

bool tAutoVoiceHolder::Fits(std::size_t units) {
  if (exhausted_) return false;
  if (units <= limit_ && budget_ <= limit_ - units) return true;
  exhausted_ = true;
  if (observer_ != nullptr) observer_->OnBound(tExpansionBound::kSize);
  return false;
}

bool tAutoVoiceHolder::Charge(std::size_t units) {
  const bool fits = Fits(units);
  budget_ = units > static_cast<std::size_t>(-1) - budget_ ? static_cast<std::size_t>(-1) : budget_ + units;
  return fits;
}

void tAutoVoiceHolder::ComposeRangeIdentInto(std::string_view section, const tNameValueList& parameters,
                                             std::int32_t ident, bool& stop, std::string& out) {
  stop = true;
  depth_ = 0;
  budget_ = 0;
  exhausted_ = false;
  // This composition's bound: its own, or what is left of the request's.
  const bool requestBound = requestLeft_ <= kMaxComposedSize;
  limit_ = requestBound ? requestLeft_ : kMaxComposedSize;
  // Whatever the composition used comes off the request's budget, and what
  // cut it is noted, however it ends.
  struct Account {
    tAutoVoiceHolder& engine;
    bool requestBound;
    std::int32_t ident;
    ~Account() {
      tCompositionCut& cut = engine.cut_;
      if (engine.requestLeft_ != static_cast<std::size_t>(-1)) {
        engine.requestLeft_ -= engine.budget_ < engine.requestLeft_ ? engine.budget_ : engine.requestLeft_;
      }
      if (!engine.exhausted_ || cut.stopped) return;
      if (requestBound) {
        cut.request = true;
        engine.requestLeft_ = 0;
      } else if (!cut.ident) {
        cut.ident = true;
        cut.identNumber = ident;
      }
    }
  } account{*this, requestBound, ident};
  if (Stopping()) {
    exhausted_ = true;
    cut_.stopped = true;
    return;
  }
  if (limit_ == 0) {
    exhausted_ = true;
    return;
  }

  // A request composes its identifiers from one section: it is looked up
  // once while the same tables are in use.
  if (section != lastSection_ || tablesGeneration_ != lastSectionGeneration_) {
    lastSectionTable_ = FindTable(section);
    lastSection_.assign(section);
    lastSectionGeneration_ = tablesGeneration_;
  }
  const SectionTable* found = lastSectionTable_;
  if (found == nullptr) return;
  const tNameValueList& table = *found->table;
  const std::int32_t offset = found->offset;

  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(ident));
  const std::string_view number(digits, static_cast<std::size_t>(written.ptr - digits));
  std::string_view key = number;
  if (!found->keySpec.empty()) {
    // The key is read and built afresh for each identifier: both count.
    if (!Charge(found->keySpec.size())) return;
    composeKey_ = ResolveKey(found->keySpec, parameters, limit_ - budget_);
    // A key whose parts are all empty names no line at all.
    if (composeKey_.empty() || !Charge(composeKey_.size())) return;
    composeKey_.append(".").append(number);
    key = composeKey_;
  }

  const int line = table.FindName(key);
  if (line < 0) return;
  const auto index = static_cast<std::size_t>(line);
  const std::string_view item = table.Items()[index];
  const std::string_view phrase = TrimView(item.substr(item.find('=') + 1));
  if (phrase.empty()) return;
  stop = false;
  if (observer_ != nullptr) observer_->OnIdentPhrase(section, key, offset, phrase);
  if (found->lineTokensKnown.empty()) {
    found->lineTokens.assign(table.Count(), nullptr);
    found->lineTokensKnown.assign(table.Count(), 0);
  }
  if (found->lineTokensKnown[index] == 0) {
    found->lineTokens[index] = KeptTokens(phrase);
    found->lineTokensKnown[index] = 1;
  }
  ExpandInto(offset, phrase, parameters, out, true, found->lineTokens[index]);
}

std::string tAutoVoiceHolder::ExpandPhrase(std::int32_t offset, std::string_view phrase,
                                           const tNameValueList& parameters) {
  // Called from outside a composition, the call starts its own bounds.
  if (depth_ == 0) {
    budget_ = 0;
    limit_ = kMaxComposedSize;
    exhausted_ = false;
  }
  return Expand(offset, phrase, parameters);
}

// Every piece costs its length plus one, every nested text (a call's
// arguments, a macro's phrase) its length before it is read, and a phrase
// read afresh (not kept) the bytes read, so that pieces that produce nothing
// still use up the budget and a composition's work stays proportional to
// the budget. A piece whose text would pass the bound is not copied at all.
// Nesting deeper than kMaxExpansionDepth gives empty pieces; once the budget
// is spent (or the stop flag is set) every level returns what it has.
std::string tAutoVoiceHolder::Expand(std::int32_t offset, std::string_view phrase,
                                     const tNameValueList& parameters) {
  std::string result;
  ExpandInto(offset, phrase, parameters, result);
  return result;
}

const tAutoVoiceHolder::KeptPhrase* tAutoVoiceHolder::KeptTokens(std::string_view phrase) {
  if (tables_ == nullptr || phrase.size() > kMaxKeptPhraseLength || phrase.empty()) return nullptr;
  auto& phrases = tables_->phrases;
  if (const auto found = phrases.find(phrase.data()); found != phrases.end()) {
    // Another text that starts at the same place is read each time.
    return found->second.length == phrase.size() ? &found->second : nullptr;
  }
  if (tables_->keptTokens >= kMaxKeptPhraseTokens) return nullptr;
  KeptPhrase kept;
  kept.length = phrase.size();
  std::string_view rest = phrase;
  for (;;) {
    const tTokenView token = NextTokenView(rest);
    if (token.kind == TokenKind::tkEnd) break;
    KeptToken& item = kept.tokens.emplace_back();
    item.kind = token.kind;
    item.text = token.text;
    item.args = token.args;
    if (token.kind == TokenKind::tkNumber) item.number = IntegerOf(token.text, -1);
  }
  tables_->keptTokens += kept.tokens.size() + 1;
  return &phrases.emplace(phrase.data(), std::move(kept)).first->second;
}

// Nested texts append to their caller's output, so that a composition
// allocates little beyond its answer; "the result so far" of a level is
// what it has appended after `levelStart`.
void tAutoVoiceHolder::ExpandInto(std::int32_t offset, std::string_view phrase, const tNameValueList& parameters,
                                  std::string& out, bool kept, const KeptPhrase* tokens) {
  if (exhausted_ || depth_ >= kMaxExpansionDepth) return;
  // The stop request is looked at for every text read, not every piece: the
  // budget keeps each text's pieces to a few milliseconds of work.
  if (Stopping()) {
    exhausted_ = true;
    cut_.stopped = true;
    return;
  }
  const std::size_t levelStart = out.size();
  if (callArgs_.empty()) {
    callArgs_.resize(static_cast<std::size_t>(kMaxExpansionDepth) + 1);
    callResults_.resize(static_cast<std::size_t>(kMaxExpansionDepth) + 1);
  }

  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
  } guard(depth_);

  const auto charge = [this](std::size_t size) { Charge(size); };
  const auto tooDeep = [this] {
    if (depth_ < kMaxExpansionDepth) return false;
    if (observer_ != nullptr) observer_->OnBound(tExpansionBound::kDepth);
    return true;
  };

  // Each piece is written straight into the output, after its separating
  // comma: an empty piece is an empty item, except at the start, where it
  // vanishes.
  // `token`: the kept token being expanded, or null for a token read afresh.
  const auto piece = [&](const KeptToken* token, TokenKind kind, std::string_view text, std::string_view callArgs,
                         std::int32_t number) {
    if (out.size() > levelStart) out += ',';
    const std::size_t start = out.size();
    switch (kind) {
      case TokenKind::tkNumber: {
        if (number != -1) {
          AppendPromptIdent(out, static_cast<std::uint32_t>(number) + static_cast<std::uint32_t>(offset));
        }
        if (observer_ != nullptr) {
          observer_->OnPhrasePrompt(text, offset, std::string_view(out).substr(start));
        }
        break;
      }
      case TokenKind::tkCall: {
        if (tooDeep()) break;
        // The argument text is a part of `phrase`, read in place: one copy
        // of a long argument text instead of one per level.
        charge(callArgs.size());
        if (exhausted_) break;
        if (observer_ != nullptr) observer_->OnCallBegin(text);
        // Deeper levels use the buffers after this one.
        std::string& expanded = callArgs_[static_cast<std::size_t>(depth_)];
        expanded.clear();
        const KeptPhrase* nested = nullptr;
        if (token != nullptr) {
          if (!token->nestedKnown) {
            token->nested = KeptTokens(callArgs);
            token->nestedKnown = true;
          }
          nested = token->nested;
        }
        ExpandInto(offset, callArgs, parameters, expanded, kept, nested);
        std::string& result = callResults_[static_cast<std::size_t>(depth_)];
        result.clear();
        if (!exhausted_) {
          if (observer_ != nullptr) observer_->OnCall(text, expanded);
          CallMacroInto(text, expanded, result);
        }
        // Huge texts do not stay held between compositions.
        if (expanded.capacity() > kKeptCallArgsSize) std::string().swap(expanded);
        if (observer_ != nullptr) observer_->OnCallEnd(text, result);
        if (Fits(result.size())) out += result;
        if (result.capacity() > kKeptCallArgsSize) std::string().swap(result);
        break;
      }
      case TokenKind::tkParameter: {
        // Lookups ignore case; the name is upper-cased first only where that
        // could change which names match.
        const std::string_view value = UpperCaseIsStable() ? parameters.ValueView(TrimView(text))
                                                            : parameters.ValueView(UpperCase(TrimView(text)));
        // Measured before it is copied: a huge parameter is not copied at all.
        if (Fits(text.size() + value.size())) out += value;
        break;
      }
      case TokenKind::tkMacroRef: {
        if (tooDeep()) break;
        // The "Base" of the Macro table is never used: a macro speaks with
        // the offset of the phrase that refers to it.
        std::string_view macro;
        if (token != nullptr && token->macroKnown) {
          macro = token->macro;
        } else {
          const SectionTable* macroTable = Fixed(kMacroTable);
          const tNameValueList* macros = macroTable == nullptr ? nullptr : macroTable->table.get();
          macro = macros == nullptr ? std::string_view() : ValueView(*macros, text);
        }
        if (observer_ != nullptr) observer_->OnMacroBegin(text, !macro.empty());
        if (macro.empty()) break;
        const KeptPhrase* nested = nullptr;
        if (token != nullptr) {
          if (!token->macroKnown) {
            token->macro = macro;
            token->macroKnown = true;
            token->nested = KeptTokens(macro);
            token->nestedKnown = true;
          }
          nested = token->nested;
        }
        charge(macro.size());
        if (!exhausted_) ExpandInto(offset, macro, parameters, out, true, nested);
        if (observer_ != nullptr) observer_->OnMacroEnd(text);
        break;
      }
      case TokenKind::tkWord:
      case TokenKind::tkDecimal:
        if (!Fits(text.size() + 1)) break;
        out += text;
        // "12." reads as "12.0".
        if (kind == TokenKind::tkDecimal && text.back() == '.') out += '0';
        break;
      case TokenKind::tkEnd:
        break;
    }
    charge(out.size() - start + 1);
  };

  if (tokens == nullptr && kept) tokens = KeptTokens(phrase);
  if (tokens != nullptr) {
    for (const KeptToken& token : tokens->tokens) {
      if (exhausted_) break;
      piece(&token, token.kind, token.text, token.args, token.number);
    }
    return;
  }
  // Read afresh: the top level pays for what it reads (a nested text was
  // paid for whole before it was read).
  const bool payReading = depth_ == 1;
  std::string_view rest = phrase;
  while (!exhausted_) {
    const std::size_t before = rest.size();
    const tTokenView token = NextTokenView(rest);
    if (payReading && !Charge(before - rest.size())) break;
    if (token.kind == TokenKind::tkEnd) break;
    piece(nullptr, token.kind, token.text, token.args,
          token.kind == TokenKind::tkNumber ? IntegerOf(token.text, -1) : -1);
  }
}

// ---------------------------------------------------------------- dispatch

namespace {

using MacroHandler = std::string (tAutoVoiceHolder::*)(std::string_view);
using MacroWriter = void (tAutoVoiceHolder::*)(std::string_view, std::string&);
struct MacroEntry {
  const char* name;
  MacroHandler handler;
  MacroWriter writer;  // the same handler writing into a buffer, where there is one
};

constexpr MacroEntry kMacros[] = {
    {"CURRENCY", &tAutoVoiceHolder::MacroCurrency, &tAutoVoiceHolder::CurrencyInto},
    {"DATE", &tAutoVoiceHolder::MacroDate, &tAutoVoiceHolder::DateInto},
    {"DURATION", &tAutoVoiceHolder::MacroDuration, &tAutoVoiceHolder::DurationInto},
    {"NUMBER", &tAutoVoiceHolder::MacroNumber, &tAutoVoiceHolder::NumberInto},
    {"PHONE", &tAutoVoiceHolder::MacroPhone, &tAutoVoiceHolder::PhoneInto},
    {"ASIS", &tAutoVoiceHolder::MacroAsIs, nullptr},
    {"IF", &tAutoVoiceHolder::MacroIf, nullptr},
    {"EMPTY", &tAutoVoiceHolder::MacroEmpty, nullptr},
    {"NOT", &tAutoVoiceHolder::MacroNot, nullptr},
    {"OR", &tAutoVoiceHolder::MacroOr, nullptr},
    {"AND", &tAutoVoiceHolder::MacroAnd, nullptr},
    {"INRANGE", &tAutoVoiceHolder::MacroInRange, nullptr},
    {"NEGATIVE", &tAutoVoiceHolder::MacroNegative, nullptr},
    {"IFELSE", &tAutoVoiceHolder::MacroIfElse, nullptr},
};

}  // namespace

std::string tAutoVoiceHolder::CallMacro(std::string_view name, std::string_view arguments) {
  for (const MacroEntry& entry : kMacros) {
    if (SameName(name, entry.name)) return (this->*entry.handler)(arguments);
  }
  return {};
}

void tAutoVoiceHolder::CallMacroInto(std::string_view name, std::string_view arguments, std::string& result) {
  result.clear();
  for (const MacroEntry& entry : kMacros) {
    if (!SameName(name, entry.name)) continue;
    if (entry.writer != nullptr) {
      (this->*entry.writer)(arguments, result);
    } else {
      result = (this->*entry.handler)(arguments);
    }
    return;
  }
}

bool tAutoVoiceHolder::IsMacroName(std::string_view name) {
  for (const MacroEntry& entry : kMacros) {
    if (SameName(name, entry.name)) return true;
  }
  return false;
}

}  // namespace kestrova

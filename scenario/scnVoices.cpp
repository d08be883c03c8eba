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
std::string ExecutableDirectory() {
  const std::string path = os::ExecutablePath();
  const char* separators = os::PathSeparator() == '\\' ? "\\/:" : "/";
  const std::size_t end = path.find_last_of(separators);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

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

std::string ResolveKey(std::string_view keySpec, const tNameValueList& parameters) {
  std::string result;
  if (keySpec.empty()) return result;
  for (std::string& item : SplitCommaList(keySpec)) {
    // A part that cannot be handled drops out of the key on its own; the
    // other parts still make a key.
    try {
      if (!item.empty() && item.front() == '%') {
        item.erase(0, 1);
        // The name is used as written: a blank in a quoted "% Name" is part
        // of the name.
        if (!item.empty()) item = Trim(parameters.ValueOf(item));
      }
      if (item.empty()) continue;
      if (!result.empty()) result += '.';
      result += item;
    } catch (const std::exception&) {
      continue;
    }
  }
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
    store_ = std::make_unique<SectionStore>(SectionStore::Load(path));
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

    auto built = std::make_shared<LanguageTables>();
    // A build that fails half-way leaves the tables it has made in use, but
    // not in the cache.
    tables_ = built;
    ++tablesGeneration_;
    tItems names = store_->SectionNames();
    std::string numSuffix;
    std::string nameSuffix;

    tItems bases;
    bases.reserve(names.size());
    if (languageNumber_ == -1) {
      // Language-free mode sees only bare names; any "." marks a section
      // of some language.
      for (std::string& name : names) {
        if (name.find('.') == std::string::npos) bases.push_back(std::move(name));
      }
    } else {
      const std::string number = DecimalOf(languageNumber_);
      numSuffix = "." + number;
      nameSuffix = "." + UpperCase(TrimView(ValueView(languages_, number)));
      for (const std::string& name : names) {
        std::string upper = UpperCase(name);
        // A name must be longer than its suffix: a section called ".1"
        // has no base name.
        if (upper.size() > numSuffix.size() && EndsWith(upper, numSuffix)) {
          upper.resize(upper.size() - numSuffix.size());
        } else if (upper.size() > nameSuffix.size() && EndsWith(upper, nameSuffix)) {
          upper.resize(upper.size() - nameSuffix.size());
        } else {
          continue;
        }
        bases.push_back(std::move(upper));
      }
    }

    built->tables.reserve(bases.size());
    for (const std::string& base : bases) {
      // The number form wins when it has lines; an empty Events.1 falls
      // back to Events.English.
      const tItems* lines = store_->FindSectionLines(base + numSuffix);
      if (lines == nullptr || lines->empty()) lines = store_->FindSectionLines(base + nameSuffix);
      auto table = std::make_unique<tNameValueList>(lines == nullptr ? tItems{} : *lines);
      const std::int32_t offset = IntegerOf(ValueView(*table, "Base"), 0);
      SectionTable entry;
      entry.name = UpperCase(base);
      entry.keySpec = TrimView(table->ValueView("Key"));
      entry.table = std::move(table);
      entry.offset = offset;
      built->tables.push_back(std::move(entry));
      const std::size_t index = built->tables.size() - 1;
      if (built->firstByName.try_emplace(built->tables.back().name, index).second) {
        for (std::size_t f = 0; f < kFixedTables; ++f) {
          if (SameName(built->tables.back().name, kFixedTableNames[f])) built->fixed[f] = index;
        }
      }
    }
    if (built->fixed[kNumbersAmountTable] != std::string::npos) {
      built->plural = tPluralRule::FromTable(built->tables[built->fixed[kNumbersAmountTable]].table.get());
    }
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

const tAutoVoiceHolder::SectionTable* tAutoVoiceHolder::FindTable(std::string_view baseName) const {
  if (tables_ == nullptr) return nullptr;
  const auto it = tables_->firstByName.find(baseName);
  return it == tables_->firstByName.end() ? nullptr : &tables_->tables[it->second];
}

const tPluralRule& tAutoVoiceHolder::PluralRule() const {
  static const tPluralRule kNone;
  return tables_ == nullptr ? kNone : tables_->plural;
}

const char* tAutoVoiceHolder::PluralForm(std::int32_t count) const {
  return tables_ == nullptr ? GetPluralForm(count) : tables_->plural.FormOf(count);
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

void tAutoVoiceHolder::ComposeRangeIdentInto(std::string_view section, const tNameValueList& parameters,
                                             std::int32_t ident, bool& stop, std::string& out) {
  stop = true;
  depth_ = 0;
  budget_ = 0;
  exhausted_ = false;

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
    composeKey_ = ResolveKey(found->keySpec, parameters);
    // A key whose parts are all empty names no line at all.
    if (composeKey_.empty()) return;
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
    exhausted_ = false;
  }
  return Expand(offset, phrase, parameters);
}

// Every piece costs its length plus one, and every nested text (a call's
// arguments, a macro's phrase) its length before it is read, so that pieces
// that produce nothing still use up the budget and a composition's work
// stays proportional to the budget. Nesting deeper than kMaxExpansionDepth
// gives empty pieces; once the budget is spent every level returns what it
// has.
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

  const auto charge = [this](std::size_t size) {
    budget_ += size;
    if (budget_ > kMaxComposedSize && !exhausted_) {
      exhausted_ = true;
      if (observer_ != nullptr) observer_->OnBound(tExpansionBound::kSize);
    }
  };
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
        out += result;
        if (result.capacity() > kKeptCallArgsSize) std::string().swap(result);
        break;
      }
      case TokenKind::tkParameter:
        // Lookups ignore case; the name is upper-cased first only where that
        // could change which names match.
        out += UpperCaseIsStable() ? parameters.ValueView(TrimView(text))
                                   : parameters.ValueView(UpperCase(TrimView(text)));
        break;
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
  std::string_view rest = phrase;
  while (!exhausted_) {
    const tTokenView token = NextTokenView(rest);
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

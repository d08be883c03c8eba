// The scenario engine: loading, languages, section tables, composition of an
// identifier's message and the dispatch of macro calls. The macro handlers
// themselves live in scnValueMacros.cpp and scnConditionMacros.cpp.
#include "scnVoices.h"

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
      Report(errorCode, kScnCodeOk);
      return kScnResultOk;
    }

    auto built = std::make_shared<LanguageTables>();
    // A build that fails half-way leaves the tables it has made in use, but
    // not in the cache.
    tables_ = built;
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
      entry.table = std::move(table);
      entry.offset = offset;
      built->tables.push_back(std::move(entry));
      built->firstByName.try_emplace(built->tables.back().name, built->tables.size() - 1);
    }
    tablesByLanguage_.emplace(languageNumber_, std::move(built));
  } catch (...) {
    Report(errorCode, kScnCodeBuildFailed);
    return kScnResultError;
  }
  Report(errorCode, kScnCodeOk);
  return kScnResultOk;
}

void tAutoVoiceHolder::FreeSectionTables() { tables_.reset(); }

const tAutoVoiceHolder::SectionTable* tAutoVoiceHolder::FindTable(std::string_view baseName) const {
  if (tables_ == nullptr) return nullptr;
  const auto it = tables_->firstByName.find(baseName);
  return it == tables_->firstByName.end() ? nullptr : &tables_->tables[it->second];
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
  bool stop = true;
  return ComposeRangeIdent(section, parameters, ident, stop);
}

std::string tAutoVoiceHolder::ComposeRangeIdent(std::string_view section,
                                                const tNameValueList& parameters,
                                                std::int32_t ident, bool& stop) {
  stop = true;
  depth_ = 0;
  budget_ = 0;
  exhausted_ = false;

  std::int32_t offset = 0;
  const tNameValueList* table = FindSection(section, &offset);
  if (table == nullptr) return {};

  const std::string number = std::to_string(static_cast<std::uint32_t>(ident));
  const std::string_view keySpec = TrimView(ValueView(*table, "Key"));
  std::string key;
  if (!keySpec.empty()) {
    key = ResolveKey(keySpec, parameters);
    // A key whose parts are all empty names no line at all.
    if (!key.empty()) key += "." + number;
  } else {
    key = number;
  }
  if (key.empty()) return {};

  const std::string_view phrase = TrimView(ValueView(*table, key));
  if (phrase.empty()) return {};
  stop = false;
  if (observer_ != nullptr) observer_->OnIdentPhrase(section, key, offset, phrase);
  return Expand(offset, phrase, parameters);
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

// Nested texts append to their caller's output, so that a composition
// allocates little beyond its answer; "the result so far" of a level is
// what it has appended after `levelStart`.
void tAutoVoiceHolder::ExpandInto(std::int32_t offset, std::string_view phrase, const tNameValueList& parameters,
                                  std::string& out) {
  if (exhausted_ || depth_ >= kMaxExpansionDepth) return;
  const std::size_t levelStart = out.size();
  if (callArgs_.empty()) callArgs_.resize(static_cast<std::size_t>(kMaxExpansionDepth) + 1);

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
  std::string_view rest = phrase;
  while (!exhausted_) {
    const tTokenView token = NextTokenView(rest);
    if (token.kind == TokenKind::tkEnd) break;

    if (out.size() > levelStart) out += ',';
    const std::size_t start = out.size();
    switch (token.kind) {
      case TokenKind::tkNumber: {
        const std::int32_t value = IntegerOf(token.text, -1);
        if (value != -1) {
          AppendPromptIdent(out, static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(offset));
        }
        if (observer_ != nullptr) {
          observer_->OnPhrasePrompt(token.text, offset, std::string_view(out).substr(start));
        }
        break;
      }
      case TokenKind::tkCall: {
        if (tooDeep()) break;
        // The argument text is a part of `phrase`, read in place: one copy
        // of a long argument text instead of one per level.
        const std::string_view args = token.args;
        charge(args.size());
        if (exhausted_) break;
        if (observer_ != nullptr) observer_->OnCallBegin(token.text);
        // Deeper levels use the buffers after this one.
        std::string& expanded = callArgs_[static_cast<std::size_t>(depth_)];
        expanded.clear();
        ExpandInto(offset, args, parameters, expanded);
        std::string piece;
        if (!exhausted_) {
          if (observer_ != nullptr) observer_->OnCall(token.text, expanded);
          piece = CallMacro(token.text, expanded);
        }
        // A huge argument text does not stay held between compositions.
        if (expanded.capacity() > kKeptCallArgsSize) std::string().swap(expanded);
        if (observer_ != nullptr) observer_->OnCallEnd(token.text, piece);
        out += piece;
        break;
      }
      case TokenKind::tkParameter:
        // Lookups ignore case; the name is upper-cased first only where that
        // could change which names match.
        out += UpperCaseIsStable() ? parameters.ValueView(TrimView(token.text))
                                      : parameters.ValueView(UpperCase(TrimView(token.text)));
        break;
      case TokenKind::tkMacroRef: {
        if (tooDeep()) break;
        // The "Base" of the Macro table is never used: a macro speaks with
        // the offset of the phrase that refers to it.
        const tNameValueList* macros = FindSection("Macro");
        const std::string_view text = macros == nullptr ? std::string_view() : ValueView(*macros, token.text);
        if (observer_ != nullptr) observer_->OnMacroBegin(token.text, !text.empty());
        if (text.empty()) break;
        charge(text.size());
        if (!exhausted_) ExpandInto(offset, text, parameters, out);
        if (observer_ != nullptr) observer_->OnMacroEnd(token.text);
        break;
      }
      case TokenKind::tkWord:
      case TokenKind::tkDecimal:
        out += token.text;
        // "12." reads as "12.0".
        if (token.kind == TokenKind::tkDecimal && token.text.back() == '.') out += '0';
        break;
      case TokenKind::tkEnd:
        break;
    }
    charge(out.size() - start + 1);
  }
}

// ---------------------------------------------------------------- dispatch

namespace {

using MacroHandler = std::string (tAutoVoiceHolder::*)(std::string_view);
struct MacroEntry {
  const char* name;
  MacroHandler handler;
};

constexpr MacroEntry kMacros[] = {
    {"CURRENCY", &tAutoVoiceHolder::MacroCurrency},
    {"DATE", &tAutoVoiceHolder::MacroDate},
    {"DURATION", &tAutoVoiceHolder::MacroDuration},
    {"NUMBER", &tAutoVoiceHolder::MacroNumber},
    {"PHONE", &tAutoVoiceHolder::MacroPhone},
    {"ASIS", &tAutoVoiceHolder::MacroAsIs},
    {"IF", &tAutoVoiceHolder::MacroIf},
    {"EMPTY", &tAutoVoiceHolder::MacroEmpty},
    {"NOT", &tAutoVoiceHolder::MacroNot},
    {"OR", &tAutoVoiceHolder::MacroOr},
    {"AND", &tAutoVoiceHolder::MacroAnd},
    {"INRANGE", &tAutoVoiceHolder::MacroInRange},
    {"NEGATIVE", &tAutoVoiceHolder::MacroNegative},
    {"IFELSE", &tAutoVoiceHolder::MacroIfElse},
};

}  // namespace

std::string tAutoVoiceHolder::CallMacro(std::string_view name, std::string_view arguments) {
  for (const MacroEntry& entry : kMacros) {
    if (SameName(name, entry.name)) return (this->*entry.handler)(arguments);
  }
  return {};
}

bool tAutoVoiceHolder::IsMacroName(std::string_view name) {
  for (const MacroEntry& entry : kMacros) {
    if (SameName(name, entry.name)) return true;
  }
  return false;
}

}  // namespace kestrova

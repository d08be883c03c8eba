// tAutoVoiceHolder, the engine's contract: each operation forwards to the
// engine's implementation (scnEngine.h), and those that give a string are
// adaptors of the one that writes into a buffer. ResolveKey, a plain
// function of the unit.
#include "scnVoices.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "scnCommaList.h"
#include "scnEngine.h"
#include "scnStore.h"
#include "scnText.h"

namespace kestrova {

// ---------------------------------------------------------------- ResolveKey

std::string ResolveKey(std::string_view keySpec, const tNameValueList& parameters, std::size_t maxLength) {
  std::string result;
  if (keySpec.empty()) return result;
  bool tooLong = false;
  ForEachCommaListItem(keySpec, [&](std::string_view item) {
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
    return true;
  });
  if (tooLong) result.clear();
  return result;
}

// ---------------------------------------------------------------- tAutoVoiceHolder

namespace {

// What an operation writes into a buffer, as a new string: the string
// forms of the operations are this over their buffer forms.
template <typename WriteInto>
std::string Written(WriteInto&& writeInto) {
  std::string out;
  writeInto(out);
  return out;
}

}  // namespace

tAutoVoiceHolder::tAutoVoiceHolder() : engine_(std::make_unique<tEngine>()) {}
tAutoVoiceHolder::~tAutoVoiceHolder() = default;

tLoadResult tAutoVoiceHolder::LoadScenario(const std::string& directory, const std::string& fileName,
                                           const std::atomic<bool>* stop) {
  return engine_->LoadScenario(directory, fileName, stop);
}

std::int32_t tAutoVoiceHolder::SelectLanguage(std::int32_t number, std::int32_t* errorCode) {
  return engine_->SelectLanguage(number, errorCode);
}

bool tAutoVoiceHolder::IsLanguage(std::int32_t number) const { return engine_->IsLanguage(number); }

bool tAutoVoiceHolder::BuildNextColdSlice() { return engine_->BuildNextColdSlice(); }

std::size_t tAutoVoiceHolder::WarmLanguages() const { return engine_->WarmLanguages(); }

const tNameValueList* tAutoVoiceHolder::FindSection(std::string_view baseName, std::int32_t* offset) const {
  const tSectionTable* found = engine_->FindTable(baseName);
  if (found == nullptr) return nullptr;
  if (offset != nullptr) *offset = found->offset;
  return found->table.get();
}

std::string tAutoVoiceHolder::ComposeRangeIdent(std::string_view section, const tNameValueList& parameters,
                                                std::int32_t ident, bool& stop) {
  return Written([&](std::string& out) { AppendRangeIdentMessage(section, parameters, ident, stop, out); });
}

void tAutoVoiceHolder::AppendRangeIdentMessage(std::string_view section, const tNameValueList& parameters,
                                               std::int32_t ident, bool& stop, std::string& out) {
  stop = engine_->AppendMessage(section, parameters, ident, out) == tEngine::tIdentLine::kMissing;
}

std::string tAutoVoiceHolder::ExpandPhrase(std::int32_t offset, std::string_view phrase,
                                           const tNameValueList& parameters) {
  return Written([&](std::string& out) { engine_->AppendPhraseExpansion(offset, phrase, parameters, out); });
}

std::string tAutoVoiceHolder::CallMacro(std::string_view name, std::string_view arguments) {
  return Written([&](std::string& out) { engine_->CallMacroInto(name, arguments, out); });
}

bool tAutoVoiceHolder::IsMacroName(std::string_view name) { return tEngine::IsMacroName(name); }
bool tAutoVoiceHolder::IsValueMacroName(std::string_view name) { return tEngine::IsValueMacroName(name); }
bool tAutoVoiceHolder::PassesPromptsName(std::string_view name) { return tEngine::PassesPromptsName(name); }

void tAutoVoiceHolder::SetRequestBounds(std::size_t work, const std::atomic<bool>* stop) {
  engine_->SetRequestBounds(work, stop);
}

const tCompositionCut& tAutoVoiceHolder::Cut() const { return engine_->Cut(); }
const tPluralRule& tAutoVoiceHolder::PluralRule() const { return engine_->PluralRule(); }
std::vector<std::string> tAutoVoiceHolder::TakeNotices() { return engine_->TakeNotices(); }
void tAutoVoiceHolder::SetObserver(tComposeObserver* observer) { engine_->SetObserver(observer); }

const tNameValueList& tAutoVoiceHolder::Languages() const { return engine_->Languages(); }
const SectionStore* tAutoVoiceHolder::Store() const { return engine_->Store(); }

}  // namespace kestrova

// tTestVoiceHolder: each operation forwards to the engine's implementation,
// as tAutoVoiceHolder's do.
#include "scnEngineTesting.h"

#include <string>
#include <string_view>

#include "scnEngine.h"

namespace kestrova {

namespace {

// What a handler writes into a buffer, as a new string.
template <typename WriteInto>
std::string Written(WriteInto&& writeInto) {
  // The buffer starts empty, so a handler's rule of emptying `out` first costs nothing here, and
  // returning the local moves or elides it rather than copying it.
  std::string out;
  writeInto(out);
  return out;
}

}  // namespace

std::int32_t tTestVoiceHolder::BuildSectionTables(std::int32_t* errorCode) {
  // Both the return value and *errorCode come straight from the engine; this wrapper adds no
  // checks of its own.
  return engine_->BuildSectionTables(errorCode);
}

void tTestVoiceHolder::FreeSectionTables() { engine_->FreeSectionTables(); }

std::string tTestVoiceHolder::ComposeIdent(std::string_view section, const tNameValueList& parameters,
                                           std::int32_t ident) {
  // Goes through AppendIdentMessage so both ways of composing share one route; the tIdentLine
  // answer, which tells whether the section had a phrase line for `ident`, is discarded here.
  return Written([&](std::string& out) { AppendIdentMessage(section, parameters, ident, out); });
}

void tTestVoiceHolder::AppendIdentMessage(std::string_view section, const tNameValueList& parameters,
                                          std::int32_t ident, std::string& out) {
  // Appends without emptying `out`, unlike the macro handlers, so a caller can collect several
  // messages in one buffer.
  engine_->AppendMessage(section, parameters, ident, out);
}

// The engine's PluralForm, not CountForm, so the rule's evaluation is not charged to any
// composition's bounds.
const char* tTestVoiceHolder::PluralForm(std::int32_t count) const { return engine_->PluralForm(count); }

const std::string& tTestVoiceHolder::ScnDirectory() const { return engine_->ScnDirectory(); }
const std::string& tTestVoiceHolder::ScnFileName() const { return engine_->ScnFileName(); }
// Starts at -1 in the engine.
std::int32_t tTestVoiceHolder::LanguageNumber() const { return engine_->LanguageNumber(); }

// Each macro wrapper calls its handler directly, not through CallMacroInto's lookup by name, and
// `args` must already be expanded text: no parameters are substituted here.
std::string tTestVoiceHolder::MacroCurrency(std::string_view args) {
  return Written([&](std::string& out) { engine_->CurrencyInto(args, out); });
}
std::string tTestVoiceHolder::MacroDate(std::string_view args) {
  return Written([&](std::string& out) { engine_->DateInto(args, out); });
}
std::string tTestVoiceHolder::MacroDuration(std::string_view args) {
  return Written([&](std::string& out) { engine_->DurationInto(args, out); });
}
std::string tTestVoiceHolder::MacroNumber(std::string_view args) {
  return Written([&](std::string& out) { engine_->NumberInto(args, out); });
}
std::string tTestVoiceHolder::MacroPhone(std::string_view args) {
  return Written([&](std::string& out) { engine_->PhoneInto(args, out); });
}
// ASIS through IFELSE are the condition macros; the wrappers above are the value macros, which
// read the selected language's tables.
std::string tTestVoiceHolder::MacroAsIs(std::string_view args) {
  return Written([&](std::string& out) { engine_->AsIsInto(args, out); });
}
std::string tTestVoiceHolder::MacroIf(std::string_view args) {
  return Written([&](std::string& out) { engine_->IfInto(args, out); });
}
std::string tTestVoiceHolder::MacroEmpty(std::string_view args) {
  return Written([&](std::string& out) { engine_->EmptyInto(args, out); });
}
std::string tTestVoiceHolder::MacroNot(std::string_view args) {
  return Written([&](std::string& out) { engine_->NotInto(args, out); });
}
std::string tTestVoiceHolder::MacroOr(std::string_view args) {
  return Written([&](std::string& out) { engine_->OrInto(args, out); });
}
std::string tTestVoiceHolder::MacroAnd(std::string_view args) {
  return Written([&](std::string& out) { engine_->AndInto(args, out); });
}
std::string tTestVoiceHolder::MacroInRange(std::string_view args) {
  return Written([&](std::string& out) { engine_->InRangeInto(args, out); });
}
std::string tTestVoiceHolder::MacroNegative(std::string_view args) {
  return Written([&](std::string& out) { engine_->NegativeInto(args, out); });
}
// Every wrapper returns a fresh string per call, so results of successive calls stay independent
// while the engine reuses its own call buffers.
std::string tTestVoiceHolder::MacroIfElse(std::string_view args) {
  return Written([&](std::string& out) { engine_->IfElseInto(args, out); });
}

}  // namespace kestrova

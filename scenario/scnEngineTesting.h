// What only tests, benchmarks and fuzzers use of the engine: tTestVoiceHolder,
// a tAutoVoiceHolder that also reaches each macro handler by itself, the
// table building, the selected language and the loaded file's name, which
// the contract (scnVoices.h) leaves out because nothing shipped asks for
// them. Built in a target of its own (kestrova_engine_testing) that the
// library and the programs never link. Worker thread only, as the engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scnTypes.h"
#include "scnVoices.h"

namespace kestrova {

class tTestVoiceHolder : public tAutoVoiceHolder {
 public:
  // Builds the current language's tables again, and drops them: the steps
  // that LoadScenario and SelectLanguage take. 0 when built, 3 on a build
  // error (its code in *errorCode).
  std::int32_t BuildSectionTables(std::int32_t* errorCode = nullptr);
  void FreeSectionTables();

  // ComposeRangeIdent without its stop flag, as a string or appended to
  // `out`.
  std::string ComposeIdent(std::string_view section, const tNameValueList& parameters, std::int32_t ident);
  void AppendIdentMessage(std::string_view section, const tNameValueList& parameters, std::int32_t ident,
                          std::string& out);

  // The plural form ("1", "4" or "*") that a count takes in the selected
  // language: its Numbers(Amount) table's rule (Plural.1, Plural.4), or
  // GetPluralForm's when it states none (or there are no tables).
  const char* PluralForm(std::int32_t count) const;

  // What was loaded last and the language selected.
  const std::string& ScnDirectory() const;
  const std::string& ScnFileName() const;
  std::int32_t LanguageNumber() const;

  // Each macro handler on its own: CallMacro of the name without the look-up.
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
};

}  // namespace kestrova

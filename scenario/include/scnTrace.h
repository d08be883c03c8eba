// Watching a composition: an observer that tAutoVoiceHolder tells where each
// prompt of an answer comes from (the phrase line, the @macros and calls it
// passes through, the table keys and plural forms the value macros read, the
// branches chosen, the expansion bounds hit). The author tools trace and
// lint with it.
//
// The engine holds no observer unless one is set (SetObserver), and then
// only calls it; it never changes what is composed. The observer runs on the
// thread that composes, inside the composition: it must not call back into
// the engine. Every callback has an empty default.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrova {

enum class tExpansionBound { kDepth, kSize };

class tComposeObserver {
 public:
  virtual ~tComposeObserver() = default;

  // ComposeRangeIdent found the phrase line `key` of the
  // event table `section` (offset: its "Base") and starts expanding it.
  virtual void OnIdentPhrase(std::string_view /*section*/, std::string_view /*key*/, std::int32_t /*offset*/,
                             std::string_view /*phrase*/) {}
  // A prompt number of a phrase became the prompt identifier `ident`.
  virtual void OnPhrasePrompt(std::string_view /*number*/, std::int32_t /*offset*/, std::string_view /*ident*/) {}
  // A macro call: its arguments are about to be expanded; then the handler
  // ran on the expanded arguments and gave `result` (empty also for a name
  // that no handler has).
  virtual void OnCallBegin(std::string_view /*name*/) {}
  virtual void OnCall(std::string_view /*name*/, std::string_view /*arguments*/) {}
  virtual void OnCallEnd(std::string_view /*name*/, std::string_view /*result*/) {}
  // An @macro reference; `found` is false when the Macro table has no
  // (non-empty) text for it, and then no OnMacroEnd follows.
  virtual void OnMacroBegin(std::string_view /*name*/, bool /*found*/) {}
  virtual void OnMacroEnd(std::string_view /*name*/) {}
  // A value macro read `key` of its table (upper-cased base name) and got
  // `value`: the prompt identifiers of a word key, the text of a form key
  // (h.s, t.s ...), empty when the key is absent.
  virtual void OnTableKey(std::string_view /*table*/, std::string_view /*key*/, std::string_view /*value*/) {}
  // A value macro chose the plural form `form` ("1", "4" or "*"), or the
  // category ("two") whose word the table has, for a count.
  virtual void OnPluralForm(std::int32_t /*count*/, std::string_view /*form*/) {}
  // IF or IFELSE chose by its condition.
  virtual void OnBranch(std::string_view /*macro*/, bool /*condition*/) {}
  // An expansion bound dropped a piece (depth) or ended the composition
  // (size).
  virtual void OnBound(tExpansionBound /*bound*/) {}
};

}  // namespace kestrova

// The phrase scanner: the one tokenizer of phrases, the text a word token
// stands for, prompt identifiers and the rendering of a phrase of prompt
// numbers as identifiers.
//
// A scanner copies nothing and never fails; it is used by one thread at a
// time. The functions are pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scnTypes.h"

namespace kestrova {

// The one tokenizer of phrases: composition, the kept tokens and the
// author tools all read phrases with it. It copies nothing (a token's texts
// are views into the phrase) and never fails: where the phrase stops being
// readable it gives tkEnd and leaves the rest unread.
class tTokenScanner {
 public:
  explicit tTokenScanner(std::string_view phrase) : phrase_(phrase), rest_(phrase) {}

  // Reads the next token and removes it (with its terminator) from Rest().
  // tkEnd with a non-empty Rest() means the phrase is malformed from there
  // on; callers stop.
  tToken Next();
  // What is left to read; each Next() first trims blanks off both its ends.
  std::string_view Rest() const { return rest_; }
  // Offset of Rest() in the phrase.
  std::size_t RestOffset() const { return static_cast<std::size_t>(rest_.data() - phrase_.data()); }

 private:
  std::string_view phrase_;
  std::string_view rest_;
};
// The text that a word or a decimal token stands for: its text, with "0"
// after a bare decimal point ("12." stands for "12.0").
std::string WordText(const tToken& token);

// "$" and at least four upper-case hexadecimal digits of the 32-bit value.
std::string PromptIdent(std::uint32_t value);
void AppendPromptIdent(std::string& out, std::uint32_t value);

// Turns a phrase of prompt numbers into a comma list of prompt identifiers
// (number + offset); calls, parameters, macro references, words and decimals
// are copied; malformed rest is dropped; empty pieces are dropped.
std::string RenderPhrase(std::int32_t offset, std::string_view phrase);

}  // namespace kestrova

// Fuzzes every macro handler with arbitrary argument text: the first byte
// picks the handler, the second the language of the demo scenario, the
// rest is the argument text as it would reach the handler. The condition
// macros are also held to their result shapes.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "scnCommaList.h"
#include "scnEngineTesting.h"
#include "scnVoices.h"

namespace {

using namespace kestrova;

bool IsTruthValue(const std::string& text) { return text == "T" || text == "F"; }

void CheckShape(std::string_view name, std::string_view args, const std::string& result) {
  const std::string detail = std::string(name) + "(" + std::string(args) + ") = " + result;
  if (name == "ASIS") {
    fuzz::Check(result == args, "ASIS gives its text back", detail);
  } else if (name == "EMPTY") {
    fuzz::Check(result == (args.empty() ? "T" : "F"), "EMPTY tests the whole text", detail);
  } else if (name == "NOT" || name == "OR" || name == "AND" || name == "NEGATIVE") {
    fuzz::Check(IsTruthValue(result), "a test gives T or F", detail);
  } else if (name == "INRANGE") {
    fuzz::Check(result.empty() || IsTruthValue(result), "INRANGE gives T, F or nothing", detail);
  } else if (name == "IF") {
    fuzz::Check(result.empty() || result == DeleteListItem(args, 0), "IF gives its items or nothing", detail);
  } else if (name == "IFELSE") {
    fuzz::Check(args.find(result) != std::string_view::npos, "IFELSE cuts a branch from its text", detail);
  }
}

struct Demo {
  tTestVoiceHolder holder;
  Demo() { fuzz::LoadFixed(holder, fuzz::ExamplesDirectory(), "Common Scenario.snr"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Demo demo;
  fuzz::Reader in(data, size);
  const fuzz::tHandlerEntry& entry = fuzz::kHandlers[in.Byte() % std::size(fuzz::kHandlers)];
  fuzz::SelectSomeLanguage(demo.holder, in.Byte());
  const std::string_view args = in.Rest();

  const std::string result = (demo.holder.*entry.handler)(args);
  CheckShape(entry.name, args, result);
  // Dispatch by name, in any case, reaches the same handler (DATE may read
  // the clock, so two calls need not agree).
  if (std::string_view(entry.name) == "DATE") return 0;
  std::string lower(entry.name);
  for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
  fuzz::Check(demo.holder.CallMacro(lower, args) == result, "macro names ignore case", entry.name);
  return 0;
}

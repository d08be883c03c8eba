// Fuzzes the number rules: the input's first byte picks plain text or
// prompt numbers, the rest is the rule text. Every set speaks a few numbers
// (edges of the 32-bit range, negatives, fractions) and must come back with
// words or with nothing appended, the same words twice, and in the phrase
// form a comma list without empty items. The same text is then loaded as
// the rules of Numbers(Amount) and spoken by NUMBER and within an event,
// where the composition's bound applies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "scnEngineTesting.h"
#include "scnNumberRules.h"
#include "scnVoices.h"

namespace {

using namespace kestrova;

constexpr std::int64_t kNumbers[] = {
    0, 1, 2, 10, 11, 19, 20, 21, 99, 100, 101, 200, 1000, 1001, 100000, 1100000, 2147483647, -1, -2147483647 - 1};
constexpr const char* kDecimals[] = {"0.5", "1.25", "-3.75", "12.05"};

void CheckWords(const tNumberRules& rules, std::size_t set, const tRulePlurals& plurals, bool phrase,
                const std::string& detail, const auto& number) {
  std::string out = "x";
  const bool spoken = rules.Format(set, number, plurals, out);
  if (!spoken) fuzz::Check(out == "x", "words that fail append nothing", detail);
  std::string again = "x";
  fuzz::Check(rules.Format(set, number, plurals, again) == spoken && again == out, "the same words twice", detail);
  if (spoken && phrase) {
    // After the "x" item: a comma, then items that are never empty.
    const std::string_view words = std::string_view(out).substr(1);
    if (!words.empty()) {
      fuzz::Check(words.front() == ',' && words.back() != ',' && words.find(",,") == std::string_view::npos,
                  "phrase words are a comma list without empty items", detail);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchScenario scratch;
  fuzz::Reader in(data, size);
  const std::uint8_t mode = in.Byte();
  const std::string_view text = in.Rest();
  const bool phrase = (mode & 1) != 0;
  tNumberRules rules;
  std::vector<tRuleError> errors;
  rules.ParseText(text, phrase ? tRuleLiteral::kPhrase : tRuleLiteral::kPlain, 0x100, &errors);
  const std::string detail(text.substr(0, 200));
  for (const tRuleError& e : errors)
    fuzz::Check(e.column >= 1 && !e.message.empty(), "errors say where and why", detail);
  tRulePlurals plurals;
  plurals.Set(false, kOne, "i = 1 and v = 0");
  plurals.Set(false, kFew, "n % 10 = 2..4 and n % 100 != 12..14");
  plurals.Set(true, kTwo, "n % 10 = 2");
  const std::size_t sets = rules.RuleSetCount() < 8 ? rules.RuleSetCount() : 8;
  for (std::size_t set = 0; set < sets; ++set) {
    for (const std::int64_t n : kNumbers) CheckWords(rules, set, plurals, phrase, detail, n);
    for (const char* decimal : kDecimals) {
      tRuleNumber number;
      fuzz::Check(tRuleNumber::Read(decimal, number), "a decimal reads", decimal);
      CheckWords(rules, set, plurals, phrase, detail, number);
    }
  }
  if ((mode & 2) != 0) {
    // Through the engine: the rules as a table's lines.
    std::string scenario = "[Events]\n1=NUMBER(AMOUNT,%N)\n2=NUMBER(AMOUNT,%N,f)\n[Numbers(Amount)]\nBase=$100\n";
    scenario.append(text);
    if (scratch.Write(scenario)) {
      tTestVoiceHolder holder;
      fuzz::LoadInto(holder, scratch.Directory(), scratch.FileName());
      for (const char* n : {"0", "7", "1001", "2147483647", "-5"}) {
        holder.MacroNumber(std::string("AMOUNT,") + n);
        const tNameValueList params(tItems{std::string("N=") + n});
        holder.ComposeIdent("Events", params, 1);
        holder.ComposeIdent("Events", params, 2);
      }
    }
  }
  return 0;
}

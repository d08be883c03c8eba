// Fuzzes the plural rule reader and its evaluation: the input up to its
// first newline is Plural.1, the rest Plural.4. Reading never fails loudly,
// a condition over the length bound is refused unread, and the forms a rule
// gives agree however they are asked for: the kept forms of small counts,
// the forms worked out for any count, and the two conditions themselves.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "scnPlural.h"

namespace {

using namespace kestrova;

// Counts around the kept ones, the usual moduli and the ends of 32 and 64
// bits.
std::vector<std::int64_t> Probes() {
  std::vector<std::int64_t> probes;
  for (std::int64_t n = -3; n <= 130; ++n) probes.push_back(n);
  const std::int64_t more[] = {999,
                               1000,
                               1001,
                               1011,
                               1021,
                               1100,
                               100000,
                               1000000,
                               1000001,
                               2147483647,
                               -2147483647 - 1,
                               4294967296,
                               1000000000000000000,
                               std::numeric_limits<std::int64_t>::max(),
                               std::numeric_limits<std::int64_t>::min()};
  for (const std::int64_t n : more) {
    probes.push_back(n);
  }
  return probes;
}

void CheckCondition(std::string_view text, const std::string& detail) {
  tPluralCondition condition;
  tPluralError error;
  const bool read = condition.Parse(text, &error);
  fuzz::Check(condition.TooLong() == (text.size() > kMaxPluralRuleLength), "only a text over the bound is refused",
              detail);
  if (condition.TooLong()) {
    fuzz::Check(!read && error.offset == kMaxPluralRuleLength && condition.Work() == 0,
                "a refused text is not read and is placed at the bound", detail);
  } else {
    fuzz::Check(condition.Work() <= text.size(), "an evaluation reads at most the text", detail);
    fuzz::Check(read || (error.offset <= text.size() && !error.message.empty()),
                "an unreadable condition says where and why", detail);
  }
  fuzz::Check(!condition.Absent() || read, "an absent condition is a readable one", detail);
  // Reading again gives the same condition.
  tPluralCondition again;
  fuzz::Check(again.Parse(text) == read && again.Absent() == condition.Absent(), "reading is stable", detail);
  for (const std::int64_t n : Probes()) {
    const bool matches = condition.Matches(n);
    fuzz::Check(matches == again.Matches(n), "reading is stable", detail);
    fuzz::Check(!matches || (read && !condition.Absent()), "only a read condition takes counts", detail);
    if (n != std::numeric_limits<std::int64_t>::min()) {
      fuzz::Check(matches == condition.Matches(-n), "the count is taken without its sign", detail);
    }
  }
}

void CheckRule(std::string_view one, std::string_view few, const std::string& detail) {
  const tNameValueList table(
      tItems{std::string(kPluralOneKey) + "=" + std::string(one), std::string(kPluralFewKey) + "=" + std::string(few)});
  const tPluralRule rule = tPluralRule::FromTable(&table);
  // The table's lines are trimmed values, as the engine reads them.
  const std::string_view oneText = table.ValueView(kPluralOneKey);
  const std::string_view fewText = table.ValueView(kPluralFewKey);
  fuzz::Check(rule.One().TooLong() == (oneText.size() > kMaxPluralRuleLength) &&
                  rule.Few().TooLong() == (fewText.size() > kMaxPluralRuleLength),
              "a rule refuses exactly its conditions over the bound", detail);
  fuzz::Check(rule.Work() == rule.One().Work() + rule.Few().Work() && rule.Work() <= 2 * kMaxPluralRuleLength,
              "an evaluation of the rule reads at most both conditions", detail);
  for (const std::int64_t n : Probes()) {
    const std::string form = rule.FormOf64(n);
    fuzz::Check(form == "1" || form == "4" || form == "*", "a form is 1, 4 or *", detail);
    if (rule.Declared()) {
      const char* expected = rule.One().Matches(n) ? "1" : rule.Few().Matches(n) ? "4" : "*";
      fuzz::Check(form == expected, "Plural.1 comes before Plural.4, everything else takes *", detail);
    }
    if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max()) {
      const auto count = static_cast<std::int32_t>(n);
      fuzz::Check(form == rule.FormOf(count), "a kept form is the form worked out", detail);
      fuzz::Check(rule.Kept(count) || rule.Declared(), "only a declared rule is evaluated", detail);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view one = input.substr(0, newline);
  const std::string_view few = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const std::string detail(input.substr(0, 200));
  CheckCondition(one, detail);
  CheckCondition(few, detail);
  CheckRule(one, few, detail);
  return 0;
}

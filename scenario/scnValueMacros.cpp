// The value macros NUMBER, CURRENCY, DATE, DURATION and PHONE. Every word
// comes from the scenario's tables of the working language; these handlers
// only choose the keys.
//
// Worker thread only (the handlers read the engine's tables). All arithmetic
// on spoken numbers is 32-bit signed and truncating, as scenario authors
// expect; anything that does not fit gives an empty result instead.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scnCommaList.h"
#include "scnDateTime.h"
#include "scnEngine.h"
#include "scnNumberText.h"
#include "scnText.h"
#include "scnTuning.h"
#include "scnVoices.h"

namespace kestrova {

namespace {

// The category of NUMBER's words when a call names none.
constexpr std::string_view kDefaultCategory = "AMOUNT";
// The form in which DATE says a year: it names ICU's rule set of years,
// which a category with rules may have; other tables say the number.
constexpr std::string_view kYearForm = "spellout-numbering-year";

// R + "," + P, or whichever of the two is not empty.
void AppendPart(std::string& result, std::string_view part) {
  if (part.empty()) return;
  if (!result.empty()) result += ',';
  result += part;
}

}  // namespace

// ------------------------------------------------------------- the tables' values

std::string_view tEngine::RenderedValue(const tSectionTable& table, std::string_view key) {
  const int found = table.table->FindName(key);
  if (found < 0) {
    if (observer_ != nullptr) observer_->OnTableKey(table.name, key, {});
    return {};
  }
  const std::string_view rendered = table.Rendered(static_cast<std::size_t>(found));
  if (observer_ != nullptr) observer_->OnTableKey(table.name, key, rendered);
  return rendered;
}

// ------------------------------------------------------------- NUMBER
//
// NUMBER speaks a count of a group (billions, millions, thousands, hundreds,
// tens) by calling itself with the argument text "<category>,<count>,<form>".
// When that text reads back as exactly those three items (the usual case),
// the call is made directly; otherwise the text is built and NUMBER reads it.
// The words of 1 to 999 in one form depend on nothing else (except, for 1 to
// 19, on whether groups were spoken before them), so they are kept once
// composed.
//
// The keys of the category's table S and of Numbers(Amount) A:
//   <g>.s <g>.1 <g>.4 <g>.* <g>.+   a counted group g: b, m, t, h or d
//   <g>.one                         a group whose count is exactly one, said
//                                   instead of the count and the group word
//   m.max                           1000 or more: there is no billions word,
//                                   the millions are counted past 999
//   <n>.<form>, <n>                 a word that ends the number: a unit, a
//                                   round ten or hundred, an exact word of
//                                   21 to 99 (preferred over ten and unit)
//   <n>+.<form>, <n>+               a round ten or hundred that more digits
//                                   follow (S, then A, then A's <n>.<form>
//                                   and <n>)
//   +<n>.<form>, +<n>               a unit 1 to 19 that other words precede
// The keys of a chain are tried silently; only the one whose word is said
// (or, when none is there, the last and customary one) is read as the
// observer sees it, so that it sees the keys that authors know.

namespace {

constexpr std::int32_t kBillion = 1000000000;
constexpr std::int32_t kMillion = 1000000;

// m.max of 1000 or more: counts of millions go past 999 (mil millones).
bool MillionsUnbounded(const tNameValueList& numbers) {
  return IntegerOf(TrimView(numbers.ValueView("m.max")), 0) >= 1000;
}

// key = before + decimal value + after.
void NumberKeyInto(std::string& key, const char* before, std::int32_t value, const char* after) {
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  key.assign(before).append(digits, written.ptr).append(after);
}

}  // namespace

tNumberTables* tEngine::NumberTablesOf(std::string_view category) {
  if (tables_ == nullptr) return nullptr;
  std::vector<tNumberTables*>& numbers = tables_->Numbers();
  for (tNumberTables* known : numbers) {
    if (known->category == category) return known;
  }
  const tSectionTable* s = FindTable(NumbersTableName(category));
  const tSectionTable* a = Fixed(kNumbersAmountTable);
  if (s == nullptr || a == nullptr) return nullptr;
  // Made once for the two tables, whichever language reads them.
  numbers.reserve(numbers.size() + 1);
  if (tNumberTables* shared = tables_->Shared().NumbersOf(category, s, a)) {
    numbers.push_back(shared);
    return shared;
  }
  auto tables = std::make_unique<tNumberTables>();
  tables->category = std::string(category);
  tables->s = s;
  tables->a = a;
  tables->plainCategory = IsPlainItem(category) && !category.empty() && UpperCaseIsStable();
  const auto group = [s](std::string_view prefix, const char* key) {
    tNumberGroup g;
    g.prefix = prefix;
    g.form = s->table->ValueView(key);
    g.plainForm = IsPlainItem(g.form);
    return g;
  };
  tables->b = group("b", "b.s");
  tables->m = group("m", "m.s");
  tables->t = group("t", "t.s");
  tables->h = group("h", "h.s");
  tables->d = group("d", "d.s");
  tables->millionsUnbounded = MillionsUnbounded(*s->table);
  tables->largest = LargestSpokenNumber(*s->table);
  tables->kept.reserve(kKeptNumberForms);
  if (tNumberRules::StatesRules(s->table->Items())) {
    auto rules = std::make_unique<tNumberRules>();
    rules->Parse(s->table->Items(), tRuleLiteral::kPhrase, s->offset);
    tables->rules = std::move(rules);
    tables->rulePlurals = std::make_unique<const tRulePlurals>(tRulePlurals::FromTable(a->table.get()));
    if (tables_->Shared().NumberFormsLeft(kRuleMemoForms)) {
      tables->ruleMemo = std::make_unique<tRuleMemo>();
      tables_->Shared().NoteNumberForm(kRuleMemoForms);
    }
  }
  tNumberTables* const added = tables_->Shared().AddNumbers(std::move(tables));
  numbers.push_back(added);
  return added;
}

inline std::string_view tEngine::GroupWord(const tSectionTable& s, tNumberGroup& group, std::size_t slot,
                                           const char* key, tKeyNeed need) {
  const tMemo<std::string_view>& word = group.words[slot];
  if (MemosServe() && word.Known()) return word.Value();
  return LearnGroupWord(s, group, slot, key, need);
}

std::string_view tEngine::LearnGroupWord(const tSectionTable& s, tNumberGroup& group, std::size_t slot, const char* key,
                                         tKeyNeed need) {
  tMemo<std::string_view>& word = group.words[slot];
  numberKey_.assign(group.prefix).append(".").append(key);
  const std::string_view found = need == tKeyNeed::kIfPresent && s.table->ValueView(numberKey_).empty()
                                     ? std::string_view()
                                     : RenderedValue(s, numberKey_);
  if (MemosServe()) word.Learn(found);
  return found;
}

void tEngine::SpeakGroup(tNumberTables& tables, tNumberGroup& group, std::int32_t count, tMore more, std::string& out) {
  const tSectionTable& s = *tables.s;
  // A group of exactly one may have its own word, said instead of the count
  // and the group word (mille, mil, tysiąc).
  if (count == 1) {
    const std::string_view one = GroupWord(s, group, kGroupOneSlot, "one", tKeyNeed::kIfPresent);
    if (!one.empty()) {
      AppendPart(out, one);
      if (more == tMore::kYes) AppendPart(out, GroupWord(s, group, kGroupMoreSlot, "+", tKeyNeed::kRead));
      return;
    }
  }
  const std::size_t before = out.size();
  if (tables.plainCategory && group.plainForm) {
    SpeakNumber(tables, count, group.form, out);
  } else {
    std::string words;
    NumberInto(tables.category + "," + std::to_string(count) + "," + std::string(group.form), words);
    AppendPart(out, words);
  }
  // A count that speaks nothing drops the group.
  if (out.size() == before) return;
  const char* const plural = CountForm(count);
  const std::size_t slot = PluralFormSlot(plural);
  if (observer_ != nullptr) observer_->OnPluralForm(count, plural);
  AppendPart(out, GroupWord(s, group, slot, plural, tKeyNeed::kRead));
  if (more == tMore::kYes) AppendPart(out, GroupWord(s, group, kGroupMoreSlot, "+", tKeyNeed::kRead));
}

void tEngine::SpeakWholeGroup(tNumberTables& tables, std::size_t which, std::int32_t count, tMore more,
                              std::string& out) {
  tNumberGroup& group = which == 0 ? tables.b : which == 1 ? tables.m : tables.t;
  // An observer hears every key, so it is never answered from the memo;
  // counts of millions past 999 (m.max) are composed each time.
  if (!MemosServe() || count >= static_cast<std::int32_t>(tGroupTexts::kCounts)) {
    SpeakGroup(tables, group, count, more, out);
    return;
  }
  tGroupTexts* const texts = tables.groupTexts != nullptr ? tables.groupTexts.get() : GroupTextsOf(tables);
  if (texts == nullptr) {
    SpeakGroup(tables, group, count, more, out);
    return;
  }
  tGroupTexts::tSpan& span = texts->spans[tGroupTexts::Index(which, count, more == tMore::kYes)];
  if (span.at != tGroupTexts::kUnknown) {
    // What SpeakGroup appends to `out` is its words as one part.
    if (span.size != 0) {
      if (!out.empty()) out += ',';
      out.append(texts->text, span.at, span.size);
    }
    return;
  }
  std::string words;
  SpeakGroup(tables, group, count, more, words);
  AppendPart(out, words);
  // A count whose plural form was not worked out once (a rule too long to
  // keep) may have been cut short by the composition's bounds: not kept.
  if (!PluralRule().Kept(count) || texts->text.size() + words.size() > kKeptGroupTextBytes) return;
  const auto at = static_cast<std::uint32_t>(texts->text.size());
  texts->text += words;
  span.size = static_cast<std::uint32_t>(words.size());
  span.at = at;
}

// A category with rules names the rule set of a form by "Rules.<form>"
// (no form: "Rules"), or the form is a public set's name without its "%";
// anything else speaks by the "Rules" set, else the first public one.
int tEngine::RuleSetOf(const tNumberTables& tables, std::string_view form) {
  for (const auto& [known, set] : tables.ruleSets) {
    if (known == form) return set;
  }
  const int set = FindRuleSetOf(tables, form);
  if (tables.ruleSets.size() < kKeptNumberForms) tables.ruleSets.emplace_back(form, set);
  return set;
}

int tEngine::FindRuleSetOf(const tNumberTables& tables, std::string_view form) {
  const tNumberRules& rules = *tables.rules;
  const tNameValueList& s = *tables.s->table;
  numberKey_.assign("Rules");
  if (!form.empty()) numberKey_.append(".").append(form);
  int set = -1;
  std::string_view named = TrimView(s.ValueView(numberKey_));
  if (!named.empty()) set = rules.FindRuleSet(named);
  if (set < 0 && !form.empty() && form.front() != '%') set = rules.FindRuleSet(form);
  if (set < 0) {
    named = TrimView(s.ValueView("Rules"));
    if (!named.empty()) set = rules.FindRuleSet(named);
  }
  if (set < 0) set = rules.DefaultRuleSet();
  return set;
}

namespace {

// An observer hears the rule behind each word as a key of the table:
// "%spellout-cardinal 1000:".
struct tRuleKeys final : tRuleWitness {
  tRuleKeys(tComposeObserver* o, std::string_view t) : observer(o), table(t) {}
  tComposeObserver* observer;
  std::string_view table;
  std::string key;
  void OnRuleWords(std::string_view ruleSet, std::string_view rule, std::string_view words) override {
    key.assign(ruleSet).append(" ").append(rule).append(":");
    observer->OnTableKey(table, key, words);
  }
};

}  // namespace

void tEngine::SpeakByRules(const tNumberTables& tables, std::int32_t n, std::string_view form, std::string& out) {
  const tNumberRules& rules = *tables.rules;
  const int set = RuleSetOf(tables, form);
  if (set < 0) return;
  // Within a composition the words are charged to it; a direct call is
  // bounded by the rules' own step limit.
  tExpansionBounds* const bounds = bounds_.Depth() > 0 ? &bounds_ : nullptr;
  if (observer_ == nullptr) {
    rules.Format(static_cast<std::size_t>(set), n, *tables.rulePlurals, out, bounds,
                 MemosServe() ? tables.ruleMemo.get() : nullptr);
    return;
  }
  tRuleKeys witness(observer_, tables.s->name);
  rules.Format(static_cast<std::size_t>(set), n, *tables.rulePlurals, out, bounds, nullptr, &witness);
}

void tEngine::SpeakNumber(tNumberTables& tables, std::int32_t n, std::string_view form, std::string& out) {
  if (tables.rules != nullptr) {
    SpeakByRules(tables, n, form, out);
    return;
  }
  if (n <= 0) {
    // The word of a number spoken as one unit: its key in the form, else plain.
    const std::string plain = std::to_string(n);
    numberKey_.assign(plain).append(".").append(form);
    if (tables.s->table->ValueView(numberKey_).empty()) numberKey_ = plain;
    // A negative number without a word of its own may say its sign.
    if (n < 0 && tables.s->table->ValueView(numberKey_).empty() && SpeakSigned(tables, n, form, out)) return;
    AppendPart(out, RenderedValue(*tables.s, numberKey_));
    return;
  }
  tPreceded preceded = tPreceded::kNo;
  if (n >= 1000) {
    const std::int32_t thousands = n / 1000 % 1000;
    std::int32_t millions = 0;
    std::int32_t billions = 0;
    if (n >= kMillion) {
      millions = n / kMillion;
      if (!tables.millionsUnbounded) {
        billions = millions / 1000;
        millions %= 1000;
      }
    }
    if (observer_ != nullptr) {
      const std::string_view name = tables.s->name;
      if (n >= kBillion && tables.millionsUnbounded) {
        observer_->OnTableKey(name, "m.max", TrimView(tables.s->table->ValueView("m.max")));
      }
      if (billions > 0) observer_->OnTableKey(name, "b.s", tables.b.form);
      if (millions > 0) observer_->OnTableKey(name, "m.s", tables.m.form);
      if (thousands > 0) observer_->OnTableKey(name, "t.s", tables.t.form);
    }
    // A number that needs a group the table does not count says nothing,
    // rather than something else: a billion is not "zero million".
    if ((thousands > 0 || millions >= 1000) && tables.t.form.empty()) return;
    if (n >= kMillion) {
      if (n > tables.largest || (millions > 0 && tables.m.form.empty())) return;
      if (billions > 0) SpeakWholeGroup(tables, 0, billions, n % kBillion != 0 ? tMore::kYes : tMore::kNo, out);
      if (millions > 0) SpeakWholeGroup(tables, 1, millions, n % kMillion != 0 ? tMore::kYes : tMore::kNo, out);
    }
    if (thousands > 0) SpeakWholeGroup(tables, 2, thousands, n % 1000 != 0 ? tMore::kYes : tMore::kNo, out);
    n %= 1000;
    if (n == 0) return;
    preceded = tPreceded::kYes;
  }
  SpeakSmallNumber(tables, n, form, preceded, out);
}

// 1 to 999: hundreds, tens and units, kept per form once composed.
tGroupTexts* tEngine::GroupTextsOf(tNumberTables& tables) {
  if (tables.groupTexts == nullptr && tables_->Shared().NumberFormsLeft(kGroupTextsForms)) {
    auto made = std::make_unique<tGroupTexts>();
    made->spans.resize(tGroupTexts::kGroups * tGroupTexts::kCounts * 2);
    tables.groupTexts = std::move(made);
    tables_->Shared().NoteNumberForm(kGroupTextsForms);
  }
  return tables.groupTexts.get();
}

std::size_t tEngine::AddKeptForm(tNumberTables& tables, std::string_view form) {
  const std::size_t slot = tables.kept.size();
  if (slot < kKeptNumberForms && tables_->Shared().NumberFormsLeft()) {
    tNumberTables::tKept kept;
    kept.form = std::string(form);
    kept.words.Allocate(kKeptNumberWords);
    tables.kept.push_back(std::move(kept));
    tables_->Shared().NoteNumberForm();
  }
  return slot;
}

void tEngine::PresizeNumberMemos(std::string_view category) {
  // The memos of the category that every language's NUMBER speaks by
  // default, in its plain form; other categories and forms as requests use
  // them, so that the load's bound on them goes where requests need it.
  if (category != kDefaultCategory || !MemosServe()) return;
  tNumberTables* const tables = NumberTablesOf(category);
  if (tables == nullptr || tables->rules != nullptr) return;
  static_cast<void>(GroupTextsOf(*tables));
  if (tables->kept.empty()) static_cast<void>(AddKeptForm(*tables, {}));
}

void tEngine::SpeakSmallNumber(tNumberTables& tables, std::int32_t n, std::string_view form, tPreceded preceded,
                               std::string& out) {
  std::size_t slot = 0;
  while (slot < tables.kept.size() && tables.kept[slot].form != form) ++slot;
  if (slot == tables.kept.size()) slot = AddKeptForm(tables, form);
  // Only a lone unit can tell whether groups came before it: from 20 on,
  // the number's own hundreds or tens precede its unit.
  const auto index = static_cast<std::size_t>(preceded == tPreceded::kYes && n < 20 ? 1000 + n : n);
  if (MemosServe() && slot < tables.kept.size() && tables.kept[slot].words.Known(index)) {
    AppendPart(out, tables.kept[slot].words.Value(index));
    return;
  }
  std::string words;
  ComposeSmallNumber(tables, n, form, preceded, words);
  AppendPart(out, words);
  // The nested groups may have added forms: the slot is found again by index.
  if (MemosServe() && slot < tables.kept.size() && !tables.kept[slot].words.Known(index)) {
    static_cast<void>(tables.kept[slot].words.Learn(index, words));
  }
}

void tEngine::ComposeSmallNumber(tNumberTables& tables, std::int32_t n, std::string_view form, tPreceded preceded,
                                 std::string& words) {
  const tSectionTable& s = *tables.s;
  const tSectionTable& a = *tables.a;
  std::string& key = numberKey_;
  // One key of a chain: before + value + after, then "." + form for a
  // formed key.
  enum tKeyForm { kPlainKey, kFormedKey };
  struct Link {
    const tSectionTable* table;
    const char* before;
    const char* after;
    tKeyForm keyForm;
  };
  const auto keyOf = [&](const Link& link, std::int32_t value) {
    NumberKeyInto(key, link.before, value, link.after);
    if (link.keyForm == kFormedKey) key.append(".").append(form);
  };
  // Says the word of the first key of the chain that the tables have; when
  // none is there, reads the last key (unless only a present key is
  // wanted), so that an observer learns that it is missing. False when
  // nothing was read.
  const auto say = [&](std::int32_t value, std::initializer_list<Link> chain, tKeyNeed need) {
    for (const Link& link : chain) {
      keyOf(link, value);
      if (!link.table->table->ValueView(key).empty()) {
        AppendPart(words, RenderedValue(*link.table, key));
        return true;
      }
    }
    if (need == tKeyNeed::kIfPresent) return false;
    const Link& last = *(chain.end() - 1);
    keyOf(last, value);
    AppendPart(words, RenderedValue(*last.table, key));
    return true;
  };
  // A round ten or hundred that more digits follow; one that ends the number.
  const auto followed = [&](std::int32_t value) {
    say(value,
        {{&s, "", "+", kFormedKey},
         {&s, "", "+", kPlainKey},
         {&a, "", "+", kFormedKey},
         {&a, "", "+", kPlainKey},
         {&a, "", "", kFormedKey},
         {&a, "", "", kPlainKey}},
        tKeyNeed::kRead);
  };
  const auto ending = [&](std::int32_t value) {
    say(value, {{&s, "", "", kFormedKey}, {&s, "", "", kPlainKey}}, tKeyNeed::kRead);
  };

  if (observer_ != nullptr) {
    if (n >= 100) observer_->OnTableKey(s.name, "h.s", tables.h.form);
    if (n % 100 >= 10) observer_->OnTableKey(s.name, "d.s", tables.d.form);
  }
  bool after = preceded == tPreceded::kYes;
  if (n >= 100) {
    const std::int32_t c = n / 100;
    if (!tables.h.form.empty())
      SpeakGroup(tables, tables.h, c, n % 100 != 0 ? tMore::kYes : tMore::kNo, words);
    else if (n % 100 != 0)
      followed(c * 100);
    else
      ending(c * 100);
    n %= 100;
    after = true;
  }
  // An exact word of 21 to 99 is preferred over the ten and the unit.
  if (n > 20 && n % 10 != 0 && say(n, {{&s, "", "", kFormedKey}, {&s, "", "", kPlainKey}}, tKeyNeed::kIfPresent)) {
    return;
  }
  const bool countedTens = !tables.d.form.empty();
  if (n >= 20 || (countedTens && n >= 10)) {
    const std::int32_t c = n / 10;
    if (countedTens)
      SpeakGroup(tables, tables.d, c, n % 10 != 0 ? tMore::kYes : tMore::kNo, words);
    else if (n % 10 != 0)
      followed(c * 10);
    else
      ending(c * 10);
    n %= 10;
    after = true;
  }
  if (n > 0) {
    if (after) {
      say(n, {{&s, "+", "", kFormedKey}, {&s, "+", "", kPlainKey}, {&s, "", "", kFormedKey}, {&s, "", "", kPlainKey}},
          tKeyNeed::kRead);
    } else {
      say(n, {{&s, "", "", kFormedKey}, {&s, "", "", kPlainKey}}, tKeyNeed::kRead);
    }
  }
}

void tEngine::AppendNumber(std::string& out, std::string_view category, std::int64_t count, std::string_view form) {
  // The count is read back as a 32-bit integer that is not the mark of no
  // integer.
  if (count < INT32_MIN || count > INT32_MAX || count == kNotAnInteger) return;
  const std::string_view effective = category.empty() ? kDefaultCategory : category;
  if (!IsPlainItem(effective) || !IsPlainItem(form) || !UpperCaseIsStable()) {
    // Said as NUMBER says the argument text that would be written for it.
    std::string words;
    NumberInto(std::string(category) + "," + std::to_string(count) + "," + std::string(form), words);
    AppendPart(out, words);
    return;
  }
  tNumberTables* tables = NumberTablesOf(effective);
  if (tables == nullptr) return;
  SpeakNumber(*tables, static_cast<std::int32_t>(count), form, out);
}

bool tEngine::SpeakSigned(tNumberTables& tables, std::int32_t n, std::string_view form, std::string& out) {
  const tSectionTable& s = *tables.s;
  if (n == std::numeric_limits<std::int32_t>::min() || s.table->ValueView("minus").empty()) return false;
  std::string words;
  SpeakNumber(tables, -n, form, words);
  // A size that says nothing is not said as a bare sign.
  if (!words.empty()) {
    AppendPart(out, RenderedValue(s, "minus"));
    AppendPart(out, words);
  }
  return true;
}

// The keys of a category without rules that say decimals:
//   point        said between the whole part and the fraction
//   point.read   "number": the fraction's digits after its leading zeros
//                are one number (tři celé dvacet pět); else digit by digit
//   minus        said before a negative number
// The whole part is said in the call's form, the fraction plain; trailing
// zeros of the fraction are not said (3.50 is 3.5), nor is a fraction of
// only zeros.
void tEngine::SpeakDecimal(tNumberTables& tables, const tRuleNumber& number, std::string_view form, std::string& out) {
  if (number.whole > std::numeric_limits<std::int32_t>::max()) return;
  const auto whole = static_cast<std::int32_t>(number.whole);
  if (tables.rules != nullptr) {
    // Only what the rules say exactly: a fraction that they would round
    // (a set without fraction rules) or say without its sign says nothing,
    // as a fraction did before.
    const int set = RuleSetOf(tables, form);
    if (set < 0) return;
    tRuleKeys witness(observer_, tables.s->name);
    tables.rules->Format(static_cast<std::size_t>(set), number, *tables.rulePlurals, out,
                         bounds_.Depth() > 0 ? &bounds_ : nullptr, MemosServe() ? tables.ruleMemo.get() : nullptr,
                         observer_ != nullptr ? &witness : nullptr, tFractions::kExact);
    return;
  }
  const tSectionTable& s = *tables.s;
  if (s.table->ValueView("point").empty()) return;
  std::string words;
  if (number.negative) {
    if (s.table->ValueView("minus").empty()) return;
    AppendPart(words, RenderedValue(s, "minus"));
  }
  // Each piece must say something, or the number is not said at all.
  const auto piece = [&](std::int32_t n, std::string_view pieceForm) {
    const std::size_t before = words.size();
    SpeakNumber(tables, n, pieceForm, words);
    return words.size() != before;
  };
  if (!piece(whole, form)) return;
  if (!number.fraction.empty()) {
    const std::string_view point = RenderedValue(s, "point");
    if (point.empty()) return;
    AppendPart(words, point);
    std::string_view digits = number.fraction;
    if (SameName(TrimView(s.table->ValueView("point.read")), "number")) {
      while (digits.size() > 1 && digits.front() == '0') {
        if (!piece(0, {})) return;
        digits.remove_prefix(1);
      }
      // At most nine digits: every such number is a 32-bit count.
      if (digits.size() > 9) return;
      if (!piece(IntegerOf(digits, 0), {})) return;
    } else {
      for (const char digit : digits) {
        if (!piece(digit - '0', {})) return;
      }
    }
  }
  AppendPart(out, words);
}

namespace {

// The usual argument text of NUMBER, "<CATEGORY>,<digits>[,<form>]": an
// upper-case ASCII category, one to nine decimal digits and a form of
// lower-case ASCII letters, digits and "-", with nothing to trim, unquote or
// upper-case. Its items and number are read in one pass, the same as the
// list reading and IntegerOf give them; false for any other text.
bool ReadPlainNumberArgs(std::string_view args, std::string_view& category, std::int32_t& n, std::string_view& form) {
  const char* p = args.data();
  const char* const end = p + args.size();
  const char* const categoryStart = p;
  while (p != end && *p >= 'A' && *p <= 'Z') ++p;
  if (p == categoryStart || p == end || *p != ',') return false;
  category = std::string_view(categoryStart, static_cast<std::size_t>(p - categoryStart));
  ++p;
  const char* const digitsStart = p;
  std::int32_t value = 0;
  while (p != end && *p >= '0' && *p <= '9' && p - digitsStart < 9) value = value * 10 + (*p++ - '0');
  if (p == digitsStart || (p != end && *p != ',')) return false;
  n = value;
  form = {};
  if (p == end) return true;
  const char* const formStart = ++p;
  while (p != end && ((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '-')) ++p;
  if (p != end) return false;
  form = std::string_view(formStart, static_cast<std::size_t>(p - formStart));
  return true;
}

}  // namespace

void tEngine::NumberInto(std::string_view args, std::string& result) {
  result.clear();
  {
    std::string_view category;
    std::string_view form;
    std::int32_t n = 0;
    // 65535, the mark of no integer, is read as the list reading reads it.
    if (ReadPlainNumberArgs(args, category, n, form) && n != kNotAnInteger && UpperCaseIsStable()) {
      tNumberTables* tables = NumberTablesOf(category);
      if (tables == nullptr) return;
      if (n >= 1000) result.reserve(128);
      SpeakNumber(*tables, n, form, result);
      return;
    }
  }
  const tListItems items(args);
  const std::int32_t n = IntegerOf(items[1], kNotAnInteger);
  if (n == kNotAnInteger) {
    // A number with a decimal point, where the category says how.
    tRuleNumber decimal;
    if (items[1].find('.') == std::string_view::npos || !tRuleNumber::Read(items[1], decimal)) return;
    tNumberTables* tables = NumberTablesOf(NumberCategoryOf(items[0]));
    if (tables != nullptr) SpeakDecimal(*tables, decimal, items[2], result);
    return;
  }
  const std::string category = NumberCategoryOf(items[0]);
  const std::string_view form = items[2];

  tNumberTables* tables = NumberTablesOf(category);
  if (tables == nullptr) return;
  // Thousands and more speak several pieces: one allocation instead of the
  // string's doublings (the words of a smaller number may fit in place).
  if (n >= 1000) result.reserve(128);
  SpeakNumber(*tables, n, form, result);
}

// ------------------------------------------------------------- units

const tSectionTable* tEngine::FindTimeUnits(std::string_view variant) const {
  if (variant.empty()) return Fixed(kTimeUnitsTable);
  return FindTable(TimeUnitsTableName(variant));
}

tUnitMemos* tEngine::MemosOf(const tSectionTable& table) {
  if (!MemosServe()) return nullptr;
  if (table.memo.units == nullptr) table.memo.units = std::make_unique<tUnitMemos>();
  return table.memo.units.get();
}

std::string_view tEngine::UnitKey(std::string_view unit, std::string_view suffix, std::string_view form) {
  unitKey_.assign(unit).append(suffix).append(form);
  return unitKey_;
}

tUnitWords* tEngine::UnitWordsOf(const tSectionTable& table, std::string_view unit, std::string_view suffix) {
  tUnitMemos* const memos = MemosOf(table);
  return memos == nullptr ? nullptr : memos->WordsOf(unit, suffix);
}

std::string_view tEngine::UnitForm(const tSectionTable& table, tUnitWords* words, std::string_view unit,
                                   std::string_view suffix) {
  if (words != nullptr && words->form.Known()) return words->form.Value();
  const std::string_view form = table.table->ValueView(UnitKey(unit, suffix, ".s"));
  if (words != nullptr) words->form.Learn(form);
  return form;
}

namespace {

// The place that a word's "<key>.count" line gives.
tCountPlace CountPlaceOf(std::string_view value) {
  value = TrimView(value);
  if (SameName(value, "after")) return tCountPlace::kCountAfter;
  if (SameName(value, "none")) return tCountPlace::kNoCount;
  return tCountPlace::kCountFirst;
}

}  // namespace

tUnitWord tEngine::UnitWord(const tSectionTable& table, tUnitWords* words, std::string_view unit,
                            std::string_view suffix, std::int32_t count, tTell tell) {
  const tPluralRule& rule = PluralRule();
  if (rule.NamesCategories()) {
    const tPluralCategory category = CountCategory(rule, count);
    const tUnitWord said = UnitWordOf(table, words != nullptr ? &words->categories[category] : nullptr, unit, suffix,
                                      kCategoryNames[category], count, tell, true);
    if (said.found) return said;
  }
  const char* const plural = CountForm(count);
  tMemo<tUnitWord>* const memo = words != nullptr ? &words->words[PluralFormSlot(plural)] : nullptr;
  // The usual answer, kept: no call.
  if (memo != nullptr && memo->Known()) return memo->Value();
  return UnitWordOf(table, memo, unit, suffix, plural, count, tell, false);
}

tUnitWord tEngine::UnitWordOf(const tSectionTable& table, tMemo<tUnitWord>* memo, std::string_view unit,
                              std::string_view suffix, const char* name, std::int32_t count, tTell tell,
                              bool optional) {
  if (memo != nullptr && memo->Known()) return memo->Value();
  unitKey_.assign(unit).append(suffix).append(".").append(name);
  tUnitWord said;
  const int line = table.table->FindName(unitKey_);
  if (optional && (line < 0 || TrimView(table.table->ValueView(unitKey_)).empty())) {
    said.found = false;
  } else {
    said.place = CountPlaceOf(table.table->ValueView(unitKey_ + ".count"));
    if (tell == tTell::kYes) {
      if (observer_ != nullptr) observer_->OnPluralForm(count, name);
      said.word = RenderedValue(table, unitKey_);
    } else if (line >= 0) {
      said.word = table.Rendered(static_cast<std::size_t>(line));
    }
  }
  if (memo != nullptr) memo->Learn(said);
  return said;
}

[[gnu::always_inline]] inline void tEngine::CountedInto(std::string& part, const tSectionTable& table,
                                                        std::string_view unit, std::string_view suffix,
                                                        std::string_view category, std::int64_t count,
                                                        tEmptyCount empty) {
  part.clear();
  tUnitWords* const words = UnitWordsOf(table, unit, suffix);
  const std::string_view form = UnitForm(table, words, unit, suffix);
  // A count that NUMBER refuses unread says nothing: the unit is dropped
  // before its word is looked for. (DURATION's counts are always 32-bit.)
  const bool refused = count < INT32_MIN || count > INT32_MAX || count == kNotAnInteger;
  if (refused && empty != tEmptyCount::kKeepBoth) return;
  if (count < INT32_MIN || count > INT32_MAX) {
    part += ',';
    return;
  }
  const auto n = static_cast<std::int32_t>(count);
  // The word is chosen first for its place; an observer is told of it where
  // it is said.
  const tTell tell = observer_ == nullptr ? tTell::kYes : tTell::kNo;
  const tUnitWord chosen = UnitWord(table, words, unit, suffix, n, tell);
  const auto told = [&] {
    return tell == tTell::kYes ? chosen.word : UnitWord(table, words, unit, suffix, n, tTell::kYes).word;
  };
  switch (chosen.place) {
    case tCountPlace::kCountFirst:
      AppendNumber(part, category, count, form);
      if (part.empty() && empty != tEmptyCount::kKeepBoth) return;
      if (empty == tEmptyCount::kDropUnitAndWord) {
        AppendPart(part, told());
      } else {
        part += ',';
        part += told();
      }
      return;
    case tCountPlace::kCountAfter: {
      const std::string_view word = told();
      AppendNumber(part, category, count, form);
      if (part.empty()) return;
      if (!word.empty()) part.insert(0, std::string(word) + ",");
      return;
    }
    case tCountPlace::kNoCount:
      AppendPart(part, told());
      return;
  }
}

// ------------------------------------------------------------- CURRENCY

void tEngine::CurrencyInto(std::string_view args, std::string& result) {
  result.clear();
  const tSectionTable* cur = Fixed(kCurrencyTable);
  if (cur == nullptr) return;
  const tListItems items(args);
  char upperCategory[32];
  std::string spareCategory;
  const std::string_view category = UpperCaseView(items[0], upperCategory, spareCategory);
  const std::string_view code = TrimView(items[1]);

  double value = 0;
  if (!ReadFloatItem(items[2], value)) return;
  // An amount whose whole units do not fit in 32 bits (1e300, 1e400) would
  // be spoken as some other amount by the text split below; say nothing.
  if (!(std::fabs(value) < 2147483648.0)) return;
  if (std::round(value * 10000.0) == 0.0 && category == kDefaultCategory) {
    // The currency's own zero phrase ("zero dollars"), else the table's.
    const std::string_view own = UnitKey(code, ".empty");
    result.assign(RenderedValue(*cur, cur->table->ValueView(own).empty() ? std::string_view("empty") : own));
    return;
  }

  const std::string_view amount = items[2];
  const std::size_t dot = amount.find('.');
  const std::int32_t whole = IntegerOf(amount.substr(0, dot), 0);
  const std::int32_t fraction = dot == std::string_view::npos ? 0 : IntegerOf(amount.substr(dot + 1), 0);

  if (whole != 0 || fraction == 0) {
    // -2147483648 has no 32-bit magnitude: NUMBER refuses its text.
    const std::int64_t magnitude = whole < 0 ? -static_cast<std::int64_t>(whole) : whole;
    CountedInto(result, *cur, code, ".mod", category, magnitude, tEmptyCount::kDropUnit);
    if (result.empty()) return;
  }
  if (fraction > 0) {
    // The fraction's words are made apart: when they are empty, so is the part.
    CountedInto(partScratch_, *cur, code, ".div", category, fraction, tEmptyCount::kDropUnit);
    AppendPart(result, partScratch_);
  }
  // The sign is said only where the currency has a word for it, and not
  // for an amount that is said as zero.
  if (value < 0 && (whole != 0 || fraction > 0) && !result.empty() &&
      !cur->table->ValueView(UnitKey(code, ".minus")).empty()) {
    std::string said(RenderedValue(*cur, UnitKey(code, ".minus")));
    AppendPart(said, result);
    result.swap(said);
  }
}

// ------------------------------------------------------------- DATE

std::string_view tEngine::MonthWord(const tSectionTable& units, std::int32_t month) {
  // Months are 1 to 12; their words are kept like the units' words.
  const auto index = static_cast<std::size_t>(month);
  tUnitMemos* const memo = index < 13 ? MemosOf(units) : nullptr;
  if (memo != nullptr && memo->months[index].Known()) return memo->months[index].Value();
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, month);
  const std::string_view word =
      RenderedValue(units, UnitKey("Month.", std::string_view(digits, static_cast<std::size_t>(written.ptr - digits))));
  if (memo != nullptr) memo->months[index].Learn(word);
  return word;
}

void tEngine::DateInto(std::string_view args, std::string& result) {
  result.clear();
  const tListItems items(args);
  const tSectionTable* units = FindTimeUnits(items[3]);
  if (units == nullptr) return;
  char upperCategory[32];
  char upperFormat[32];
  std::string spareCategory;
  std::string spareFormat;
  const std::string_view category = UpperCaseView(items[0], upperCategory, spareCategory);
  const std::string_view format = UpperCaseView(items[1], upperFormat, spareFormat);

  double value = 0;
  if (!items[4].empty()) {
    // A text that cannot be read (an empty one too) says nothing, rather
    // than 30 December 1899, 00:00.
    if (!ReadDateTimeText(items[2], value)) return;
  } else if (!ReadFloatItem(items[2], value)) {
    return;
  }
  if (format.empty()) return;
  tDateFields f;
  if (!SplitDayCount(value, f)) return;

  // A number with its unit word in the plural form of the number; nothing
  // when the number speaks nothing. Appending the number's words straight
  // to the result gives what appending them as one part would.
  const auto timePart = [&](std::int32_t count, std::string_view unit) {
    CountedInto(partScratch_, *units, unit, {}, category, count, tEmptyCount::kDropUnitAndWord);
    AppendPart(result, partScratch_);
  };

  std::size_t i = 0;
  while (i < format.size()) {
    const char letter = format[i];
    while (i < format.size() && format[i] == letter) ++i;
    switch (letter) {
      case 'D':
        AppendNumber(result, category, f.day, "m");
        break;
      case 'M':
        AppendPart(result, MonthWord(*units, f.month));
        break;
      case 'H':
        timePart(f.hour, "Hour");
        break;
      case 'N':
        timePart(f.minute, "Minute");
        break;
      case 'S':
        timePart(f.second, "Second");
        break;
      case 'R':
        // There is no year 0: a day before 1 January of year 1 says none.
        if (f.year > 0) AppendNumber(result, category, f.year, kYearForm);
        break;
      case 'I':
        // The hour of a 12-hour clock, 12, 1 ... 11; its word (Clock.*)
        // is often none ("three PM").
        timePart(f.hour % 12 == 0 ? 12 : f.hour % 12, "Clock");
        break;
      case 'P':
        AppendPart(result, RenderedValue(*units, f.hour < 12 ? "AM" : "PM"));
        break;
      default:  // Y (the year is not spoken) and anything else
        break;
    }
  }
}

// ------------------------------------------------------------- DURATION

void tEngine::DurationInto(std::string_view args, std::string& result) {
  result.clear();
  const tListItems items(args);
  const tSectionTable* units = FindTimeUnits(items[1]);
  if (units == nullptr) return;
  const std::int32_t t = IntegerOf(items[0], kNotAnInteger);
  if (t == kNotAnInteger) return;
  // A negative duration says nothing, rather than a bare seconds word.
  if (t < 0) return;
  const std::int32_t s = t % 60;
  const std::int32_t m = t / 60 % 60;
  const std::int32_t h = t / 3600;

  // The number and its word are joined even when one of them is empty.
  const auto part = [&](std::int32_t count, std::string_view unit) {
    CountedInto(partScratch_, *units, unit, {}, kDefaultCategory, count, tEmptyCount::kKeepBoth);
    AppendPart(result, partScratch_);
  };
  if (h > 0) part(h, "Hour");
  if (m > 0) part(m, "Minute");
  if (s > 0 || result.empty()) part(s, "Second");
}

// ------------------------------------------------------------- the keys read

namespace {

// The plain decimal text of a number as NUMBER writes it, read back; false
// for anything else ("01", "-0", "+5", "").
bool PlainDecimal(std::string_view text, std::int32_t& value) {
  const std::int32_t read = IntegerOf(text, kNotAnInteger);
  if (read == kNotAnInteger || text.empty()) return false;
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, read);
  if (std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)) != text) return false;
  value = read;
  return true;
}

bool IsPluralWord(std::string_view suffix) { return suffix == "1" || suffix == "4" || suffix == "*"; }

// The upper-cased suffix of a unit's word: a plural form or a category, and
// either of them with ".COUNT" (where the count goes).
bool IsUnitWordSuffix(std::string_view suffix) {
  constexpr std::string_view kPlace = ".COUNT";
  if (suffix.size() > kPlace.size() && suffix.substr(suffix.size() - kPlace.size()) == kPlace) {
    suffix.remove_suffix(kPlace.size());
  }
  return IsPluralWord(suffix) || PluralCategoryOf(suffix) != kPluralCategories;
}

}  // namespace

std::string NumberCategoryOf(std::string_view item) {
  std::string category = UpperCase(item);
  if (category.empty()) category = kDefaultCategory;
  return category;
}

std::string NumbersTableName(std::string_view category) { return "Numbers(" + std::string(category) + ")"; }

std::string TimeUnitsTableName(std::string_view variant) {
  return variant.empty() ? std::string("TimeUnits") : "TimeUnits(" + std::string(variant) + ")";
}

std::int32_t LargestSpokenNumber(const tNameValueList& numbers) {
  if (!numbers.ValueView("b.s").empty() || MillionsUnbounded(numbers)) return std::numeric_limits<std::int32_t>::max();
  return kLargestOfNineDigits;
}

bool IsValueTableKey(tValueTable table, std::string_view key) {
  const std::string upper = UpperCase(key);
  const std::string_view k = upper;
  if (k == "BASE") return true;
  if (table == tValueTable::kTimeUnits) {
    if (k == "AM" || k == "PM") return true;
    for (const std::string_view unit : {"HOUR.", "MINUTE.", "SECOND.", "CLOCK."}) {
      if (k.substr(0, unit.size()) == unit) {
        const std::string_view suffix = k.substr(unit.size());
        return suffix == "S" || IsUnitWordSuffix(suffix);
      }
    }
    std::int32_t month = 0;
    return k.substr(0, 6) == "MONTH." && PlainDecimal(k.substr(6), month) && month >= 1 && month <= 12;
  }
  if (table == tValueTable::kCurrency) {
    if (k == "EMPTY" || (k.size() >= 6 && k.substr(k.size() - 6) == ".EMPTY")) return true;
    if (k.size() >= 6 && k.substr(k.size() - 6) == ".MINUS") return true;
    // The last ".MOD." or ".DIV." ends the code; the words' suffixes hold
    // neither.
    const std::size_t mod = k.rfind(".MOD.");
    const std::size_t div = k.rfind(".DIV.");
    if (mod == std::string_view::npos && div == std::string_view::npos) return false;
    const std::size_t unit = mod == std::string_view::npos   ? div
                             : div == std::string_view::npos ? mod
                                                             : std::max(mod, div);
    const std::string_view suffix = k.substr(unit + 5);
    return suffix == "S" || IsUnitWordSuffix(suffix);
  }
  // NUMBER's tables.
  const bool amount = table == tValueTable::kNumbersAmount;
  if (IsNumberRulesKey(key, amount)) return true;
  if (amount && (k == "PLURAL.1" || k == "PLURAL.4")) return true;
  if (k == "M.MAX" || k == "MINUS" || k == "POINT" || k == "POINT.READ") return true;
  if (k.size() >= 3 && k[1] == '.' && std::string_view("BMTHD").find(k[0]) != std::string_view::npos) {
    const std::string_view suffix = k.substr(2);
    if (suffix == "S" || suffix == "+" || suffix == "ONE" || IsPluralWord(suffix)) return true;
  }
  // PHONE's characters, alone or with ".m" (digits are number keys too).
  if (amount && (k.size() == 1 || (k.size() == 3 && k.substr(1) == ".M"))) return true;
  // Number words: [+]n[+][.form].
  const std::size_t dot = k.find('.');
  std::string_view number = k.substr(0, dot);
  const bool preceded = !number.empty() && number.front() == '+';
  if (preceded) number.remove_prefix(1);
  const bool followed = !number.empty() && number.back() == '+';
  if (followed) number.remove_suffix(1);
  std::int32_t n = 0;
  if (!PlainDecimal(number, n) || (preceded && followed)) return false;
  if (preceded) return n >= 1 && n <= 19;
  const bool round = (n >= 20 && n <= 90 && n % 10 == 0) || (n >= 100 && n <= 900 && n % 100 == 0);
  if (followed) return round;
  return n < 100 || round;
}

tValueCallNeeds ValueCallNeeds(std::string_view name, std::string_view expandedArgs) {
  tValueCallNeeds needs;
  const tListItems items(expandedArgs);
  std::vector<tValueKeyFamily>& out = needs.families;
  // The language's own Numbers(Amount), whatever the call's category.
  const std::string amount = "Numbers(Amount)";
  const auto table = [&needs](std::string tableName, std::string category) {
    needs.tables.push_back(tValueTableNeed{std::move(tableName), std::move(category)});
  };
  // The words of numbers of a category: its own table and Numbers(Amount).
  const auto numberWords = [&](const std::string& category) {
    table(NumbersTableName(category), category);
    table(amount, category);
    out.push_back(tValueKeyFamily{tValueKeyKind::kNumberWords, NumbersTableName(category), "", "", 0, 0, category, ""});
    out.push_back(tValueKeyFamily{tValueKeyKind::kNumberWords, amount, "", "", 0, 0, category, ""});
  };
  if (name == "NUMBER") {
    const std::string category = NumberCategoryOf(items[0]);
    numberWords(category);
    out.push_back(tValueKeyFamily{tValueKeyKind::kCounts, NumbersTableName(category), "", "", 0, kLargestWhole,
                                  category, std::string(items[2])});
  } else if (name == "CURRENCY") {
    const std::string currency("Currency");
    const std::string code = Trim(items[1]);
    const std::string category = NumberCategoryOf(items[0]);
    numberWords(category);
    needs.gate = currency;
    table(currency, "");
    out.push_back(tValueKeyFamily{tValueKeyKind::kUnit, currency, code + ".", "mod.", 0, kLargestWhole, category, ""});
    out.push_back(
        tValueKeyFamily{tValueKeyKind::kUnit, currency, code + ".", "div.", 1, kLargestFraction, category, ""});
    // A zero amount says the currency's own phrase, else the table's.
    if (UpperCase(items[0]) == kDefaultCategory) {
      out.push_back(tValueKeyFamily{tValueKeyKind::kZero, currency, code + ".", "empty", 0, 0, "", ""});
      out.push_back(tValueKeyFamily{tValueKeyKind::kZero, currency, "empty", "", 0, 0, "", ""});
    }
    // A negative amount's sign, where the currency has a word for it.
    out.push_back(tValueKeyFamily{tValueKeyKind::kKey, currency, code + ".", "minus", 0, 0, "", "", true});
  } else if (name == "DATE") {
    const std::string units = TimeUnitsTableName(items[3]);
    // Without its units DATE reads nothing else.
    needs.gate = units;
    table(units, "");
    const std::string category = NumberCategoryOf(items[0]);
    const std::string format = UpperCase(items[1]);
    needs.format = format;
    // Each letter once, whatever the format's order.
    const auto has = [&format](char letter) { return format.find(letter) != std::string::npos; };
    if (has('D') || has('H') || has('N') || has('S') || has('R') || has('I')) numberWords(category);
    if (has('D')) {
      out.push_back(tValueKeyFamily{tValueKeyKind::kCounts, NumbersTableName(category), "", "", 1, 31, category, "m"});
    }
    if (has('M')) out.push_back(tValueKeyFamily{tValueKeyKind::kNumbered, units, "Month.", "", 1, 12, "", ""});
    if (has('H')) out.push_back(tValueKeyFamily{tValueKeyKind::kUnit, units, "Hour.", "", 0, 23, category, ""});
    if (has('N')) out.push_back(tValueKeyFamily{tValueKeyKind::kUnit, units, "Minute.", "", 0, 59, category, ""});
    if (has('S')) out.push_back(tValueKeyFamily{tValueKeyKind::kUnit, units, "Second.", "", 0, 59, category, ""});
    if (has('R')) {
      out.push_back(tValueKeyFamily{tValueKeyKind::kCounts, NumbersTableName(category), "", "", 1, 9999, category,
                                    std::string(kYearForm)});
    }
    if (has('I')) {
      out.push_back(tValueKeyFamily{tValueKeyKind::kUnit, units, "Clock.", "", 1, 12, category, "", true});
    }
    if (has('P')) {
      out.push_back(tValueKeyFamily{tValueKeyKind::kKey, units, "AM", "", 0, 0, "", ""});
      out.push_back(tValueKeyFamily{tValueKeyKind::kKey, units, "PM", "", 0, 0, "", ""});
    }
  } else if (name == "DURATION") {
    const std::string units = TimeUnitsTableName(items[1]);
    const std::string category(kDefaultCategory);
    numberWords(category);
    needs.gate = units;
    table(units, "");
    out.push_back(tValueKeyFamily{tValueKeyKind::kUnit, units, "Hour.", "", 1, kLargestHours, category, ""});
    out.push_back(tValueKeyFamily{tValueKeyKind::kUnit, units, "Minute.", "", 1, 59, category, ""});
    out.push_back(tValueKeyFamily{tValueKeyKind::kUnit, units, "Second.", "", 0, 59, category, ""});
  } else if (name == "PHONE") {
    table(amount, "");
    out.push_back(tValueKeyFamily{tValueKeyKind::kNumberWords, amount, "", "", 0, 0, "", ""});
  }
  return needs;
}

// ------------------------------------------------------------- PHONE

void tEngine::PhoneInto(std::string_view args, std::string& result) {
  result.clear();
  const tListItems items(args);
  const std::string_view text = TrimView(items[0]);
  const tSectionTable* table = Fixed(kNumbersAmountTable);
  if (table == nullptr) return;

  std::size_t spoken = 0;
  std::string key;
  while (spoken < text.size()) {
    key.assign(1, text[spoken]);
    if (table->table->ValueView(key).empty()) key += ".m";
    if (table->table->ValueView(key).empty()) break;
    const std::string_view converted = RenderedValue(*table, key);
    if (!result.empty()) result += ',';
    result += converted;
    ++spoken;
    if (converted.empty()) break;
  }
  // A number is never spoken in part.
  if (spoken < text.size()) result.clear();
}

}  // namespace kestrova

// Walks the event lines of one language the way composition reads them.
#include "scnUsage.h"

#include <algorithm>
#include <utility>

#include "scnBounds.h"
#include "scnCommaList.h"
#include "scnConst.h"
#include "scnNumberRules.h"
#include "scnPhraseScanner.h"
#include "scnText.h"

namespace kestrova::author {

namespace {

// The tables and key prefixes whose values a value macro reads, as the
// engine describes the call (the tables' names upper-cased, as the event's
// table keys hold them).
void AddTableKeys(const tMacroUse& use, std::set<std::pair<std::string, std::string>>& out) {
  // Records each key family the engine says this value call reads, as its upper-cased table with
  // its key prefix. The set drops duplicates, so two calls that read the same family add one pair.
  for (const tValueKeyFamily& family : ValueCallNeeds(use.name, use.expanded).families) {
    out.emplace(UpperCase(family.table), family.prefix);
  }
}

// Walks one event's phrase the way composition expands it. It records the prompts spoken and the
// calls made into that event, and records problems into the usage. One walker serves every event
// of a language, and each WalkEvent resets the bounds and the @macro stack.
class tWalker {
 public:
  // The Macro section is looked up once for every @reference. The section of the macro table view
  // is kept so that places inside macro text point into that table; with no macro view it stays
  // -1.
  tWalker(tScenario& scenario, tLanguageUsage& usage) : scenario_(scenario), usage_(usage) {
    std::int32_t unused = 0;
    macros_ = scenario_.Engine().FindSection("Macro", &unused);
    for (const tTableView& view : usage_.tables) {
      if (view.kind == tTableKind::kMacro) macroSection_ = view.section;
    }
  }

  // Fresh bounds and an empty stack per event keep one event's expansion from exhausting the next.
  // Table keys are added only after the walk, once every call, nested ones included, is in
  // event.calls.
  void WalkEvent(tEventUsage& event, std::string_view phrase, std::int32_t offset) {
    event_ = &event;
    bounds_.StartExpansion();
    stack_.clear();
    Walk(phrase, offset, event.place, true);
    for (const tMacroUse& use : event.calls) AddTableKeys(use, event.tableKeys);
  }

 private:
  // Labels the problem with the event being walked, so WalkEvent must have set event_ first.
  void Problem(tWalkProblemKind kind, const tPlace& place, std::string text) {
    usage_.problems.push_back(tWalkProblem{kind, place, std::move(text), EventLabel(*event_)});
  }

  // Gives an estimate of the size of the expanded text. Each text walked is
  // one level of nesting in the bounds.
  std::size_t Walk(std::string_view phrase, std::int32_t offset, tPlace at, bool spoken) {
    // The guard counts one nesting level for the lifetime of this call, so a macro inside a call's
    // arguments inside a macro is three levels deep.
    const tExpansionBounds::tLevel level(bounds_);
    std::size_t size = 0;
    WalkTokens(phrase, [&](const tToken& t) {
      // Once the bounds are exhausted, the remaining tokens are neither recorded nor counted, as
      // composition stops there too.
      if (bounds_.Exhausted()) return;
      tPlace here = at;
      here.offset += t.offset;
      std::size_t piece = 0;
      switch (t.kind) {
        case TokenKind::tkNumber: {
          // A number renders to its prompt identifier at the language's offset. It is recorded
          // only where the text is spoken and the rendering is not empty, but its length counts
          // toward the size either way.
          const std::string ident = RenderPhrase(offset, t.text);
          if (spoken && !ident.empty()) event_->prompts.emplace_back(ident, here);
          piece = ident.size();
          break;
        }
        case TokenKind::tkCall: {
          // At the depth limit the call is reported, not recorded and not walked. It adds nothing
          // but its separator to the size.
          if (bounds_.AtDepthLimit()) {
            Problem(tWalkProblemKind::kDepth, here, std::string(t.text));
            break;
          }
          const std::string name = UpperCase(t.text);
          tMacroUse use{name, {}, here};
          // Only value macros get their arguments expanded by the engine with the probe
          // parameters, so that ValueCallNeeds later sees the text the handler would receive;
          // other calls keep an empty expansion.
          if (tAutoVoiceHolder::IsValueMacroName(name)) {
            use.expanded = scenario_.Engine().ExpandPhrase(offset, t.args, scenario_.ProbeParameters());
          }
          event_->calls.push_back(std::move(use));
          bounds_.Charge(t.args.size());
          tPlace inner = at;
          inner.offset += t.argsOffset;
          // The arguments are always walked for their nested calls and macros. Their prompts count
          // as spoken, and their size counts toward this text, only when the call passes prompts
          // through.
          const std::size_t args = Walk(t.args, offset, inner, spoken && tAutoVoiceHolder::PassesPromptsName(name));
          piece = tAutoVoiceHolder::PassesPromptsName(name) ? args : 0;
          break;
        }
        case TokenKind::tkMacroRef: {
          const std::string name = Trim(t.text);
          // Both a missing Macro section and a name with no value are reported as a missing macro
          // and add nothing.
          const std::string text = macros_ != nullptr ? macros_->ValueOf(name) : std::string();
          if (text.empty()) {
            Problem(tWalkProblemKind::kMissingMacro, here, name);
            break;
          }
          // A name already on the stack closes a cycle, and the chain runs from its first
          // occurrence. For example, stack A, B, C and a reference to B give "@B > @C > @B".
          for (std::size_t i = 0; i < stack_.size(); ++i) {
            if (!SameName(stack_[i], name)) continue;
            std::string chain;
            for (std::size_t j = i; j < stack_.size(); ++j) chain += "@" + stack_[j] + " > ";
            Problem(tWalkProblemKind::kCycle, here, chain + "@" + name);
            // This returns from the token's callback only, so the cycle adds nothing to the size,
            // is not charged, and the walk goes on with the next token.
            return;
          }
          if (bounds_.AtDepthLimit()) {
            Problem(tWalkProblemKind::kDepth, here, "@" + name);
            break;
          }
          bounds_.Charge(text.size());
          tPlace inner;
          inner.section = macroSection_;
          // macros_ is not null here, because empty text was reported above. The inner place is
          // the macro's own line, with offsets counted from its value.
          inner.line = static_cast<std::size_t>(macros_->FindName(name));
          stack_.push_back(name);
          piece = Walk(text, offset, inner, spoken);
          stack_.pop_back();
          break;
        }
        case TokenKind::tkParameter:
          // A parameter counts as its name plus one character.
          piece = t.text.size() + 1;
          break;
        default:
          piece = WordText(t).size();
          break;
      }
      // Each token counts one more character, as if tokens stood one apart. This is charged to the
      // bounds as it is added.
      size += piece + 1;
      bounds_.Charge(piece + 1);
    });
    return size;
  }

  tScenario& scenario_;
  tLanguageUsage& usage_;
  const tNameValueList* macros_ = nullptr;
  int macroSection_ = -1;
  tEventUsage* event_ = nullptr;
  // The engine's bounds of expansion, so that the walk stops where
  // composition would and a fan-out of macros cannot make it run away;
  // whether composition itself passes its bound, the engine tells.
  tExpansionBounds bounds_;
  // Names of the @macros being expanded, innermost last, checked for cycles.
  std::vector<std::string> stack_;
};

// The words of a number table's rules, each as a prompt of the table named
// by its rule ("%spellout-cardinal 1000:"), read by the engine's reader.
void AddRulePrompts(const tTableView& view, tLanguageUsage& usage) {
  struct tCollect final : tRuleWitness {
    const tTableView* view = nullptr;
    tLanguageUsage* usage = nullptr;
    void OnRuleWords(std::string_view set, std::string_view rule, std::string_view words) override {
      const std::string key = std::string(set) + " " + std::string(rule) + ":";
      for (const std::string& ident : SplitCommaList(words)) {
        if (!ident.empty() && ident.front() == '$') {
          usage->tablePrompts.push_back(tTablePrompt{ident, UpperCase(view->base), key, tPlace{view->section, 0, 0}});
        }
      }
    }
  };
  tNumberRules rules;
  rules.Parse(view.table->Items(), tRuleLiteral::kPhrase, view.offset);
  tCollect collect;
  collect.view = &view;
  collect.usage = &usage;
  rules.ForEachWords(collect);
}

}  // namespace

// For example, base "Events" and key "7" give "Events 7".
std::string EventLabel(const tEventUsage& event) { return event.base + " " + event.key; }

// Languages come first in the scenario's order, and kNoLanguage comes last, only when
// language-free tables exist.
std::vector<std::int32_t> LanguagesToCheck(const tScenario& scenario) {
  std::vector<std::int32_t> numbers;
  for (const tLanguage& language : scenario.Languages()) numbers.push_back(language.number);
  if (scenario.HasLanguageFreeTables()) numbers.push_back(kNoLanguage);
  return numbers;
}

// Takes each item with "=" whose key is a phrase key of its table's kind. Event values are walked,
// and value tables' rendered values give prompts. Macro tables are skipped here, since their text
// is walked where it is referenced. Number tables that state rules add their rule prompts too.
tLanguageUsage CollectUsage(tScenario& scenario, std::int32_t number) {
  tLanguageUsage usage;
  usage.number = number;
  usage.tables = scenario.SelectLanguage(number);
  tWalker walker(scenario, usage);

  for (const tTableView& view : usage.tables) {
    const tItems& items = view.table->Items();
    if (view.kind == tTableKind::kNumbers && tNumberRules::StatesRules(items)) AddRulePrompts(view, usage);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string& item = items[i];
      const std::size_t eq = item.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = item.substr(0, eq);
      if (!IsPhraseKey(view.kind, key)) continue;
      const std::string_view value = std::string_view(item).substr(eq + 1);
      const tPlace place{view.section, i, 0};
      if (view.kind == tTableKind::kEvents) {
        if (value.empty()) continue;
        usage.events.push_back(tEventUsage{view.base, key, place, std::string(value), view.offset, {}, {}, {}});
        // The walker points at this element only while the walk lasts. The next push_back may move
        // it, so the walk follows each push at once.
        walker.WalkEvent(usage.events.back(), value, view.offset);
      } else if (view.kind != tTableKind::kMacro) {
        // A value table's rendered value is split on commas, and only items beginning with "$" are
        // taken as prompts.
        const std::string rendered = RenderPhrase(view.offset, value);
        for (const std::string& ident : SplitCommaList(rendered)) {
          if (!ident.empty() && ident.front() == '$') {
            usage.tablePrompts.push_back(tTablePrompt{ident, UpperCase(view.base), key, place});
          }
        }
      }
    }
  }
  return usage;
}

// Keyed by prompt number, so different spellings of one number merge. The first place seen stays
// the source, and event prompts are added before table prompts. Identifiers PromptNumberOf rejects
// are dropped.
std::map<std::uint32_t, tPromptUse> PromptsOf(const tLanguageUsage& usage) {
  std::map<std::uint32_t, tPromptUse> prompts;
  const auto add = [&prompts](const std::string& ident, const tPlace& source) -> tPromptUse* {
    std::uint32_t number = 0;
    if (!PromptNumberOf(ident, number)) return nullptr;
    auto found = prompts.find(number);
    if (found == prompts.end()) found = prompts.emplace(number, tPromptUse{ident, {}, source}).first;
    return &found->second;
  };
  for (const tEventUsage& event : usage.events) {
    for (const auto& [ident, place] : event.prompts) {
      if (tPromptUse* use = add(ident, place)) use->events.insert(EventLabel(event));
    }
  }
  // A table prompt goes to each event that reads its table with a key prefix matching the prompt's
  // key under SameName; an empty prefix matches every key. A table prompt that no event reads
  // still gets an entry, with no events.
  for (const tTablePrompt& prompt : usage.tablePrompts) {
    tPromptUse* use = add(prompt.ident, prompt.place);
    if (use == nullptr) continue;
    for (const tEventUsage& event : usage.events) {
      for (const auto& [table, prefix] : event.tableKeys) {
        if (table == prompt.table && prompt.key.size() >= prefix.size() &&
            SameName(std::string_view(prompt.key).substr(0, prefix.size()), prefix)) {
          use->events.insert(EventLabel(event));
          break;
        }
      }
    }
  }
  return prompts;
}

namespace {

// Gathers the number needs of value calls, merged into one entry per category and form.
class tNeedCollector {
 public:
  explicit tNeedCollector(tScenario& scenario) : scenario_(scenario) {}

  // The numbers a call speaks, as the engine describes it: counts in a
  // form item, or with a unit word whose ".s" key holds the form.
  void Add(const tMacroUse& use) {
    const tValueCallNeeds needs = ValueCallNeeds(use.name, use.expanded);
    // A call whose gate table is missing speaks nothing and needs no numbers.
    if (!needs.gate.empty() && Table(needs.gate) == nullptr) return;
    if (FromParameter(needs.format)) return;
    const bool date = use.name == "DATE";
    for (const tValueKeyFamily& family : needs.families) {
      if (family.kind == tValueKeyKind::kCounts) {
        // The upper end is capped by the largest number the category's table can speak.
        Need(use, family.category, family.form, family.low, std::min(family.high, LargestSpoken(family.category)),
             date);
      } else if (family.kind == tValueKeyKind::kUnit && !FromParameter(family.prefix)) {
        const tNameValueList* units = Table(family.table);
        if (units == nullptr) continue;
        // For a unit, the form is the first list item of the units table's key made of prefix,
        // stem and "s".
        const std::string form = GetListItem(units->ValueOf(family.prefix + family.stem + "s"), 0);
        Need(use, family.category, form, family.low, std::min(family.high, LargestSpoken(family.category)), date);
      }
    }
  }

  // Moves the needs out and leaves the collector empty.
  std::vector<tNumberNeed> Take() { return std::move(needs_); }

 private:
  static bool FromParameter(std::string_view item) { return !item.empty() && item.front() == '%'; }

  const tNameValueList* Table(const std::string& name) const { return scenario_.Engine().FindSection(name); }

  // Falls back to kLargestSpoken when the category has no numbers table.
  std::int32_t LargestSpoken(const std::string& category) const {
    const tNameValueList* table = Table(NumbersTableName(NumberCategoryOf(category)));
    return table != nullptr ? LargestSpokenNumber(*table) : kLargestSpoken;
  }

  void Need(const tMacroUse& use, std::string category, std::string_view form, std::int32_t low, std::int32_t high,
            bool date) {
    category = NumberCategoryOf(category);
    if (FromParameter(category) || FromParameter(form)) return;
    // A repeated category and form widens the range. For example, 1..31 from DATE, then 0..59 from
    // another call, give 0..59, and dateOnly becomes false. The first call's place and macro stay.
    for (tNumberNeed& need : needs_) {
      if (need.category == category && need.form == form) {
        need.low = std::min(need.low, low);
        need.high = std::max(need.high, high);
        need.dateOnly = need.dateOnly && date;
        return;
      }
    }
    needs_.push_back(tNumberNeed{category, std::string(form), low, high, use.place, date, use.name});
  }

  tScenario& scenario_;
  std::vector<tNumberNeed> needs_;
};

}  // namespace

// Calls are added in event order, so each need stands at the first call that asks for it.
std::vector<tNumberNeed> NumberNeedsOf(tScenario& scenario, const tLanguageUsage& usage) {
  tNeedCollector collector(scenario);
  for (const tEventUsage& event : usage.events) {
    for (const tMacroUse& use : event.calls) collector.Add(use);
  }
  return collector.Take();
}

}  // namespace kestrova::author

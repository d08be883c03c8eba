// The trace of a composition, told by the engine's observer.
#include "scnExplain.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "scnCommaList.h"
#include "scnNumberText.h"
#include "scnPhraseScanner.h"
#include "scnText.h"
#include "scnTrace.h"
#include "uVoiceRequest.h"

namespace kestrova::author {

namespace {

// One level of the chain a prompt passed through: the event line, an
// @macro or a call. A call's label gains its arguments and the branch it
// chose once the handler runs, after its arguments' prompts were recorded.
struct tFrame {
  // Set by OnCallBegin and rewritten by OnCall once the arguments are known.
  std::string label;
  // Set by OnBranch with the branch the call took; empty when none was reported.
  std::string note;
};

// what tells how the prompt arose, as a number phrase or a table key. chain is a copy of frames_
// at the time of recording; its shared pointers let later OnCall and OnBranch changes show in
// origins already recorded.
struct tOrigin {
  std::string what;
  std::vector<std::shared_ptr<tFrame>> chain;  // outermost first
};

// The origins recorded for one identifier, in the order they were made, and
// how many of them answer items have used.
struct tOrigins {
  std::vector<tOrigin> list;
  // Index of the next origin Explain hands out, so repeated identifiers in one answer get
  // successive origins.
  std::size_t used = 0;
};

// Observes one identifier's composition at a time. Start must run before each composition, because
// frames, origins, notes and the pending plural form would otherwise carry over.
class tExplainer : public tComposeObserver {
 public:
  explicit tExplainer(std::map<std::string, std::string> sectionNames) : sectionNames_(std::move(sectionNames)) {}

  void Start() {
    frames_.clear();
    origins_.clear();
    notes_.clear();
    plural_.reset();
  }

  // Pushes the event-line frame, which nothing pops; Start clears it. It is chain[0], which
  // Explain leaves out.
  void OnIdentPhrase(std::string_view section, std::string_view key, std::int32_t /*offset*/,
                     std::string_view /*phrase*/) override {
    Push(SectionName(section) + " " + std::string(key));
  }
  void OnPhrasePrompt(std::string_view number, std::int32_t offset, std::string_view ident) override {
    // A prompt with an empty identifier is not recorded.
    if (ident.empty()) return;
    std::string what = "number " + std::string(number);
    if (offset != 0) what += " + Base " + PromptIdent(static_cast<std::uint32_t>(offset));
    Record(ident, std::move(what));
  }
  void OnCallBegin(std::string_view name) override { Push(std::string(name) + "(...)"); }
  // Relabels the innermost frame, the one OnCallBegin pushed.
  void OnCall(std::string_view name, std::string_view arguments) override {
    if (!frames_.empty()) frames_.back()->label = std::string(name) + "(" + std::string(arguments) + ")";
  }
  void OnCallEnd(std::string_view /*name*/, std::string_view /*result*/) override { Pop(); }
  void OnMacroBegin(std::string_view name, bool found) override {
    if (found) {
      Push("@" + std::string(name));
    } else {
      Note("@" + std::string(name) + " is no macro of this language: it gave nothing");
    }
  }
  void OnMacroEnd(std::string_view /*name*/) override { Pop(); }
  void OnTableKey(std::string_view table, std::string_view key, std::string_view value) override {
    std::string what = SectionName(table) + " " + std::string(key);
    // A plural form applies only to the next table key ending in "." plus the form, and is then
    // cleared. For example, form one for count 1 on key Apple.one adds "plural form one of 1".
    if (plural_ && key.size() > plural_->second.size() &&
        key.substr(key.size() - plural_->second.size() - 1) == "." + plural_->second) {
      what += ", plural form " + plural_->second + " of " + std::to_string(plural_->first);
      plural_.reset();
    }
    // Splits the value on commas; the condition pos <= size also visits an empty last item. Only
    // items that read as prompt numbers are recorded.
    std::size_t pos = 0;
    while (pos <= value.size()) {
      std::size_t comma = value.find(',', pos);
      if (comma == std::string_view::npos) comma = value.size();
      const std::string_view item = value.substr(pos, comma - pos);
      std::uint32_t number = 0;
      if (PromptNumberOf(item, number)) Record(item, what);
      pos = comma + 1;
    }
  }
  void OnPluralForm(std::int32_t count, std::string_view form) override {
    plural_ = std::make_pair(count, std::string(form));
  }
  void OnBranch(std::string_view macro, bool condition) override {
    // A branch with no open frame is dropped; otherwise the note goes on the innermost frame.
    if (frames_.empty()) return;
    if (macro == "IF") {
      frames_.back()->note = condition ? "condition true" : "condition false";
    } else {
      frames_.back()->note = condition ? "true branch" : "else branch";
    }
  }
  void OnBound(tExpansionBound bound) override {
    Note(bound == tExpansionBound::kDepth ? "nesting passed the depth bound: a piece was left out"
                                          : "the composed text passed the size bound: composing stopped");
  }

  // The origin of the next unexplained prompt with this identifier.
  std::string Explain(std::string_view ident) {
    // Returns "origin not seen" when no origin was recorded for the identifier or all of its
    // origins are used.
    const auto found = origins_.find(Canonical(ident));
    if (found == origins_.end() || found->second.used >= found->second.list.size()) return "origin not seen";
    const tOrigin& origin = found->second.list[found->second.used++];
    std::string text = origin.what;
    // The event line heads the block; the chain shows what lies between.
    for (std::size_t i = origin.chain.size(); i-- > 1;) {
      text += " < " + origin.chain[i]->label;
      if (!origin.chain[i]->note.empty()) text += " " + origin.chain[i]->note;
    }
    return text;
  }

  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  std::string SectionName(std::string_view base) const {
    // Looks up by upper-cased base; an unknown base is shown in brackets as given.
    const auto found = sectionNames_.find(UpperCase(base));
    return found != sectionNames_.end() ? "[" + found->second + "]" : "[" + std::string(base) + "]";
  }
  // Each note once: a cycle hits the depth bound many times.
  void Note(std::string note) {
    if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(std::move(note));
  }
  void Push(std::string label) { frames_.push_back(std::make_shared<tFrame>(tFrame{std::move(label), {}})); }
  void Pop() {
    if (!frames_.empty()) frames_.pop_back();
  }
  // Identifiers are compared in their canonical form.
  static std::string Canonical(std::string_view ident) {
    // Spellings that read as the same prompt number map to one key; other text is kept as is.
    std::uint32_t number = 0;
    return PromptNumberOf(ident, number) ? PromptIdent(number) : std::string(ident);
  }
  void Record(std::string_view ident, std::string what) {
    origins_[Canonical(ident)].list.push_back(tOrigin{std::move(what), frames_});
  }

  std::map<std::string, std::string> sectionNames_;
  std::vector<std::shared_ptr<tFrame>> frames_;
  std::map<std::string, tOrigins> origins_;
  std::vector<std::string> notes_;
  std::optional<std::pair<std::int32_t, std::string>> plural_;
};

// Empty text adds nothing; otherwise every comma-separated piece is added, including empty ones,
// so "a,,b" gives three items.
void AddItems(const std::string& result, std::vector<std::string>& items) {
  if (result.empty()) return;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = result.find(',', pos);
    items.push_back(result.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) return;
    pos = comma + 1;
  }
}

}  // namespace

bool TraceRequest(tScenario& scenario, const tTraceRequest& request, const tCatalogue* catalogue, tTraceResult& result,
                  std::string& error) {
  tRequestFields fields;
  fields.section = request.section;
  if (request.language != kNoLanguage) fields.language = std::to_string(request.language);
  fields.idents = request.idents;
  fields.params = request.parameters;
  tVoiceRequest voice;
  // The request is built as text and read the way the plug-in reads one, so the same refusals and
  // error texts apply.
  if (!voice.Read(RequestText(fields), error)) {
    if (error == kErrTooBigIdentList) {
      error += " (a request selects at most " + std::to_string(kIdentListLimit - 1) + " identifiers; \"" +
               request.idents.value_or("") + "\" selects more)";
    } else if (error == kErrBadIdentList) {
      error +=
          " (\"" + request.idents.value_or("") + "\": identifiers are numbers and ranges a-b, or the whole of it 0-)";
    }
    return false;
  }
  tAutoVoiceHolder& engine = scenario.Engine();
  const std::int32_t language = voice.Language();
  const std::string& section = voice.Section();
  // On refusal, the known causes get explanations: no language with a section other than the
  // default, a language the scenario lacks, or tables that failed to build.
  if (!voice.LanguageServes(engine.SelectLanguage(language))) {
    error = kErrSetLanguage;
    if (language == kRequestNoLanguage) {
      error += " (without a language only section " + std::string(kDefaultSection) +
               " is composed, and this request names " + section + ")";
    } else if (!engine.IsLanguage(language)) {
      error += " (the scenario lists no language " + std::to_string(language) + ")";
    } else {
      error += " (the tables of language " + std::to_string(language) + " could not be built)";
    }
    return false;
  }
  std::map<std::string, std::string> sectionNames;
  // Maps each table base of the language, upper-cased, to the name of its section; views with a
  // negative section index are skipped.
  for (const tTableView& view : scenario.SelectLanguage(language)) {
    if (view.section >= 0) {
      sectionNames[UpperCase(view.base)] = scenario.Store().Sections()[static_cast<std::size_t>(view.section)].name;
    }
  }

  tExplainer explainer(std::move(sectionNames));
  const tObserving observing(engine, explainer);
  result.text = "# " + section + " in " + scenario.LanguageLabel(language) + "\n";

  bool ended = false;  // a range ended at an identifier without a line
  // Called once per selected identifier. stop reports that the identifier has no line; that is
  // recorded in ended for the open-range check below.
  const auto composeOne = [&](std::int32_t ident, bool& stop, std::string& out) {
    explainer.Start();
    // out is the whole answer shared by all identifiers, so this identifier's part is whatever it
    // appended.
    const std::size_t before = out.size();
    engine.AppendRangeIdentMessage(section, voice.Params(), ident, stop, out);
    const std::string composed = out.substr(before);
    if (stop) {
      ended = true;
      result.text += std::to_string(ident) + ": no line\n";
      return;
    }
    result.text += std::to_string(ident) + ": " + composed + "\n";
    std::vector<std::string> items;
    AddItems(composed, items);
    for (const std::string& item : items) {
      std::uint32_t number = 0;
      if (!PromptNumberOf(item, number)) {
        result.text += "  " + (item.empty() ? std::string("(empty item)") : item) + "\tnot a prompt\n";
        continue;
      }
      result.text += "  " + item;
      if (catalogue != nullptr) {
        const std::string* words = catalogue->WordsOf(item);
        result.text += "\t" + (words != nullptr ? *words : std::string("?"));
      }
      result.text += "\t" + explainer.Explain(item) + "\n";
    }
    for (const std::string& note : explainer.Notes()) result.text += "  note: " + note + "\n";
    // Items of all identifiers are gathered in order for PromptsToPlay.
    result.items.insert(result.items.end(), items.begin(), items.end());
  };
  // Bounded as the plug-in bounds one request.
  engine.SetRequestBounds(kMaxRequestWork);
  voice.ComposeSelection(
      composeOne, [&engine] { return engine.Cut().request; }, result.answer);
  // When the work bound cut the request, it returns with a note and skips the open-range check.
  if (engine.Cut().request) {
    // Shifting by 20 turns bytes into MiB; for example, 8388608 bytes reads as 8.
    result.text += "# the answer reached the bound of " + std::to_string(kMaxRequestWork >> 20) +
                   " MiB of composition: the plug-in leaves the rest of it empty\n";
    return true;
  }
  // Only for the default open range in range mode: if the range did not end early, probe the
  // identifier just past its end to tell whether lines lie beyond reach.
  const bool openRange = !voice.ListMode() && voice.FirstIdent() == 0 && voice.LastIdent() == kOpenRangeLast;
  if (openRange && !ended) {
    // Lines beyond the end of the open range are never reached by one.
    bool none = true;
    engine.SetRequestBounds(kMaxRequestWork);
    engine.ComposeRangeIdent(section, voice.Params(), kOpenRangeLast + 1, none);
    if (!none) {
      result.text += "# a request's open range " + std::string(kOpenRange) + " ends at identifier " +
                     std::to_string(kOpenRangeLast) + ": the lines from " + std::to_string(kOpenRangeLast + 1) +
                     " on are not composed\n";
    }
  }
  return true;
}

}  // namespace kestrova::author

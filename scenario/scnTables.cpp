// A language's tables and what the engine learns about them (scnTables.h).
#include "scnTables.h"

#include <utility>

#include "scnNumberText.h"
#include "scnPhraseScanner.h"
#include "scnStore.h"
#include "scnText.h"

namespace kestrova {

namespace {

// The base names of the fixed tables, in the order of tFixedTable.
constexpr std::string_view kFixedTableNames[] = {"Macro", "Currency", "TimeUnits", "Numbers(Amount)"};

}  // namespace

// ------------------------------------------------------------------ kept tokens

const tKeptPhrase* tKeptPhrases::Of(std::string_view phrase) {
  // A nullptr return tells the caller to scan the text itself each time. The empty and overlong
  // checks come first, so such texts never touch the map.
  if (phrase.size() > kMaxKeptPhraseLength || phrase.empty()) return nullptr;
  // The key is the address of the text's first character, not its contents. Two equal texts at
  // different places in the lines are therefore kept apart, and a copy of a text never finds the
  // kept one.
  if (const auto found = phrases_.find(phrase.data()); found != phrases_.end()) {
    // Another text that starts at the same place is read each time.
    return found->second.length == phrase.size() ? &found->second : nullptr;
  }
  // The cap is checked before scanning and the phrase is then added whole. So the phrase that
  // crosses the cap is still kept, and only the phrases after it are refused.
  if (tokens_ >= cap_) return nullptr;
  tKeptPhrase kept;
  kept.length = phrase.size();
  tTokenScanner scanner(phrase);
  for (;;) {
    const tToken token = scanner.Next();
    if (token.kind == TokenKind::tkEnd) break;
    tKeptToken& item = kept.tokens.emplace_back();
    // Copies the scanned token into the base part of the kept token; its memos stay unknown until
    // expansion learns them.
    static_cast<tToken&>(item) = token;
    // IntegerOf gives -1 when the text does not read as an integer, for example a run of nines
    // past the int range. That is the field's "not a number".
    if (token.kind == TokenKind::tkNumber) item.number = IntegerOf(token.text, -1);
  }
  // Each phrase costs its tokens plus one, so even a phrase with no tokens uses some of the cap;
  // three tokens cost 4.
  const std::size_t added = kept.tokens.size() + 1;
  // The count grows only after the insert succeeds. If the insert throws, neither the map nor
  // tokens_ has changed.
  const tKeptPhrase* const stored = &phrases_.emplace(phrase.data(), std::move(kept)).first->second;
  tokens_ += added;
  return stored;
}

// ------------------------------------------------------------------ unit words

tUnitWords* tUnitMemos::WordsOf(std::string_view unit, std::string_view suffix) {
  for (tUnitWords& words : units) {
    const std::string_view name = words.name;
    // Compares the stored name in two parts so that no joined string is built for a lookup. For
    // example, unit "USD" with suffix ".mod" matches the 7-character name "USD.mod".
    if (name.size() == unit.size() + suffix.size() && name.substr(0, unit.size()) == unit &&
        name.substr(unit.size()) == suffix) {
      return &words;
    }
  }
  if (units.size() >= kKeptUnits) return nullptr;
  // Within the reserve: the words handed out before stay where they are.
  // The name is made first, so that no unit is kept under half its name.
  assert(units.capacity() >= kKeptUnits);
  std::string name;
  name.reserve(unit.size() + suffix.size());
  name.append(unit).append(suffix);
  tUnitWords& added = units.emplace_back();
  added.name = std::move(name);
  return &added;
}

// ------------------------------------------------------------------ tables

std::string_view tSectionTable::Rendered(std::size_t line) const {
  // The list is sized on the first render rather than when the table is built, so tables never
  // rendered cost nothing here.
  tMemoList<std::string>& rendered = memo.rendered;
  if (rendered.Count() == 0) rendered.Allocate(table->Count());
  assert(rendered.Count() == table->Count() && line < rendered.Count());
  if (!rendered.Known(line)) {
    const std::string_view item = table->Items()[line];
    // find gives npos for a line without '=', and npos + 1 wraps to 0, so the whole line is taken
    // as the value. For "k=v" it is "v".
    const std::string_view text = item.substr(item.find('=') + 1);
    // An empty value is learnt as an empty string without calling RenderPhrase.
    rendered.Learn(line, text.empty() ? std::string() : RenderPhrase(offset, text));
  }
  return rendered.Value(line);
}

const tPluralRule& tSectionTable::PluralRule() const {
  tMemo<tPluralRule>& plural = memo.plural;
  // Learn returns a reference to the stored rule, so the first call and later ones hand back the
  // same object.
  return plural.Known() ? plural.Value() : plural.Learn(tPluralRule::FromTable(table.get()));
}

// ------------------------------------------------------------------ a load's tables

tSharedTables::tSharedTables(std::shared_ptr<const SectionStore> store) : store_(std::move(store)) {}

const tSectionTable* tSharedTables::TableOf(std::size_t section, std::string_view baseName) {
  // operator[] makes an empty list for a section met for the first time.
  std::vector<std::unique_ptr<tSectionTable>>& tables = bySection_[section];
  for (const auto& table : tables) {
    // A base name already read for this section returns the table built then. Another base name
    // builds a second table over the same section.
    if (SameName(table->name, baseName)) return table.get();
  }
  auto entry = std::make_unique<tSectionTable>();
  entry->name = UpperCase(baseName);
  entry->section = section;
  entry->table = std::make_unique<const tNameValueList>(store_->Sections()[section].lines);
  // A missing or unreadable "Base" gives offset 0.
  entry->offset = IntegerOf(entry->table->ValueView("Base"), 0);
  // keySpec is a view into the table's own lines, which is why the table is built and stored
  // before it is read.
  entry->keySpec = TrimView(entry->table->ValueView("Key"));
  tables.push_back(std::move(entry));
  return tables.back().get();
}

tNumberTables* tSharedTables::NumbersOf(std::string_view category, const tSectionTable* s,
                                        const tSectionTable* a) const {
  for (const auto& tables : numbers_) {
    // A linear search over every category made in the load. It matches only the same category over
    // the same pair of tables.
    if (tables->s == s && tables->a == a && tables->category == category) return tables.get();
  }
  return nullptr;
}

tNumberTables* tSharedTables::AddNumbers(std::unique_ptr<tNumberTables> tables) {
  // Held by unique_ptr, so the returned pointer stays valid when later additions grow the vector.
  numbers_.push_back(std::move(tables));
  return numbers_.back().get();
}

void tSharedTables::NoteLanguage() {
  // languages_ stops at kKeptPhraseLanguages, so the cap grows with each of the first languages
  // and then holds. With two languages noted it is twice kMaxKeptPhraseTokens.
  if (languages_ < kKeptPhraseLanguages) ++languages_;
  phrases_.AllowTokens(kMaxKeptPhraseTokens * languages_);
}

// ------------------------------------------------------------------ a language's tables

tLanguageTables::tLanguageTables(std::shared_ptr<tSharedTables> shared, std::int32_t number, std::string_view name)
    : shared_(std::move(shared)), sections_(number, name) {
  shared_->NoteLanguage();
}

// The table of a base name exists when a section names it in the selected
// language (tLanguageSections::SectionOf).
const tSectionTable* tLanguageTables::Find(std::string_view baseName) {
  if (baseName.empty()) return nullptr;
  if (const auto it = byName_.find(baseName); it != byName_.end()) return it->second;

  // A miss (section < 0) is not stored in byName_, so that name is searched in the store again on
  // each call.
  const std::ptrdiff_t section = sections_.SectionOf(*shared_->Store(), baseName);
  if (section < 0) return nullptr;
  const tSectionTable* const found = shared_->TableOf(static_cast<std::size_t>(section), baseName);
  // Past kKeptTableNames the table is still returned, but later Finds of that name redo SectionOf.
  if (byName_.size() < kKeptTableNames) byName_.emplace(found->name, found);
  return found;
}

const tSectionTable* tLanguageTables::LearnFixed(tFixedTable which) {
  // Learn keeps a null result too, so a missing fixed table is looked for only once.
  return fixed_[which].Learn(Find(kFixedTableNames[which]));
}

const tSectionTable* tLanguageTables::FindEvents(std::string_view section) {
  // lastEvents_ starts empty and lastEventsTable_ null, so an empty section name gives null
  // without a Find.
  if (section != lastEvents_) {
    // The name is noted before its table, so that the two always match.
    const tSectionTable* const found = Find(section);
    lastEvents_.assign(section);
    lastEventsTable_ = found;
  }
  return lastEventsTable_;
}

}  // namespace kestrova

// Fuzzes scenario loading: the input (after two choice bytes) is a whole
// scenario file. It is parsed in memory and loaded from disk, a language is
// selected, and a few identifiers of a few sections are composed. Beyond
// "no crash, no hang", the two ways of reading must agree and the store
// must keep its line rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "scnEngineTesting.h"
#include "scnStore.h"
#include "scnText.h"
#include "scnVoices.h"

namespace {

using namespace kestrova;

void CheckStoreLines(const SectionStore& store) {
  for (const SectionStore::Section& section : store.Sections()) {
    if (!section.name.empty()) {
      fuzz::Check(!IsTrimChar(section.name.front()) && !IsTrimChar(section.name.back()), "section names are trimmed",
                  section.name);
    }
    for (const std::string& line : section.lines) {
      fuzz::Check(!line.empty(), "no empty lines are kept", section.name);
      fuzz::Check(line.front() != ';', "comment lines are skipped", line);
      fuzz::Check(!IsTrimChar(line.front()) && !IsTrimChar(line.back()), "lines are trimmed", line);
      fuzz::Check(!(line.front() == '[' && line.back() == ']'), "a header is no line", line);
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) {
        fuzz::Check(eq == 0 || !IsTrimChar(line[eq - 1]), "names are trimmed", line);
        fuzz::Check(eq + 1 == line.size() || !IsTrimChar(line[eq + 1]), "values are trimmed", line);
      }
    }
  }
}

bool SameStore(const SectionStore& a, const SectionStore& b) {
  const auto& x = a.Sections();
  const auto& y = b.Sections();
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](const SectionStore::Section& s, const SectionStore::Section& t) {
                      return s.name == t.name && s.lines == t.lines;
                    });
}

// The base names of the file's tables: section names without a language
// suffix, plus the ones the engine itself reads.
std::vector<std::string> SomeBaseNames(const SectionStore& store) {
  std::vector<std::string> names = {"Events", "Macro"};
  for (const SectionStore::Section& section : store.Sections()) {
    if (names.size() >= 6) break;
    names.push_back(section.name.substr(0, section.name.rfind('.')));
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchScenario scratch;
  fuzz::Reader in(data, size);
  const std::uint8_t languagePick = in.Byte();
  const std::uint8_t identPick = in.Byte();
  const std::string_view bytes = in.Rest();

  const SectionStore parsed = SectionStore::Parse(bytes);
  CheckStoreLines(parsed);
  // Lookups by name agree with the section list: the last match wins.
  for (const SectionStore::Section& section : parsed.Sections()) {
    const tItems* lines = parsed.FindSectionLines(section.name);
    fuzz::Check(lines != nullptr, "every listed section is found", section.name);
  }

  if (!scratch.Write(bytes)) return 0;
  tTestVoiceHolder holder;
  fuzz::LoadInto(holder, scratch.Directory(), scratch.FileName());
  if (holder.Store() != nullptr) {
    fuzz::Check(SameStore(*holder.Store(), parsed), "a loaded file reads like its parsed bytes",
                std::string(bytes.substr(0, 200)));
  }
  fuzz::SelectSomeLanguage(holder, languagePick);

  const tNameValueList parameters = fuzz::SampleParameters();
  const std::int32_t firstIdent = identPick % 16 == 15 ? -5 : identPick % 16;
  for (const std::string& base : SomeBaseNames(parsed)) {
    std::int32_t offset = 0;
    const tNameValueList* table = holder.FindSection(base, &offset);
    const bool keyed = table != nullptr && !TrimView(table->ValueView("Key")).empty();
    for (std::int32_t ident = firstIdent; ident < firstIdent + 4; ++ident) {
      const std::string composed = holder.ComposeIdent(base, parameters, ident);
      if (table == nullptr || keyed) continue;
      // A line's tokens are kept once read; a copy of the phrase, read
      // afresh, must compose the same, the first time and the next.
      const std::string phrase(TrimView(table->ValueView(std::to_string(static_cast<std::uint32_t>(ident)))));
      if (phrase.empty()) continue;
      const std::string fresh = holder.ExpandPhrase(offset, phrase, parameters);
      fuzz::Check(composed == fresh, "a kept phrase composes as a fresh one", phrase.substr(0, 200));
      fuzz::Check(holder.ComposeIdent(base, parameters, ident) == fresh, "a kept phrase composes alike again",
                  phrase.substr(0, 200));
    }
    // The processor's range walk: upwards until an identifier has no line.
    bool stop = false;
    for (std::int32_t ident = 0; ident < 64; ++ident) {
      const std::string text = holder.ComposeRangeIdent(base, parameters, ident, stop);
      if (text.empty() && stop) break;
    }
  }
  return 0;
}

// The scenario store. A file is read in two passes over its lines (one to
// count, one to keep), so that a hostile or merely huge file costs time and
// memory in proportion to its size. Built by one thread; then any.
#include "scnStore.h"

#include <algorithm>
#include <cassert>

#include "os.h"
#include "scnError.h"
#include "scnNameIndex.h"
#include "scnText.h"

namespace kestrova {

SectionStore SectionStore::Load(const std::string& path, std::uint64_t maxBytes, const std::atomic<bool>* stop) {
  if (!os::FileExists(path)) return {};
  std::string bytes;
  std::string error;
  if (!os::ReadWholeFile(path, bytes, error, maxBytes)) {
    throw tScnError("Cannot open file \"" + path + "\". " + error);
  }
  return Parse(bytes, stop);
}

// Called for every line of a file: the usual small columns go straight in,
// the rare wide ones through AddWidePosition.
inline void SectionStore::AddPosition(std::uint32_t line, std::uint32_t nameColumn, std::uint32_t valueColumn) {
  // The value never starts before the name.
  assert(nameColumn >= 1 && valueColumn >= nameColumn);
  const std::uint32_t indent = nameColumn - 1;
  const std::uint32_t shift = valueColumn - nameColumn;
  if (indent < kWide && shift < kWide) {
    positions_.push_back(tPackedPosition{line, static_cast<std::uint16_t>(indent), static_cast<std::uint16_t>(shift)});
  } else {
    AddWidePosition(line, nameColumn, valueColumn);
  }
}

void SectionStore::AddWidePosition(std::uint32_t line, std::uint32_t nameColumn, std::uint32_t valueColumn) {
  wide_.emplace_back(positions_.size(), tLinePosition{line, nameColumn, valueColumn});
  positions_.push_back(tPackedPosition{line, kWide, kWide});
}

SectionStore SectionStore::Parse(std::string_view bytes, const std::atomic<bool>* stop) {
  SectionStore store;
  // The lines end at the first NUL byte.
  const std::string_view text = bytes;
  // A file of millions of lines takes seconds to parse: Finalize_Plugin
  // must not wait for that. Looked at every few thousand lines of each
  // pass, so that the usual file pays nothing for it.
  std::size_t untilStopCheck = kLoadStopCheckLines;
  const auto checkStop = [&untilStopCheck, stop] {
    if (--untilStopCheck != 0) return;
    untilStopCheck = kLoadStopCheckLines;
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw tScnError(kLoadStopped);
  };
  // Counted first, so that the sections and their line lists are sized
  // exactly: memory stays a small multiple of the file, whatever its shape.
  const auto isHeader = [](std::string_view line) {
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
  };
  std::vector<std::uint32_t> lineCounts;
  std::size_t sectionLines = 0;
  ForEachLineView(text, [&](std::string_view raw) {
    checkStop();
    const std::string_view line = TrimView(raw);
    if (line.empty() || line.front() == ';') return;
    if (isHeader(line)) {
      lineCounts.push_back(0);
    } else if (!lineCounts.empty()) {
      ++lineCounts.back();
      ++sectionLines;
    }
  });
  store.sections_.reserve(lineCounts.size());
  store.headerLines_.reserve(lineCounts.size());
  store.positions_.reserve(sectionLines);

  Section* current = nullptr;
  std::uint32_t fileLine = 0;
  ForEachLineView(text, [&](std::string_view raw) {
    checkStop();
    ++fileLine;
    const std::string_view line = TrimView(raw);
    if (line.empty() || line.front() == ';') return;
    if (isHeader(line)) {
      store.sections_.push_back(Section{Trim(line.substr(1, line.size() - 2)), {}});
      store.headerLines_.push_back(fileLine);
      current = &store.sections_.back();
      current->lines.reserve(lineCounts[store.sections_.size() - 1]);
      return;
    }
    if (current == nullptr) {  // lines before the first header
      store.linesBeforeFirstSection_.push_back(fileLine);
      return;
    }
    // Columns are offsets in the raw line: the trimmed line is a view into it.
    const auto columnOf = [raw](std::string_view at) { return static_cast<std::uint32_t>(at.data() - raw.data()) + 1; };
    const std::uint32_t nameColumn = columnOf(line);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      store.AddPosition(fileLine, nameColumn, nameColumn);
      current->lines.emplace_back(line);
      return;
    }
    const std::string_view name = TrimView(line.substr(0, eq));
    const std::string_view value = TrimView(line.substr(eq + 1));
    store.AddPosition(fileLine, nameColumn,
                      value.empty() ? static_cast<std::uint32_t>(raw.size()) + 1 : columnOf(value));
    std::string entry;
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name).append("=").append(value);
    current->lines.push_back(std::move(entry));
  });

  // The index of the last section of each name: a later section of a name
  // takes the slot of the earlier one.
  store.lastByName_.Reset(store.sections_.size());
  for (std::size_t i = 0; i < store.sections_.size(); ++i) {
    const std::string& name = store.sections_[i].name;
    store.lastByName_.AddLast(
        NameHash(name), i, [&store, &name](std::size_t other) { return SameName(store.sections_[other].name, name); });
  }
  return store;
}

SectionStore::tLinePosition SectionStore::PositionOf(std::size_t section, std::size_t line) const {
  const auto first = std::upper_bound(positions_.begin(), positions_.end(), headerLines_[section],
                                      [](std::uint32_t header, const tPackedPosition& p) { return header < p.line; });
  const std::size_t index = static_cast<std::size_t>(first - positions_.begin()) + line;
  assert(line < sections_[section].lines.size() && index < positions_.size());
  const tPackedPosition& packed = positions_[index];
  if (packed.indent == kWide) {
    const auto wide = std::lower_bound(wide_.begin(), wide_.end(), index,
                                       [](const auto& entry, std::size_t at) { return entry.first < at; });
    assert(wide != wide_.end() && wide->first == index);
    return wide->second;
  }
  const std::uint32_t nameColumn = packed.indent + 1U;
  return tLinePosition{packed.line, nameColumn, nameColumn + packed.valueShift};
}

tLanguageSections::tLanguageSections(std::int32_t number, std::string_view name) {
  if (number == -1) return;
  noLanguage_ = false;
  numSuffix_ = "." + std::to_string(number);
  nameSuffix_ = "." + UpperCase(TrimView(name));
  // A name ending in nameSuffix_ that also ends in numSuffix_ is read by
  // its number suffix, and so names another base.
  nameForm_ = nameSuffix_ == numSuffix_ ||
              !(nameSuffix_.size() >= numSuffix_.size() &&
                std::string_view(nameSuffix_).substr(nameSuffix_.size() - numSuffix_.size()) == numSuffix_);
}

std::ptrdiff_t tLanguageSections::SectionOf(const SectionStore& store, std::string_view baseName) const {
  if (baseName.empty()) return -1;
  if (noLanguage_) return baseName.find('.') != std::string_view::npos ? -1 : store.FindSection(baseName);
  std::string name(baseName);
  name += numSuffix_;
  const std::ptrdiff_t byNumber = store.FindSection(name);
  name.resize(baseName.size());
  name += nameSuffix_;
  const std::ptrdiff_t byName = store.FindSection(name);
  if (byNumber < 0 && (byName < 0 || !nameForm_)) return -1;
  if (byNumber >= 0 && (byName < 0 || !store.Sections()[static_cast<std::size_t>(byNumber)].lines.empty())) {
    return byNumber;
  }
  return byName;
}

tItems SectionStore::SectionNames() const {
  tItems names;
  names.reserve(sections_.size());
  for (const Section& section : sections_) names.push_back(section.name);
  return names;
}

std::ptrdiff_t SectionStore::FindSection(std::string_view name) const {
  if (lastByName_.Empty()) return -1;
  return lastByName_.Find(NameHash(name),
                          [this, name](std::size_t index) { return SameName(sections_[index].name, name); });
}

const tItems* SectionStore::FindSectionLines(std::string_view name) const {
  const std::ptrdiff_t index = FindSection(name);
  return index < 0 ? nullptr : &sections_[static_cast<std::size_t>(index)].lines;
}

tItems SectionStore::SectionLines(std::string_view name) const {
  const tItems* lines = FindSectionLines(name);
  return lines == nullptr ? tItems{} : *lines;
}

}  // namespace kestrova

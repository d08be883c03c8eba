// The scenario store: an INI-style file in memory, its sections in file
// order with where each line came from, and which section gives a
// language's table of a base name.
//
// Built once (Load or Parse, which raise tScnError: see there), then only
// read, by any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scnConst.h"
#include "scnNameSlots.h"
#include "scnTypes.h"

namespace kestrova {

// An INI-style file in memory: sections in file order, each with a name and
// its lines ("name=value" with both sides trimmed, or a trimmed line), and
// where each of them came from in the file, so that the author tools point
// at a line without reading the file again. Built once, then only read.
class SectionStore {
 public:
  struct Section {
    std::string name;
    tItems lines;
  };
  // Where a line of a section came from: lines and columns count from 1,
  // columns in bytes (a file is far smaller than 4 GiB).
  struct tLinePosition {
    std::uint32_t line = 0;
    std::uint32_t nameColumn = 1;   // first byte of the trimmed line
    std::uint32_t valueColumn = 1;  // first byte of the trimmed value after "="; nameColumn without "="
  };

  SectionStore() = default;
  // Reads the file at `path`. A path that names no existing file gives an
  // empty store. A file that exists but cannot be read raises tScnError with
  // the message: Cannot open file "<path>". <why>, where why is the system's
  // error text, or says that the file is not a regular file, is larger than
  // `maxBytes`, or changed while it was read (a writer is at work).
  // `stop` as for Parse.
  static SectionStore Load(const std::string& path, std::uint64_t maxBytes = kMaxScenarioFileSize,
                           const std::atomic<bool>* stop = nullptr);
  // Builds a store from the bytes of a file (everything after a NUL byte is
  // ignored). A flag `stop` that is set while it parses (the plug-in is
  // being stopped) ends it within kLoadStopCheckLines lines by raising
  // tScnError (kLoadStopped).
  static SectionStore Parse(std::string_view bytes, const std::atomic<bool>* stop = nullptr);
  // How many lines a parse reads between two looks at its stop flag, and
  // what it raises when the flag is set.
  static constexpr std::size_t kLoadStopCheckLines = 4096;
  static constexpr char kLoadStopped[] = "Loading stopped before the end of the file: the plug-in is stopping";

  const std::vector<Section>& Sections() const { return sections_; }
  // Names of all sections in file order, repeats included.
  tItems SectionNames() const;
  // Copy of the lines of the last section whose name matches ignoring case;
  // empty when there is none.
  tItems SectionLines(std::string_view name) const;
  // The same without copying; nullptr when there is none.
  const tItems* FindSectionLines(std::string_view name) const;
  // Index in Sections() of the last section whose name matches ignoring
  // case, or -1.
  std::ptrdiff_t FindSection(std::string_view name) const;

  // Where line `line` of section `section` (indexes of Sections() and its
  // lines) came from, and the file line of the section's "[name]" header.
  tLinePosition PositionOf(std::size_t section, std::size_t line) const;
  std::uint32_t HeaderLine(std::size_t section) const { return headerLines_[section]; }
  // The file lines before the first section header that are neither blank
  // nor comments: the store never reads them.
  const std::vector<std::uint32_t>& LinesBeforeFirstSection() const { return linesBeforeFirstSection_; }

 private:
  std::vector<Section> sections_;
  // By section: the file line of its header. Four bytes per section, apart
  // from Section, where they would cost eight.
  std::vector<std::uint32_t> headerLines_;
  // The positions of all sections' lines, in file order: eight bytes per
  // line beside the line's own string. Their file lines ascend, so a
  // section's first line is the first position after its header's line.
  // The columns are kept as the line's indent and the distance from its
  // name to its value; a line where either does not fit in 16 bits (never
  // in a file written by hand) has them in wide_, by its index in
  // positions_, ascending.
  struct tPackedPosition {
    std::uint32_t line;
    std::uint16_t indent;      // nameColumn - 1, or kWide
    std::uint16_t valueShift;  // valueColumn - nameColumn, or kWide
  };
  static constexpr std::uint16_t kWide = 0xFFFF;
  void AddPosition(std::uint32_t line, std::uint32_t nameColumn, std::uint32_t valueColumn);
  void AddWidePosition(std::uint32_t line, std::uint32_t nameColumn, std::uint32_t valueColumn);
  std::vector<tPackedPosition> positions_;
  std::vector<std::pair<std::size_t, tLinePosition>> wide_;
  std::vector<std::uint32_t> linesBeforeFirstSection_;
  // The index of the last section of each name (ignoring case).
  tNameSlots lastByName_;
};

// How the sections of one language are named, and which of them gives the
// table of a base name: the engine builds a language's tables by it, and
// the author tools point at the section it read.
class tLanguageSections {
 public:
  // The language `number` (-1: none) named `name` in "Languages".
  tLanguageSections(std::int32_t number, std::string_view name);

  // ".<number>" and ".<NAME>" (the name trimmed and upper-cased); empty
  // without a language.
  const std::string& NumberSuffix() const { return numSuffix_; }
  const std::string& NameSuffix() const { return nameSuffix_; }

  // Index in store.Sections() of the section whose lines make the table of
  // `baseName` in this language, or -1 when the language has no such
  // table. Without a language it is the section of exactly that name (with
  // no "." in it); else the section of the name followed by the number
  // suffix when that one has lines, else the one followed by the name
  // suffix (unless that name belongs to another base, see nameForm_). A
  // number-suffix section without lines and no name-suffix section make an
  // empty table. The last section of a name is the one read.
  std::ptrdiff_t SectionOf(const SectionStore& store, std::string_view baseName) const;

 private:
  bool noLanguage_ = true;
  std::string numSuffix_;
  std::string nameSuffix_;
  // False when a name with nameSuffix_ also ends in numSuffix_ and so
  // belongs to another base name.
  bool nameForm_ = true;
};

}  // namespace kestrova

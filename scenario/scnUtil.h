// The text rules that every part of Kestrova shares: trimming, upper-casing,
// integers, lines, comma lists, name=value lookups, the in-memory form of an
// INI-style file, phrase tokens and prompt identifiers, and the helpers with
// which macro handlers read their arguments.
//
// All functions are pure and never fail on malformed input: they give the
// results documented here (a default, an empty value, a list cut at the end
// of the text). The one exception is SectionStore::Load, which raises
// tScnError when a file exists but cannot be read. Any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scnConst.h"
#include "scnTypes.h"

namespace kestrova {

// ------------------------------------------------------------- basic text
// True for the characters that trimming removes (codes 0 to 32).
inline bool IsTrimChar(char c) { return static_cast<unsigned char>(c) <= 32; }
// True for a blank (codes 1 to 32): ends an unquoted comma-list item.
inline bool IsBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

std::string Trim(std::string_view text);
inline std::string_view TrimView(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && IsTrimChar(text[b])) ++b;
  while (e > b && IsTrimChar(text[e - 1])) --e;
  return text.substr(b, e - b);
}
// Upper-cases by the ANSI code page's rules; same length.
std::string UpperCase(std::string_view text);
// UpperCase without allocating: the result is a view into `buffer` when
// the text fits and is plain ASCII (where every code page's rule is one
// byte for one byte), else into `spare`.
template <std::size_t N>
std::string_view UpperCaseView(std::string_view text, char (&buffer)[N], std::string& spare);
// Names match when they are equal after both are upper-cased.
// (Names of different lengths never match: that test is made in line.)
bool SameNameOfEqualLength(std::string_view a, std::string_view b);
inline bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SameNameOfEqualLength(a, b);
}
// The platform's upper-casing of each single byte.
const unsigned char* UpperByteTable();

template <std::size_t N>
std::string_view UpperCaseView(std::string_view text, char (&buffer)[N], std::string& spare) {
  if (text.size() <= N) {
    const unsigned char* const upper = UpperByteTable();
    bool ascii = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      ascii = ascii && c < 0x80;
      buffer[i] = static_cast<char>(upper[c]);
    }
    if (ascii) return std::string_view(buffer, text.size());
  }
  spare = UpperCase(text);
  return spare;
}

// A hash of a name that is equal for names that match (SameName): SipHash-1-3
// of the upper-cased bytes under a key drawn at random once per process, so
// that names that collide cannot be chosen from outside (by a request's
// parameters or a scenario's sections) to make lookups slow.
std::uint64_t NameHash(std::string_view name);
// True when upper-casing an upper-cased text changes nothing.
bool UpperCaseIsStable();

// Hash and equality of names for unordered containers keyed by a name that
// may be looked up with any view, ignoring case.
struct tNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return static_cast<std::size_t>(NameHash(name)); }
};
struct tNameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
};

// The signed 32-bit integer written in the text (optional spaces, optional
// sign, decimal digits or "$", "x", "X", "0x", "0X" and hexadecimal digits,
// nothing after), or `fallback` when the text is not such an integer.
std::int32_t IntegerOf(std::string_view text, std::int32_t fallback);

// ------------------------------------------------------------- lists
// Lines of a text: CR LF, a lone CR and a lone LF each end one line; the
// text ends at its first NUL byte.
tItems SplitLines(std::string_view text);
// Calls `take(line)` with a view of each line that SplitLines would give,
// in order, without copying any.
template <typename Take>
void ForEachLineView(std::string_view text, Take&& take) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::size_t p = 0;
  const std::size_t n = text.size();
  // The next CR and LF at or after p, each searched for again only once
  // passed, so that the text is read a few times at most.
  std::size_t cr = text.find('\r');
  std::size_t lf = text.find('\n');
  while (p < n) {
    if (cr < p) cr = text.find('\r', p);
    if (lf < p) lf = text.find('\n', p);
    const std::size_t e = cr < lf ? cr : lf;
    if (e == std::string_view::npos) {
      take(text.substr(p));
      return;
    }
    take(text.substr(p, e - p));
    p = e;
    if (p < n && text[p] == '\r') ++p;
    if (p < n && text[p] == '\n') ++p;
  }
}
// Items of a comma list: "," separates, blanks also end unquoted items,
// double quotes quote (doubled inside).
tItems SplitCommaList(std::string_view text);
// Calls `take(item)` for the items that SplitCommaList gives, in order,
// until `take` returns false; true when every item was taken. Unquoted
// items are views into the text; a quoted one is valid during the call. The
// text is read only as far as the items taken, so a list can be refused at
// its first bad item however long it is, and nothing is kept of the items.
template <typename Take>
bool ForEachCommaListItem(std::string_view text, Take&& take);
// The inverse of SplitCommaList: SplitCommaList(JoinCommaList(x)) == x.
std::string JoinCommaList(const tItems& items);
// True when the item has no blank, comma or double quote: written between
// commas it reads back unchanged.
bool IsPlainItem(std::string_view item);
// The items of a comma list without double quotes, as views into the text:
// stores the first `max` items in `items` and gives the number of all items
// (as SplitCommaList counts them); npos, and nothing stored, when the text
// has a double quote.
std::size_t SplitPlainCommaList(std::string_view text, std::string_view* items, std::size_t max);

// Index of the first item of a name=value list whose name (text before its
// first "=") matches, or -1. Neither side is trimmed.
int FindName(const tItems& list, std::string_view name);
// The value after the first "=" of that item; empty when not found.
std::string ValueOf(const tItems& list, std::string_view name);

template <typename Take>
bool ForEachCommaListItem(std::string_view text, Take&& take) {
  const std::size_t n = text.size();
  std::size_t p = 0;
  std::string quoted;
  const auto skipBlanks = [&] {
    while (p < n && IsBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    if (text[p] == '"') {
      quoted.clear();
      std::size_t q = p + 1;
      bool closed = false;
      while (q < n) {
        if (text[q] == '"') {
          if (q + 1 < n && text[q + 1] == '"') {
            quoted += '"';
            q += 2;
            continue;
          }
          closed = true;
          ++q;
          break;
        }
        quoted += text[q];
        ++q;
      }
      if (!closed) {
        // An unterminated quote takes the rest of the text but its last
        // character; doubled quotes in it still stand for one.
        std::string_view raw = text.substr(p + 1);
        if (!raw.empty()) raw.remove_suffix(1);
        quoted.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
          quoted += raw[i];
          if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') ++i;
        }
        q = n;
      }
      if (!take(std::string_view(quoted))) return false;
      p = q;
    } else {
      const std::size_t start = p;
      while (p < n && !IsBlank(text[p]) && text[p] != ',') ++p;
      if (!take(text.substr(start, p - start))) return false;
    }
    skipBlanks();
    if (p < n && text[p] == ',') {
      if (p + 1 == n && !take(std::string_view())) return false;
      ++p;
      skipBlanks();
    }
  }
  return true;
}

// ------------------------------------------------------------- INI store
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
  // Open-addressing index of the last section of each name (ignoring case):
  // each slot holds the name's hash (high half) and the section's index plus
  // one (low half, 0: empty). Eight bytes per slot, at least two slots per
  // section, so the index costs little beside the sections themselves.
  std::vector<std::uint64_t> lastByName_;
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

// ------------------------------------------------------------- phrases
// The one tokenizer of phrases: composition, the kept tokens and the
// author tools all read phrases with it. It copies nothing (a token's texts
// are views into the phrase) and never fails: where the phrase stops being
// readable it gives tkEnd and leaves the rest unread.
class tTokenScanner {
 public:
  explicit tTokenScanner(std::string_view phrase) : phrase_(phrase), rest_(phrase) {}

  // Reads the next token and removes it (with its terminator) from Rest().
  // tkEnd with a non-empty Rest() means the phrase is malformed from there
  // on; callers stop.
  tToken Next();
  // What is left to read; each Next() first trims blanks off both its ends.
  std::string_view Rest() const { return rest_; }
  // Offset of Rest() in the phrase.
  std::size_t RestOffset() const { return static_cast<std::size_t>(rest_.data() - phrase_.data()); }

 private:
  std::string_view phrase_;
  std::string_view rest_;
};
// The text that a word or a decimal token stands for: its text, with "0"
// after a bare decimal point ("12." stands for "12.0").
std::string WordText(const tToken& token);

// "$" and at least four upper-case hexadecimal digits of the 32-bit value.
std::string PromptIdent(std::uint32_t value);
void AppendPromptIdent(std::string& out, std::uint32_t value);

// Turns a phrase of prompt numbers into a comma list of prompt identifiers
// (number + offset); calls, parameters, macro references, words and decimals
// are copied; malformed rest is dropped; empty pieces are dropped.
std::string RenderPhrase(std::int32_t offset, std::string_view phrase);

// ------------------------------------------------------------- macro arguments
// Item `index` of a comma list; empty when out of range.
std::string GetListItem(std::string_view list, std::int32_t index);
// The list without item `index`, joined again with JoinCommaList.
std::string DeleteListItem(std::string_view list, std::int32_t index);
// The first items of a comma list, cut once, for handlers that read several
// items of the same argument text: item i is what GetListItem(text, i)
// gives, for i below kMaxItems (empty beyond). Views into the text when it
// has no double quote, else into the object's own copies; valid while both
// live.
class tListItems {
 public:
  static constexpr std::size_t kMaxItems = 8;
  explicit tListItems(std::string_view text);
  tListItems(const tListItems&) = delete;
  tListItems& operator=(const tListItems&) = delete;
  std::string_view operator[](std::size_t index) const {
    return index < kMaxItems && index < count_ ? items_[index] : std::string_view();
  }

 private:
  std::string_view items_[kMaxItems];
  std::size_t count_ = 0;
  tItems quoted_;
};
// An argument item read as a floating value (locale-free syntax: spaces,
// sign, digits, ".", digits, exponent; nothing after). `value` is always
// written.
bool ReadFloatItem(std::string_view item, double& value);
// The value that an integer argument item read with IntegerOf gives when it
// is not an integer; a text that denotes it reads as no integer too.
inline constexpr std::int32_t kNotAnInteger = 65535;
// "1", "4" or "*": the plural form that goes with the count n.
const char* GetPluralForm(std::int32_t n);

}  // namespace kestrova

// The prompt catalogue reader.
#include "scnCatalogue.h"

#include "os.h"
#include "scnText.h"

namespace kestrova::cli {

namespace {

int ColumnOf(std::size_t index) { return static_cast<int>(index) + 1; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The name of a heading comment, "# German (VoiceLanguage=3)": letters and
// blanks that begin and end with a letter, then blanks and optionally a
// parenthesis that ends the line. False for any other comment.
bool HeadingOf(std::string_view line, std::string& name) {
  // Parsing starts after the '#'. A line that is only "#" fails at the next check. With "# German
  // (VoiceLanguage=3)", begin is 2 and end stops at 8, which gives "German".
  std::size_t at = 1;  // after "#"
  while (at < line.size() && line[at] == ' ') ++at;
  const std::size_t begin = at;
  if (at == line.size() || !IsLetter(line[at])) return false;
  std::size_t end = at;  // past the last letter
  while (at < line.size() && (IsLetter(line[at]) || line[at] == ' ')) {
    if (IsLetter(line[at])) end = at + 1;
    ++at;
  }
  // The loop may have run over blanks that follow the name. Going back to end lets the blanks
  // before the parenthesis be skipped a single time.
  at = end;
  while (at < line.size() && line[at] == ' ') ++at;
  if (at < line.size() && (line[at] != '(' || line.back() != ')')) return false;
  // A single letter is never a heading name.
  if (end - begin < 2) return false;
  name = std::string(line.substr(begin, end - begin));
  return true;
}

}  // namespace

// The identifier is '$' and then one or more hexadecimal digits in either case, so "$1A" gives 26.
// Leading zeros are allowed, so "$0A" and "$A" give the same number. The check after each digit
// stops before 64-bit overflow can happen.
bool PromptNumberOf(std::string_view ident, std::uint32_t& number) {
  if (ident.size() < 2 || ident.front() != '$') return false;
  std::uint64_t value = 0;
  for (const char c : ident.substr(1)) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return false;
  }
  number = static_cast<std::uint32_t>(value);
  return true;
}

bool tCatalogue::Load(const std::string& path, std::string& error) {
  path_ = path;
  entries_.clear();
  problems_.clear();
  std::string bytes;
  // FileExists is checked before ReadWholeFile. A missing file is therefore reported without a
  // reason suffix, unless error already held one.
  if (!os::FileExists(path) || !os::ReadWholeFile(path, bytes, error)) {
    error = "cannot read the prompt catalogue " + path + (error.empty() ? "" : ": " + error);
    return false;
  }
  // The UTF-8 byte order mark is removed so that the first line's '$' or '#' is at index 0.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (std::string_view(bytes).substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    bytes.erase(0, kByteOrderMark.size());
  }
  const tItems lines = SplitLines(bytes);
  std::string heading;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int number = static_cast<int>(i) + 1;
    // Every '#' line is skipped. Only heading comments change the heading that is stamped on the
    // entries that follow, until the next heading.
    if (!line.empty() && line.front() == '#') {
      std::string name;
      if (HeadingOf(line, name)) heading = name;
      continue;
    }
    if (TrimView(line).empty()) continue;
    const std::size_t tab = line.find('\t');
    tCatalogueEntry entry;
    entry.ident = line.substr(0, tab);
    entry.words = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    entry.line = number;
    entry.heading = heading;
    // With no TAB, the whole line is the identifier. "$10 ten" is then reported at the blank as a
    // separator error, and not as a bad identifier.
    if (!PromptNumberOf(entry.ident, entry.number)) {
      const std::size_t blank = entry.ident.find_first_of(" \t");
      std::uint32_t unused = 0;
      if (tab == std::string::npos && blank != std::string::npos &&
          PromptNumberOf(std::string_view(entry.ident).substr(0, blank), unused)) {
        problems_.push_back({number, ColumnOf(blank), true,
                             "a blank where a TAB belongs between the prompt identifier and its words: the line "
                             "defines nothing"});
      } else {
        problems_.push_back({number, 1, true,
                             "\"" + entry.ident.substr(0, 40) +
                                 "\" is not a prompt identifier ($ and hexadecimal digits): the line defines "
                                 "nothing"});
      }
      continue;
    }
    if (tab == std::string::npos) {
      problems_.push_back({number, ColumnOf(line.size()), true,
                           "no TAB and words after " + entry.ident + ": the line defines nothing"});
      continue;
    }
    // Empty words are a non-blocking problem, and the entry is still stored.
    if (TrimView(entry.words).empty()) {
      problems_.push_back({number, ColumnOf(tab + 1), false, "prompt " + entry.ident + " has no words"});
    }
    // The first line wins for each number. A later duplicate, including one spelled with different
    // leading zeros, is reported with the line of the kept entry.
    const auto [first, added] = entries_.emplace(entry.number, entry);
    if (!added) {
      problems_.push_back({number, 1, false,
                           "prompt " + entry.ident + " is already listed on line " +
                               std::to_string(first->second.line) + "; this line is ignored"});
    }
  }
  return true;
}

const std::string* tCatalogue::WordsOf(std::string_view ident) const {
  std::uint32_t number = 0;
  if (!PromptNumberOf(ident, number)) return nullptr;
  const auto found = entries_.find(number);
  // The pointer refers into entries_ and stays valid only until the next Load.
  return found == entries_.end() ? nullptr : &found->second.words;
}

// Items are split on every comma. Prompt identifiers become their words, or "<$99>" when unknown.
// Other items pass through as written, and empty items add nothing, so "$1,,hi" joins two words
// with one blank.
std::string tCatalogue::Say(std::string_view items) const {
  std::string said;
  std::size_t pos = 0;
  // Using <= keeps a trailing empty item and stops once pos passes the end. Empty input yields "".
  while (pos <= items.size()) {
    std::size_t comma = items.find(',', pos);
    if (comma == std::string_view::npos) comma = items.size();
    const std::string_view item = items.substr(pos, comma - pos);
    std::string word;
    std::uint32_t number = 0;
    if (PromptNumberOf(item, number)) {
      const std::string* words = WordsOf(item);
      word = words != nullptr ? *words : "<" + std::string(item) + ">";
    } else {
      word = std::string(item);
    }
    if (!word.empty()) {
      if (!said.empty()) said += ' ';
      said += word;
    }
    pos = comma + 1;
  }
  return said;
}

}  // namespace kestrova::cli

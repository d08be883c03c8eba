// kestrova-transcript: writes down, byte for byte, what the engine and the
// request path give for a fixed set of inputs, so that two builds (two
// commits) can be compared by comparing their transcripts. It uses only the
// engine's and the request path's long-standing public operations, so that
// the same source builds against an older commit (compare-builds.sh does
// that).
//
//   kestrova-transcript corpus <fuzz corpus dir> <examples dir>
//       every input of every fuzzer's corpus, replayed the way that fuzzer
//       uses it, with what each call gives
//   kestrova-transcript demo <examples dir>
//       the demo's requests in every language
//   kestrova-transcript random <examples dir> <count> <seed>
//       `count` random requests through one request path (its memos warm),
//       with a random phrase expanded and a random macro called beside
//       every fourth one, each in a random language
//
// Writes the transcript to standard output and a count of what it compared
// ("inputs: N") to standard error. Single thread.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "DifferentialInputs.h"
#include "fuzz_inputs.h"
#include "scnEngineTesting.h"
#include "scnError.h"
#include "scnVoices.h"
#include "uVoicePlugin.h"
// Built against this tree and against older ones, whose text rules were one
// unit.
#if __has_include("scnStore.h")
#include "scnCommaList.h"
#include "scnNumberText.h"
#include "scnPhraseScanner.h"
#include "scnStore.h"
#include "scnText.h"
#else
#include "scnUtil.h"
#endif

namespace {

using namespace kestrova;
using differential::tRandom;
namespace fs = std::filesystem;

// ------------------------------------------------------------------ output

std::size_t inputs = 0;

// One line: a label and a text with its control bytes, backslashes and
// bytes above 126 written as escapes, so that the transcript stays lines.
void Line(std::string_view label, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(label);
  out += '\t';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126 || c == '\\') {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
}

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// ------------------------------------------------------------------ scenarios

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scenario file of this process in the temporary directory.
class tScratchFile {
 public:
  tScratchFile() {
    std::random_device random;
    directory_ = (fs::temp_directory_path() / ("kestrova-transcript-" + std::to_string(random()))).string();
    fs::create_directories(directory_);
    directory_ += static_cast<char>(fs::path::preferred_separator);
  }
  ~tScratchFile() {
    std::error_code ec;
    fs::remove_all(directory_, ec);
  }
  tScratchFile(const tScratchFile&) = delete;
  tScratchFile& operator=(const tScratchFile&) = delete;

  void Write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(fs::path(directory_ + std::string(name)), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string& Directory() const { return directory_; }

 private:
  std::string directory_;
};

// Written as the builds before tLoadResult wrote it (their result and
// code), so that both transcripts compare.
void Load(tTestVoiceHolder& engine, const std::string& directory, const std::string& name) {
#ifdef KESTROVA_LOAD_CODES
  std::int32_t code = 0;
  try {
    const std::int32_t result = engine.LoadScenario(directory, name, &code);
    Line("load", std::to_string(result) + " " + std::to_string(code));
  } catch (const tScnError& e) {
    Line("load raised", e.what());
  }
#else
  const tLoadResult result = engine.LoadScenario(directory, name);
  switch (result.status) {
    case tLoadStatus::kLoaded:
      Line("load", "0 0");
      break;
    case tLoadStatus::kMissing:
      Line("load", "1 " + std::to_string(0x5000001));
      break;
    case tLoadStatus::kTablesNotBuilt:
      Line("load", "3 1");
      break;
    case tLoadStatus::kUnreadable:
      Line("load raised", result.failure);
      break;
  }
#endif
}

// The language that the fuzzers' SelectSomeLanguage picks.
std::int32_t SomeLanguage(const tTestVoiceHolder& engine, std::uint8_t pick) {
  const tItems& languages = engine.Languages().Items();
  std::int32_t number = -1;
  if (pick % 4 != 0 && !languages.empty()) {
    const std::string& line = languages[pick % languages.size()];
    number = IntegerOf(line.substr(0, line.find('=')), -1);
  } else if (pick % 8 == 4) {
    number = pick;
  }
  return number;
}

void Select(tTestVoiceHolder& engine, std::int32_t language) {
  std::int32_t code = 0;
  const std::int32_t result = engine.SelectLanguage(language, &code);
  Line("select " + std::to_string(language), std::to_string(result) + " " + std::to_string(code));
}

// ------------------------------------------------------------------ the fuzzers' uses

struct tEngines {
  tScratchFile scratch;
  tTestVoiceHolder demo;
  tTestVoiceHolder expandPathological;
  tTestVoiceHolder requestPathological;

  explicit tEngines(const std::string& examples) {
    Load(demo, examples, "Common Scenario.snr");
    scratch.Write("expand.snr", fuzz::kExpandPathological);
    Load(expandPathological, scratch.Directory(), "expand.snr");
    scratch.Write("request.snr", fuzz::kRequestPathological);
    Load(requestPathological, scratch.Directory(), "request.snr");
  }
};

void ReplayExpand(tEngines& engines, std::string_view input) {
  fuzz::Reader in(input);
  const std::uint8_t choice = in.Byte();
  const std::uint8_t languagePick = in.Byte();
  tTestVoiceHolder& engine = (choice & 1) != 0 ? engines.expandPathological : engines.demo;
  const std::int32_t offset = fuzz::kOffsets[(choice >> 1) & 7];
  const std::string_view phrase = in.Until('\n');
  tItems items;
  while (!in.AtEnd()) items.emplace_back(in.Until('\n'));
  if ((choice & 0x80) != 0) items.push_back("Long=" + std::string(1000, 'x'));
  const tNameValueList parameters(items);
  Select(engine, SomeLanguage(engine, languagePick));
  Line("expand", engine.ExpandPhrase(offset, phrase, parameters));
  const std::int32_t ident = (choice >> 4) % 7 == 6 ? -5 : (choice >> 4) % 7;
  bool stop = false;
  const std::string composed = engine.ComposeRangeIdent("Events", parameters, ident, stop);
  Line(stop ? "compose (stop)" : "compose", composed);
}

void ReplayMacro(tEngines& engines, std::string_view input) {
  fuzz::Reader in(input);
  const fuzz::tHandlerEntry& entry = fuzz::kHandlers[in.Byte() % std::size(fuzz::kHandlers)];
  Select(engines.demo, SomeLanguage(engines.demo, in.Byte()));
  const std::string_view args = in.Rest();
  Line(entry.name, (engines.demo.*entry.handler)(args));
  std::string lower(entry.name);
  for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
  Line("call " + lower, engines.demo.CallMacro(lower, args));
}

// The text rules on the input as a whole.
void ReplayProps(std::string_view input) {
  const std::string_view text = input.size() > 1 ? input.substr(1) : std::string_view();
  for (const std::int32_t fallback : {0, 65535, -1}) Line("IntegerOf", std::to_string(IntegerOf(text, fallback)));
  for (std::int32_t index = -1; index < 5; ++index) {
    std::int32_t value = 0;
    // Argument items read as the value macros read them.
    value = IntegerOf(GetListItem(text, index), 65535);
    const bool isInt = value != 65535;
    double real = 0;
    const bool isFloat = ReadFloatItem(GetListItem(text, index), real);
    Line("item " + std::to_string(index), GetListItem(text, index));
    Line("int", std::to_string(isInt) + " " + std::to_string(value));
    Line("float", std::to_string(isFloat) + " " + Number(real));
    Line("delete", DeleteListItem(text, index));
  }
  const tItems items = SplitCommaList(text);
  Line("split", std::to_string(items.size()));
  Line("join", JoinCommaList(items));
  Line("render", RenderPhrase(0, text));
  Line("render 256", RenderPhrase(256, text));
#ifdef KESTROVA_TOKENS_BEFORE_SCANNER
  // A build from before the one scanner: NextToken copies the texts, a
  // decimal's as WordText gives it.
  std::string_view rest = text;
  for (int count = 0; count < 64; ++count) {
    const tToken token = NextToken(rest);
    Line("token " + std::to_string(static_cast<int>(token.kind)), token.text + "|" + token.args);
    if (token.kind == TokenKind::tkEnd) break;
  }
  Line("rest", rest);
#else
  tTokenScanner scanner(text);
  for (int count = 0; count < 64; ++count) {
    const tToken token = scanner.Next();
    Line("token " + std::to_string(static_cast<int>(token.kind)), WordText(token) + "|" + std::string(token.args));
    if (token.kind == TokenKind::tkEnd) break;
  }
  Line("rest", scanner.Rest());
#endif
  const tItems lines = SplitLines(text);
  Line("lines", std::to_string(lines.size()));
}

void Answer(tVoiceRequestAnswerer& answerer, std::string_view request) {
  const std::string* answer = answerer.Answer(request);
  Line("answer", answer == nullptr ? std::string_view("(none)") : std::string_view(*answer));
}

void ReplayRequest(tEngines& engines, std::string_view input) {
  tVoiceRequestAnswerer demo(&engines.demo);
  tVoiceRequestAnswerer pathological(&engines.requestPathological);
  tVoiceRequestAnswerer unusable(nullptr, 3);
  Answer(demo, input);
  Answer(pathological, input);
  Answer(unusable, input);
}

void ReplayScenario(std::string_view input) {
  fuzz::Reader in(input);
  const std::uint8_t languagePick = in.Byte();
  const std::uint8_t identPick = in.Byte();
  const std::string_view bytes = in.Rest();
  const SectionStore parsed = SectionStore::Parse(bytes);
  for (const SectionStore::Section& section : parsed.Sections()) {
    Line("section", section.name);
    for (const std::string& line : section.lines) Line("line", line);
  }

  tScratchFile scratch;
  scratch.Write("fuzzed.snr", bytes);
  tTestVoiceHolder engine;
  Load(engine, scratch.Directory(), "fuzzed.snr");
  for (const std::string& language : engine.Languages().Items()) Line("language", language);
  Select(engine, SomeLanguage(engine, languagePick));

  const tNameValueList parameters = fuzz::SampleParameters();
  std::vector<std::string> bases = {"Events", "Macro"};
  for (const SectionStore::Section& section : parsed.Sections()) {
    if (bases.size() >= 6) break;
    bases.push_back(section.name.substr(0, section.name.rfind('.')));
  }
  const std::int32_t firstIdent = identPick % 16 == 15 ? -5 : identPick % 16;
  for (const std::string& base : bases) {
    std::int32_t offset = -7;
    const tNameValueList* table = engine.FindSection(base, &offset);
    Line("table " + base, table == nullptr ? "none" : std::to_string(table->Count()) + " " + std::to_string(offset));
    for (std::int32_t ident = firstIdent; ident < firstIdent + 4; ++ident) {
      Line("ident " + std::to_string(ident), engine.ComposeIdent(base, parameters, ident));
    }
    bool stop = false;
    for (std::int32_t ident = 0; ident < 64; ++ident) {
      const std::string text = engine.ComposeRangeIdent(base, parameters, ident, stop);
      Line(stop ? "range (stop)" : "range", text);
      if (text.empty() && stop) break;
    }
  }
  // The request path over the fuzzed file, in every language it lists.
  tVoiceRequestAnswerer answerer(&engine);
  std::uint32_t id = 1;
  for (const std::string& language : engine.Languages().Items()) {
    const std::string number = language.substr(0, language.find('='));
    Answer(answerer, "ScnRequestID=" + std::to_string(id++) + "\r\nVoiceLanguage=" + number +
                         "\r\nVoiceIdents=0-\r\nVoiceParams=Amount=1234,Sum=12.50,Name=Ann,Flag=T,Seconds=3725");
  }
  Answer(answerer, "ScnRequestID=99\r\nVoiceIdents=0-");
}

int Corpus(const fs::path& corpus, const std::string& examples) {
  tEngines engines(examples);
  std::vector<fs::path> directories;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.is_directory()) directories.push_back(entry.path());
  }
  std::sort(directories.begin(), directories.end());
  for (const fs::path& directory : directories) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    const std::string fuzzer = directory.filename().string();
    for (const fs::path& file : files) {
      const std::string input = ReadBytes(file);
      Line("input", fuzzer + "/" + file.filename().string());
      ++inputs;
      if (fuzzer == "expand") {
        ReplayExpand(engines, input);
      } else if (fuzzer == "macro") {
        ReplayMacro(engines, input);
      } else if (fuzzer == "props") {
        ReplayProps(input);
      } else if (fuzzer == "request") {
        ReplayRequest(engines, input);
      } else if (fuzzer == "scenario") {
        ReplayScenario(input);
      } else if (fuzzer == "rules") {
        // Number rules in a table: builds from before them speak such a
        // table by its keys, so there is nothing to compare.
      } else if (fuzzer == "plural") {
        // Plural conditions on their own, many past the length that this
        // build reads and older ones read whole: their answers are the
        // plural tests' to check, not a comparison's.
      } else {
        std::cerr << "kestrova-transcript: no fuzzer is named " << fuzzer << "\n";
        return 2;
      }
    }
  }
  return 0;
}

int Demo(const std::string& examples) {
  tTestVoiceHolder engine;
  Load(engine, examples, "Common Scenario.snr");
  tVoiceRequestAnswerer answerer(&engine);
  for (const std::string& request : differential::DemoRequests()) {
    Answer(answerer, request);
    ++inputs;
  }
  return 0;
}

int Random(const std::string& examples, std::uint64_t count, std::uint64_t seed) {
  tTestVoiceHolder engine;
  Load(engine, examples, "Common Scenario.snr");
  tVoiceRequestAnswerer answerer(&engine);
  tRandom random(seed);
  static const char* const kMacros[] = {"NUMBER",  "CURRENCY", "DATE",  "DURATION", "PHONE", "IF", "IFELSE",
                                        "INRANGE", "NEGATIVE", "EMPTY", "ASIS",     "AND",   "OR", "NOT"};
  for (std::uint64_t i = 0; i < count; ++i) {
    Answer(answerer, differential::RandomRequest(random, static_cast<std::uint32_t>(i + 1)));
    ++inputs;
    if (i % 4 != 0) continue;
    // The request path selects its own language; these pick one of their own.
    const std::int32_t language = static_cast<std::int32_t>(random.Below(8)) - 1;
    engine.SelectLanguage(language);
    tItems items;
    const std::string parameters = differential::RandomParameters(random);
    for (const std::string& item : SplitCommaList(parameters)) items.push_back(item);
    const std::string phrase = differential::RandomPhrase(random);
    Line("phrase " + std::to_string(language), phrase);
    Line("expand", engine.ExpandPhrase(fuzz::kOffsets[random.Below(8)], phrase, tNameValueList(items)));
    const char* macro = random.Pick(kMacros);
    const std::string args = differential::RandomMacroArguments(random, macro);
    Line(std::string("call ") + macro, args);
    Line("result", engine.CallMacro(macro, args));
    inputs += 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  int status = 2;
  if (args.size() == 3 && args[0] == "corpus") {
    status = Corpus(args[1], args[2] + "/");
  } else if (args.size() == 2 && args[0] == "demo") {
    status = Demo(args[1] + "/");
  } else if (args.size() == 4 && args[0] == "random") {
    status = Random(args[1] + "/", std::stoull(args[2]), std::stoull(args[3]));
  } else {
    std::cerr << "usage: kestrova-transcript corpus <fuzz corpus dir> <examples dir>\n"
                 "       kestrova-transcript demo <examples dir>\n"
                 "       kestrova-transcript random <examples dir> <count> <seed>\n";
    return 2;
  }
  std::fflush(stdout);
  std::cerr << "inputs: " << inputs << "\n";
  return status;
}

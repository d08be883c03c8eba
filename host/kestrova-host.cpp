// kestrova-host: a host for the voice plug-in. Loads the library by path,
// starts it with an answer callback, sends requests built from options or
// read from a file, waits for their answers and prints them, then stops the
// plug-in. With the engine's own code it then tells on standard error what
// an answer cannot: a section that does not exist, identifiers that compose
// nothing, the scenario file the plug-in looked for. Single main thread;
// the callback runs on the plug-in's worker.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrova.h"
#include "os.h"
#include "scnCatalogue.h"
#include "scnCli.h"
#include "scnCommaList.h"
#include "scnJson.h"
#include "scnNumberText.h"
#include "scnPlugins.h"
#include "scnText.h"
#include "scnVoices.h"
#include "uLog.h"
#include "uPlugInConst.h"
#include "uVoiceRequest.h"

namespace {

constexpr int kExitServed = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

constexpr char kProgram[] = "kestrova-host";

constexpr char kUsage[] =
    "Usage: kestrova-host [options] [-]\n"
    "Loads the Kestrova voice plug-in, sends requests, prints the answers.\n"
    "\n"
    "Request from options (sent when no request file is given, or when any of\n"
    "these options is given):\n"
    "  --id N             ScnRequestID, an integer (default 1)\n"
    "  --section NAME     VoiceSection (default: the plug-in's, Events)\n"
    "  --lang N           VoiceLanguage, a language number of the scenario\n"
    "  --idents LIST      VoiceIdents, e.g. 0- or 3 or 1,2,5-7\n"
    "  --param NAME=VALUE one item of VoiceParams; repeatable; quoted as needed\n"
    "Requests from a file:\n"
    "  --file PATH        requests separated by blank lines; PATH - or a lone -\n"
    "                     reads standard input\n"
    "  --raw              send each request's bytes as given (otherwise its lines\n"
    "                     are joined with CR LF)\n"
    "Other options:\n"
    "  --library PATH     the plug-in library (default: Kestrova beside this program)\n"
    "  --scenario PATH    run the library with this scenario file: both are copied\n"
    "                     into a private folder, removed again at the end or when\n"
    "                     a signal (SIGINT, SIGTERM, SIGHUP) ends the program (the\n"
    "                     plug-in reads \"Common Scenario.snr\" beside itself);\n"
    "                     \".snr\" is added to a name without an extension\n"
    "  --timeout SECONDS  how long to wait for the answers (default 10)\n"
    "  --words FILE       prompt catalogue ($XXXX<TAB>words); prints the words of\n"
    "                     the answer's prompt identifiers beside them\n"
    "  --json             print the answers as a JSON array\n"
    "  --verbose          tell on standard error which library, scenario file and\n"
    "                     log folder the plug-in uses\n"
    "  -h, --help         this text\n"
    "  --version          the program's version\n"
    "An option's value follows it or an \"=\": --lang 2 or --lang=2; \"--\" ends\n"
    "the options.\n"
    "\n"
    "Standard error also tells what an answer cannot: a section that does not\n"
    "exist, identifiers that compose nothing, the scenario file the plug-in\n"
    "looked for when it had none. The answers are printed as the plug-in gave\n"
    "them.\n"
    "\n"
    "Exit code: 0 when every request was served (VoiceStatus 0), 1 when one was\n"
    "refused or not answered in time, 2 for usage or load errors.\n";

// The options and whether each takes a value.
const std::vector<kestrova::cli::tOptionSpec> kOptions = {
    // the request from options
    {"id", true},
    {"section", true},
    {"lang", true},
    {"idents", true},
    {"param", true},
    // requests from files
    {"file", true},
    {"raw", false},
    // the rest
    {"library", true},
    {"scenario", true},
    {"timeout", true},
    {"words", true},
    {"json", false},
    {"verbose", false},
    {"help", false},
    {"version", false},
};

struct Options {
  std::string library;
  std::optional<std::string> scenario;
  unsigned timeoutSeconds = 10;
  bool json = false;
  bool raw = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
  std::string wordsFile;
  std::vector<std::string> files;  // "-" is standard input
  bool requestOptions = false;
  std::string id = "1";
  std::optional<std::string> section;
  std::optional<std::string> language;
  std::optional<std::string> idents;
  std::vector<std::string> params;
};

using kestrova::cli::tUsageError;

// ------------------------------------------------------------------ answers

struct Answer {
  std::uint32_t tag = 0;
  std::string text;
};

std::mutex gAnswerLock;
std::condition_variable gAnswerArrived;
std::vector<Answer> gAnswers;

void KESTROVA_STDCALL OnAnswer(std::uint32_t hostTag, const char* /*pluginName*/, const char* answer,
                               std::int32_t answerLength, std::uint32_t /*context*/) {
  // The text is only valid during the call: copy it. An exception must not
  // travel back into the plug-in.
  try {
    std::string text;
    if (answer != nullptr && answerLength > 0) text.assign(answer, static_cast<std::size_t>(answerLength));
    std::lock_guard<std::mutex> guard(gAnswerLock);
    gAnswers.push_back({hostTag, std::move(text)});
    gAnswerArrived.notify_all();
  } catch (...) {
  }
}

// The four fields of an answer; the result is everything after its key.
struct AnswerFields {
  std::string requestId, status, error, result;
};

AnswerFields SplitAnswer(const std::string& text) {
  AnswerFields fields;
  std::string* const targets[] = {&fields.requestId, &fields.status, &fields.error};
  const char* const keys[] = {"ScnRequestID=", "VoiceStatus=", "VoiceError="};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = text.find("\r\n", pos);
    const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (line.rfind(keys[i], 0) == 0) *targets[i] = line.substr(std::strlen(keys[i]));
    if (end == std::string::npos) return fields;
    pos = end + 2;
  }
  const std::string rest = text.substr(pos);
  constexpr std::string_view resultKey = "VoiceResult=";
  if (rest.rfind(resultKey, 0) == 0) fields.result = rest.substr(resultKey.size());
  return fields;
}

// ------------------------------------------------------------------ catalogue

// The words of one answer item: empty for an item that is no prompt
// identifier, "?" for an identifier the catalogue does not know.
std::string WordsOf(const kestrova::cli::tCatalogue& catalogue, std::string_view item) {
  std::uint32_t number = 0;
  if (!kestrova::cli::PromptNumberOf(item, number)) return {};
  const std::string* words = catalogue.WordsOf(item);
  return words != nullptr ? *words : std::string("?");
}

std::vector<std::string> ResultItems(const std::string& result) {
  std::vector<std::string> items;
  if (result.empty()) return items;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = result.find(',', pos);
    items.push_back(result.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return items;
}

// ------------------------------------------------------------------ printing

// Answers and catalogue words (UTF-8) as JSON strings.
std::string JsonText(std::string_view text) { return kestrova::cli::JsonString(text); }

// A decimal number as a JSON number; anything else as a JSON string.
std::string JsonNumber(std::string_view text) {
  const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
  const bool plain = !digits.empty() && digits.size() <= 10 &&
                     std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  return plain ? std::string(text) : JsonText(text);
}

void PrintText(const std::vector<Answer>& answers, const kestrova::cli::tCatalogue* catalogue) {
  bool first = true;
  for (const Answer& answer : answers) {
    if (!first) std::cout << '\n';
    first = false;
    const AnswerFields f = SplitAnswer(answer.text);
    std::cout << "ScnRequestID=" << f.requestId << '\n'
              << "VoiceStatus=" << f.status << '\n'
              << "VoiceError=" << f.error << '\n'
              << "VoiceResult=" << f.result << '\n';
    if (catalogue != nullptr) {
      for (const std::string& item : ResultItems(f.result)) {
        const std::string words = WordsOf(*catalogue, item);
        std::cout << "  " << item;
        if (!words.empty()) std::cout << '\t' << words;
        std::cout << '\n';
      }
    }
  }
}

void PrintJson(const std::vector<Answer>& answers, const kestrova::cli::tCatalogue* catalogue) {
  std::cout << "[";
  bool first = true;
  for (const Answer& answer : answers) {
    std::cout << (first ? "\n" : ",\n");
    first = false;
    const AnswerFields f = SplitAnswer(answer.text);
    std::cout << "  {\"tag\": " << answer.tag << ", \"ScnRequestID\": " << JsonNumber(f.requestId)
              << ", \"VoiceStatus\": " << JsonNumber(f.status) << ", \"VoiceError\": " << JsonText(f.error)
              << ", \"VoiceResult\": " << JsonText(f.result);
    if (catalogue != nullptr) {
      std::cout << ", \"words\": [";
      bool firstItem = true;
      for (const std::string& item : ResultItems(f.result)) {
        std::cout << (firstItem ? "" : ", ") << "[" << JsonText(item) << ", " << JsonText(WordsOf(*catalogue, item))
                  << "]";
        firstItem = false;
      }
      std::cout << "]";
    }
    std::cout << "}";
  }
  std::cout << (first ? "]\n" : "\n]\n");
}

// ------------------------------------------------------------------ requests

bool IsBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Requests of a file: blocks of lines separated by blank lines. A line ends
// at CR LF, LF or a lone CR. Raw blocks keep their bytes and line ends;
// others are joined with CR LF.
std::vector<std::string> SplitRequests(std::string_view content, bool raw) {
  std::vector<std::string> requests;
  std::string block;
  bool inBlock = false;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = pos;
    while (end < content.size() && content[end] != '\r' && content[end] != '\n') ++end;
    std::size_t next = end;
    if (next < content.size() && content[next] == '\r') ++next;
    if (next < content.size() && content[next] == '\n' && (next == end || content[next - 1] == '\r')) ++next;
    const std::string_view line = content.substr(pos, end - pos);
    if (IsBlankLine(line)) {
      if (inBlock) requests.push_back(block);
      block.clear();
      inBlock = false;
    } else {
      if (raw) {
        block.append(content.substr(pos, next - pos));
      } else {
        if (inBlock) block.append("\r\n");
        block.append(line);
      }
      inBlock = true;
    }
    pos = next;
  }
  if (inBlock) requests.push_back(block);
  return requests;
}

std::string RequestFromOptions(const Options& options) {
  kestrova::tRequestFields fields;
  fields.id = options.id;
  fields.section = options.section;
  fields.language = options.language;
  fields.idents = options.idents;
  fields.params = options.params;
  return kestrova::RequestText(fields);
}

bool ReadAll(const std::string& path, std::string& content) {
  std::ostringstream bytes;
  if (path == "-") {
    bytes << std::cin.rdbuf();
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes << in.rdbuf();
    if (in.bad()) return false;
  }
  content = bytes.str();
  return true;
}

// ------------------------------------------------------------------ options

// True when the plug-in reads the text as an integer (as it reads
// ScnRequestID and VoiceLanguage), whatever the integer.
bool IsPluginInteger(std::string_view text) { return kestrova::IntegerOf(text, 0) == kestrova::IntegerOf(text, 1); }

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (const kestrova::cli::tArg& arg : kestrova::cli::ParseArgs(args, kOptions)) {
    const std::string& name = arg.name;
    const std::string& value = arg.value;
    if (arg.IsOperand()) {
      if (value != "-" && arg.afterOptions && value.size() > 1 && value.front() == '-') {
        throw tUsageError{"option " + value + " comes after \"--\", which ends the options: give it before \"--\""};
      }
      if (value != "-") throw tUsageError{"unexpected argument '" + value + "' (a request file is given with --file)"};
      o.files.push_back("-");
    } else if (name == "help") {
      o.help = true;
    } else if (name == "version") {
      o.version = true;
    } else if (name == "library") {
      o.library = value;
    } else if (name == "scenario") {
      if (value.empty()) throw tUsageError{"--scenario needs the path of a scenario file"};
      // Named as the plug-in names its own: ".snr" added to a name without
      // an extension; messages name the file so found.
      o.scenario = kestrova::ScenarioFileNameOf(value);
    } else if (name == "timeout") {
      const bool digits = !value.empty() && value.size() <= 6 &&
                          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digits) throw tUsageError{"--timeout needs a whole number of seconds, not '" + value + "'"};
      o.timeoutSeconds = static_cast<unsigned>(std::stoul(value));
    } else if (name == "json") {
      o.json = true;
    } else if (name == "raw") {
      o.raw = true;
    } else if (name == "verbose") {
      o.verbose = true;
    } else if (name == "words") {
      o.wordsFile = value;
    } else if (name == "file") {
      o.files.push_back(value);
    } else if (name == "id") {
      if (!IsPluginInteger(value)) throw tUsageError{"--id needs an integer (ScnRequestID), not '" + value + "'"};
      // A request's number is nonzero: 0 is what the plug-in reads for a
      // number that is missing.
      if (kestrova::IntegerOf(value, 0) == 0) {
        throw tUsageError{"--id needs a nonzero integer (ScnRequestID), not '" + value + "'"};
      }
      o.id = value;
      o.requestOptions = true;
    } else if (name == "section") {
      o.section = value;
      o.requestOptions = true;
    } else if (name == "lang") {
      if (!IsPluginInteger(value)) {
        throw tUsageError{"--lang needs a language number such as 1, not '" + value + "'"};
      }
      o.language = value;
      o.requestOptions = true;
    } else if (name == "idents") {
      o.idents = value;
      o.requestOptions = true;
    } else if (name == "param") {
      const std::size_t eq = value.find('=');
      if (eq == std::string::npos || kestrova::TrimView(std::string_view(value).substr(0, eq)).empty()) {
        throw tUsageError{"--param needs NAME=VALUE with a name, not '" + value + "'"};
      }
      o.params.push_back(value);
      o.requestOptions = true;
    }
  }
  return o;
}

std::string DefaultLibrary() {
  const std::string exe = kestrova::os::ExecutablePath();
  return kestrova::os::DirectoryOf(exe) + (kestrova::os::PathSeparator() == '\\' ? "Kestrova.dll" : "Kestrova.so");
}

template <typename T>
T Entry(const kestrova::os::LibraryHandle& library, const char* name) {
  // The exports are plain functions looked up by name; the pointer types in
  // Kestrova.h carry their calling convention.
  return reinterpret_cast<T>(library.Symbol(name));
}

// ------------------------------------------------------------------ staging

namespace fs = std::filesystem;

// A private folder holding a copy of the library and a scenario under the
// name the plug-in reads, so that the library runs against any scenario
// file. The folder is removed by the destructor, which must run after the
// library is unloaded, or by Remove from a signal's cleanup thread while
// the program goes on.
class StagedPlugin {
 public:
  StagedPlugin() = default;
  StagedPlugin(const StagedPlugin&) = delete;
  StagedPlugin& operator=(const StagedPlugin&) = delete;
  ~StagedPlugin() { Remove(); }

  // Removes the folder with what is in it. Any thread; a file that the
  // main thread copies in meanwhile is removed by the next attempt.
  void Remove() {
    fs::path dir;
    {
      std::lock_guard<std::mutex> guard(lock_);
      dir = dir_;
    }
    if (dir.empty()) return;
    std::error_code ignored;
    for (int attempt = 0; attempt < 3 && fs::exists(dir, ignored); ++attempt) fs::remove_all(dir, ignored);
  }

  // False, with a message, when the folder cannot be made or a file cannot
  // be copied.
  bool Stage(const std::string& library, const std::string& scenario, std::string& error) {
    if (kestrova::os::DirectoryExists(scenario)) {
      error = "cannot read the scenario " + scenario + ": it is a directory, not a file";
      return false;
    }
    if (!kestrova::os::FileExists(scenario)) {
      error = "cannot read the scenario " + scenario + ": no such file";
      return false;
    }
    if (!kestrova::os::FileExists(library)) {
      error = "cannot load the plug-in " + library + ": no such file";
      return false;
    }
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
      error = "no folder for temporary files: " + ec.message();
      return false;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "kestrova-host-%08x", static_cast<unsigned>(random()));
      if (fs::create_directory(base / name, ec)) {
        std::lock_guard<std::mutex> guard(lock_);
        dir_ = base / name;
      }
    }
    if (dir_.empty()) {
      error = "cannot make a private folder in " + base.string() + (ec ? ": " + ec.message() : std::string());
      return false;
    }
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace, ec);
    libraryPath_ = (dir_ / fs::path(library).filename()).make_preferred().string();
    fs::copy_file(library, libraryPath_, ec);
    if (ec) {
      error = "cannot copy the plug-in " + library + " to " + dir_.string() + ": " + ec.message();
      return false;
    }
    fs::copy_file(scenario, dir_ / kestrova::kScenarioFileName, ec);
    if (ec) {
      error = "cannot copy the scenario " + scenario + " to " + dir_.string() + ": " + ec.message();
      return false;
    }
    return true;
  }

  const std::string& LibraryPath() const { return libraryPath_; }

 private:
  std::mutex lock_;  // dir_, which Remove reads on another thread
  fs::path dir_;
  std::string libraryPath_;
};

// ------------------------------------------------------------------ checks

std::string LanguageLabel(const kestrova::tAutoVoiceHolder& engine, std::int32_t language) {
  if (language == -1) return "the language-free tables";
  const std::string name = kestrova::Trim(engine.Languages().ValueOf(std::to_string(language)));
  return "language " + std::to_string(language) + (name.empty() ? std::string() : " (" + name + ")");
}

// What an answer cannot tell: why a language was refused, a section that
// does not exist, identifiers that compose nothing. The engine reads and
// composes the request again, as the plug-in did; the answer itself stays
// as the plug-in gave it.
std::vector<std::string> CheckRequest(kestrova::tAutoVoiceHolder& engine, std::string_view request,
                                      const AnswerFields& answer) {
  kestrova::tVoiceRequest reader;
  std::string error;
  if (!reader.Read(request, error)) return {};
  const std::int32_t language = reader.Language();
  const std::string& section = reader.Section();
  if (!reader.LanguageServes(engine.SelectLanguage(language))) {
    if (answer.error != kestrova::kErrSetLanguage) return {};
    if (language == -1) {
      return {"without a language only section " + std::string(kestrova::kDefaultSection) +
              " is composed, and this request names " + section};
    }
    return {"the scenario lists no language " + std::to_string(language) + " in [Languages]"};
  }
  if (answer.status != "0") return {};
  const std::string where = "section " + section + " of " + LanguageLabel(engine, language);
  if (engine.FindSection(section) == nullptr) {
    return {"section " + section + " does not exist in " + LanguageLabel(engine, language) +
            ": every identifier composes nothing"};
  }

  constexpr std::size_t kShown = 10;
  std::vector<std::string> warnings;
  std::size_t unshown = 0;
  const auto warn = [&](std::string text) {
    if (warnings.size() < kShown) {
      warnings.push_back(std::move(text));
    } else {
      ++unshown;
    }
  };
  // The identifiers the plug-in composed, in its order and as far as it
  // went, each composed again to see which gave nothing.
  std::string composed;
  const auto compose = [&](std::int32_t ident, bool& stop, std::string& out) {
    const std::size_t before = out.size();
    engine.AppendRangeIdentMessage(section, reader.Params(), ident, stop, out);
    if (out.size() != before) return;
    if (!stop) {
      warn("identifier " + std::to_string(ident) + " composes nothing: its line in " + where + " gives no prompt");
    } else if (reader.ListMode() || ident == reader.FirstIdent()) {
      // A range ends at the first identifier without a line; only a range
      // that ends before it began is worth a word.
      warn("identifier " + std::to_string(ident) + " composes nothing: " + where + " has no line for it");
    }
  };
  engine.SetRequestBounds(kestrova::kMaxRequestWork);
  reader.ComposeSelection(
      compose, [&engine] { return engine.Cut().request; }, composed);
  if (unshown != 0) warnings.push_back("and " + std::to_string(unshown) + " more identifiers compose nothing");
  return warnings;
}

// Tells on standard error what the answers cannot: which scenario file the
// plug-in looked for when it had none, and what CheckRequest finds.
void ReportWhatAnswersCannotTell(const std::vector<Answer>& answers, const std::vector<std::string>& requests,
                                 const std::string& scenarioPath) {
  bool noScenario = false;
  bool composed = false;
  for (const Answer& answer : answers) {
    const AnswerFields fields = SplitAnswer(answer.text);
    noScenario = noScenario || fields.error == kestrova::kErrNoScenario;
    composed = composed || fields.status == "0" || fields.error == kestrova::kErrSetLanguage;
  }
  if (noScenario) {
    std::cerr << "kestrova-host: the plug-in has no usable scenario: it reads " << scenarioPath
              << (kestrova::os::FileExists(scenarioPath) ? "" : ", which does not exist") << "\n";
  }
  if (!composed) return;
  kestrova::tAutoVoiceHolder engine;
  try {
    if (!engine.LoadScenario(kestrova::os::DirectoryOf(scenarioPath), kestrova::kScenarioFileName).Loaded()) return;
  } catch (const std::exception&) {
    // Out of memory: the notes are left out.
    return;
  }
  for (const Answer& answer : answers) {
    const AnswerFields fields = SplitAnswer(answer.text);
    if (answer.tag == 0 || answer.tag > requests.size()) continue;
    for (const std::string& warning : CheckRequest(engine, requests[answer.tag - 1], fields)) {
      std::cerr << "kestrova-host: request " << answer.tag << " (ScnRequestID=" << fields.requestId << "): " << warning
                << "\n";
    }
  }
}

// ------------------------------------------------------------------ running

// Where the plug-in writes its log: the Logs folder beside the host
// program, unless the host's INI file hands the lines to a log-client
// library.
void PrintLogPlace(const std::string& libraryPath) {
  const std::string exe = kestrova::os::ExecutablePath();
  const std::string module = fs::path(libraryPath).filename().string();
  const std::string pattern = kestrova::BuildLogFileNamePattern(kestrova::os::DirectoryOf(exe), module);
  std::cerr << "kestrova-host: log folder " << kestrova::os::DirectoryOf(exe) << "Logs" << kestrova::os::PathSeparator()
            << " (this hour's file " << kestrova::FormatLogFileName(pattern, kestrova::os::Now()) << ")\n";
  const std::string ini = kestrova::LogSettingsFileName(exe);
  if (!kestrova::os::ReadIniString(ini, "Debug", module, "").empty()) {
    std::cerr << "kestrova-host: log lines go first to the log-client library " << kestrova::kLogClientLibraryName
              << " ([Debug] " << module << "= in " << ini << ")\n";
  }
}

int Run(const std::vector<std::string>& args) {
  if (kestrova::cli::AsksForHelp(args, kOptions)) {
    std::cout << kUsage;
    return kExitServed;
  }
  Options options;
  try {
    options = ParseOptions(args);
  } catch (const tUsageError& e) {
    std::cerr << kestrova::cli::UsageErrorText(kProgram, "", e.message);
    return kExitUsage;
  }
  if (options.version) {
    std::cout << kestrova::cli::VersionText(kProgram);
    return kExitServed;
  }

  std::vector<std::string> requests;
  if (options.requestOptions || options.files.empty()) requests.push_back(RequestFromOptions(options));
  for (const std::string& file : options.files) {
    std::string content;
    std::error_code ec;
    if (file != "-" && std::filesystem::is_directory(file, ec)) {
      std::cerr << "kestrova-host: cannot read the request file " << file << ": it is a directory, not a file\n";
      return kExitUsage;
    }
    if (!ReadAll(file, content)) {
      std::cerr << "kestrova-host: cannot read the request file " << (file == "-" ? "(standard input)" : file) << "\n";
      return kExitUsage;
    }
    for (std::string& request : SplitRequests(content, options.raw)) requests.push_back(std::move(request));
  }

  kestrova::cli::tCatalogue catalogue;
  if (!options.wordsFile.empty()) {
    std::string error;
    if (!catalogue.Load(options.wordsFile, error)) {
      std::cerr << "kestrova-host: " << error << "\n";
      return kExitUsage;
    }
  }

  std::string libraryPath = options.library.empty() ? DefaultLibrary() : options.library;
  std::error_code ec;
  // In the platform's own form, which is how the plug-in sees its path.
  std::filesystem::path absolute = std::filesystem::absolute(libraryPath, ec);
  if (!ec) libraryPath = absolute.make_preferred().string();
  // Declared before the library, so that the folder goes after the library
  // is unloaded.
  StagedPlugin staged;
  // A signal that ends the program (Ctrl+C, a kill, a closed terminal)
  // removes the folder first.
  std::optional<kestrova::os::TerminationCleanup> removeOnSignal;
  const std::string givenLibrary = libraryPath;
  if (options.scenario) {
    removeOnSignal.emplace([&staged] { staged.Remove(); });
    std::string error;
    if (!staged.Stage(libraryPath, *options.scenario, error)) {
      std::cerr << "kestrova-host: " << error << "\n";
      return kExitUsage;
    }
    libraryPath = staged.LibraryPath();
  }
  const std::string scenarioPath = kestrova::os::DirectoryOf(libraryPath) + kestrova::kScenarioFileName;
  if (options.verbose) {
    std::cerr << "kestrova-host: library " << libraryPath;
    if (options.scenario) std::cerr << " (a private copy of " << givenLibrary << ")";
    std::cerr << "\nkestrova-host: scenario " << scenarioPath;
    if (options.scenario) {
      std::cerr << " (a private copy of " << *options.scenario << ")";
    } else if (!kestrova::os::FileExists(scenarioPath)) {
      std::cerr << " (no such file)";
    }
    std::cerr << "\n";
    PrintLogPlace(libraryPath);
  }

  kestrova::os::LibraryHandle library = kestrova::os::LibraryHandle::Open(libraryPath);
  if (!library.Loaded()) {
    std::cerr << "kestrova-host: cannot load the plug-in " << libraryPath << ": " << library.Error() << "\n";
    if (options.scenario) {
      std::cerr << "kestrova-host: (a copy in a folder for temporary files; where that folder may not hold "
                   "programs, name another with TMPDIR)\n";
    }
    return kExitUsage;
  }
  const auto init = Entry<tInitPlugin>(library, "Init_Plugin");
  const auto finalize = Entry<tFinalizePlugin>(library, "Finalize_Plugin");
  const auto command = Entry<tCommandPlugin>(library, "Command_Plugin");
  if (init == nullptr || finalize == nullptr || command == nullptr) {
    std::cerr << "kestrova-host: " << libraryPath << " lacks the plug-in's exports\n";
    return kExitUsage;
  }

  const char* pluginName = nullptr;
  init(&pluginName, &OnAnswer, 0);

  int exitCode = kExitServed;
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const std::string& request = requests[i];
    const auto tag = static_cast<std::uint32_t>(i + 1);
    const std::int32_t result = command(tag, request.data(), static_cast<std::uint32_t>(request.size()));
    if (result == 0) {
      ++accepted;
    } else {
      std::cerr << "kestrova-host: request " << tag << " was not accepted (Command_Plugin gave " << result << ")\n";
      exitCode = kExitRefused;
    }
  }

  {
    std::unique_lock<std::mutex> lock(gAnswerLock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    gAnswerArrived.wait_until(lock, deadline, [&] { return gAnswers.size() >= accepted; });
  }
  // Stopping the plug-in lets the task in hand finish; after it no answer
  // can come any more.
  finalize();
  std::vector<Answer> answers;
  {
    std::lock_guard<std::mutex> guard(gAnswerLock);
    answers = gAnswers;
  }

  if (answers.size() < accepted) {
    std::cerr << "kestrova-host: " << (accepted - answers.size()) << " of " << accepted
              << " requests were not answered within " << options.timeoutSeconds << " seconds\n";
    exitCode = kExitRefused;
  }
  for (const Answer& answer : answers) {
    if (SplitAnswer(answer.text).status != "0") exitCode = kExitRefused;
  }
  ReportWhatAnswersCannotTell(answers, requests, scenarioPath);

  const kestrova::cli::tCatalogue* words = options.wordsFile.empty() ? nullptr : &catalogue;
  if (options.json) {
    PrintJson(answers, words);
  } else {
    PrintText(answers, words);
  }
  std::cout.flush();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "kestrova-host: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "kestrova-host: unexpected failure\n";
  }
  return kExitUsage;
}

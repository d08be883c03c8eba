// kestrova-host: a host for the voice plug-in. Loads the library by path,
// starts it with an answer callback, sends requests built from options or
// read from a file, waits for their answers and prints them, then stops the
// plug-in. Single main thread; the callback runs on the plug-in's worker.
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
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrova.h"
#include "os.h"
#include "scnAuthor.h"
#include "scnLint.h"
#include "scnUtil.h"

namespace {

// Run starts at kExitServed and only ever lowers it to kExitRefused: a request Command_Plugin
// rejects, an answer that never came, or any VoiceStatus other than "0". Option, file, catalogue
// and load errors return kExitUsage at once, and main returns it for exceptions that escape Run.
constexpr int kExitServed = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: kestrova-host [options] [-]\n"
    "Loads the Kestrova voice plug-in, sends requests, prints the answers.\n"
    "\n"
    "Request from options (sent when no request file is given, or when any of\n"
    "these options is given):\n"
    "  --id N             ScnRequestID (default 1)\n"
    "  --section NAME     VoiceSection (default: the plug-in's, Events)\n"
    "  --lang N           VoiceLanguage\n"
    "  --idents LIST      VoiceIdents, e.g. 0- or 3 or 1,2,5-7\n"
    "  --param NAME=VALUE one item of VoiceParams; repeatable; quoted as needed\n"
    "Requests from a file:\n"
    "  --file PATH        requests separated by blank lines; PATH - or a lone -\n"
    "                     reads standard input\n"
    "  --raw              send each request's bytes as given (otherwise its lines\n"
    "                     are joined with CR LF)\n"
    "Other options:\n"
    "  --library PATH     the plug-in library (default: Kestrova beside this program)\n"
    "  --timeout SECONDS  how long to wait for the answers (default 10)\n"
    "  --words FILE       prompt catalogue ($XXXX<TAB>words); prints the words of\n"
    "                     the answer's prompt identifiers beside them\n"
    "  --json             print the answers as a JSON array\n"
    "  --help             this text\n"
    "\n"
    "Exit code: 0 when every request was served (VoiceStatus 0), 1 when one was\n"
    "refused or not answered in time, 2 for usage or load errors.\n";

// Filled only by ParseOptions. requestOptions is set by --id, --section, --lang, --idents and
// --param, so Run builds a request from options even when files are given. An unset optional field
// is left out of the request entirely, not sent empty.
struct Options {
  std::string library;
  unsigned timeoutSeconds = 10;
  bool json = false;
  bool raw = false;
  std::string wordsFile;
  std::vector<std::string> files;  // "-" is standard input
  bool requestOptions = false;
  std::string id = "1";
  std::optional<std::string> section;
  std::optional<std::string> language;
  std::optional<std::string> idents;
  std::vector<std::string> params;
};

// Thrown by NeedValue and ParseOptions and caught only in Run, which prints the message and
// returns kExitUsage. It is no std::exception, so main's first handler would not take it.
struct UsageError {
  std::string message;
};

// ------------------------------------------------------------------ answers

struct Answer {
  std::uint32_t tag = 0;
  std::string text;
};

// Shared by OnAnswer on the plug-in's worker and Run on the main thread; every access holds
// gAnswerLock. gAnswers keeps arrival order, which is also the order of printing.
std::mutex gAnswerLock;
std::condition_variable gAnswerArrived;
std::vector<Answer> gAnswers;

// A null text or a length of zero or less records an empty answer that still counts. A failed copy
// or push is swallowed, so that answer is lost and Run reports it as not answered.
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

// Reads the first three lines strictly in order, cut at CR LF only. A line without its expected
// key leaves that field empty but is still consumed. Everything after the third CR LF is the
// result, CR LF included. Example:
// "ScnRequestID=7\r\nVoiceStatus=0\r\nVoiceError=\r\nVoiceResult=$1,$2" gives "7", "0", "" and
// "$1,$2". A text with fewer than three CR LF returns early with an empty result.
AnswerFields SplitAnswer(const std::string& text) {
  AnswerFields fields;
  std::string* const targets[] = {&fields.requestId, &fields.status, &fields.error};
  const char* const keys[] = {"ScnRequestID=", "VoiceStatus=", "VoiceError="};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = text.find("\r\n", pos);
    const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // rfind with position 0 only matches at the start: a starts-with test.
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
std::string WordsOf(const kestrova::author::tCatalogue& catalogue, std::string_view item) {
  // PromptNumberOf only decides whether the item is a prompt identifier; the number itself goes
  // unused, and the catalogue is searched by the item text.
  std::uint32_t number = 0;
  if (!kestrova::author::PromptNumberOf(item, number)) return {};
  const std::string* words = catalogue.WordsOf(item);
  return words != nullptr ? *words : std::string("?");
}

// Splits at every comma with no quoting. An empty result gives no items, but "a,,b" gives three
// with an empty middle one, and a trailing comma gives a trailing empty item.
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
std::string JsonText(std::string_view text) { return kestrova::author::JsonString(text); }

// A decimal number as a JSON number; anything else as a JSON string.
std::string JsonNumber(std::string_view text) {
  // An optional leading minus, then 1 to 10 ASCII digits. "42" and "-3" are printed bare, while
  // "", "-" and "4a" go through JsonText as strings.
  const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
  const bool plain = !digits.empty() && digits.size() <= 10 &&
                     std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  return plain ? std::string(text) : JsonText(text);
}

// Answers are separated by one empty line, and their fields are printed again with LF line ends.
// With a catalogue, each result item follows on its own line, indented two blanks, with a tab and
// its words only when WordsOf gives any.
void PrintText(const std::vector<Answer>& answers, const kestrova::author::tCatalogue* catalogue) {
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

// No answers print "[]". Otherwise each answer is one object on its own line. The optional "words"
// array holds [item, words] pairs, where words is "" for an item that is no prompt identifier.
void PrintJson(const std::vector<Answer>& answers, const kestrova::author::tCatalogue* catalogue) {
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
        std::cout << (firstItem ? "" : ", ") << "[" << JsonText(item) << ", "
                  << JsonText(WordsOf(*catalogue, item)) << "]";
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
  // An empty line also counts as blank, so a run of blank lines ends a block only once and never
  // yields an empty request.
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Requests of a file: blocks of lines separated by blank lines. A line ends
// at CR LF, LF or a lone CR. Raw blocks keep their bytes and line ends;
// others are joined with CR LF.
std::vector<std::string> SplitRequests(std::string_view content, bool raw) {
  // inBlock tells a pending request apart from an empty one, so blank lines at the start or end,
  // or several in a row, add nothing.
  std::vector<std::string> requests;
  std::string block;
  bool inBlock = false;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = pos;
    while (end < content.size() && content[end] != '\r' && content[end] != '\n') ++end;
    std::size_t next = end;
    if (next < content.size() && content[next] == '\r') ++next;
    // After a CR, a following LF joins it as one line end; "a\rb" still gives two lines and
    // "a\r\rb" gives an empty one between them.
    if (next < content.size() && content[next] == '\n' && (next == end || content[next - 1] == '\r')) ++next;
    const std::string_view line = content.substr(pos, end - pos);
    if (IsBlankLine(line)) {
      if (inBlock) requests.push_back(block);
      block.clear();
      inBlock = false;
    } else {
      if (raw) {
        // Raw blocks keep each line's own end, the last one included: "a\nb\n\nc" in raw mode
        // gives "a\nb\n" and "c", otherwise "a\r\nb" and "c".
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
  // ScnRequestID always comes first, then the given fields in this order, joined by CR LF with no
  // trailing line end. Example: --id 5 --idents 3 gives "ScnRequestID=5\r\nVoiceIdents=3".
  std::string request = "ScnRequestID=" + options.id;
  if (options.section) request += "\r\nVoiceSection=" + *options.section;
  if (options.language) request += "\r\nVoiceLanguage=" + *options.language;
  if (options.idents) request += "\r\nVoiceIdents=" + *options.idents;
  // Items holding blanks, commas or quotes are quoted, so each --param stays
  // one item.
  if (!options.params.empty()) request += "\r\nVoiceParams=" + kestrova::JoinCommaList(options.params);
  return request;
}

// "-" reads standard input to its end. An empty file is no error and yields no requests; false
// means the file could not be opened or read.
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

std::string NeedValue(int& i, int argc, char** argv) {
  // Advances i past the value so that the loop skips it. A value that looks like an option, such
  // as "--json", is taken as the value.
  if (i + 1 >= argc) throw UsageError{std::string(argv[i]) + " needs a value"};
  return argv[++i];
}

// --help does not stop parsing, so a later unknown option still gives a usage error. A repeated
// single option keeps its last value, while --file, - and --param accumulate.
Options ParseOptions(int argc, char** argv, bool& help) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--library") {
      o.library = NeedValue(i, argc, argv);
    } else if (arg == "--timeout") {
      const std::string value = NeedValue(i, argc, argv);
      // Six digits at most keep stoul far from overflow. 0 is allowed and makes Run wait not at
      // all for answers still missing.
      const bool digits = !value.empty() && value.size() <= 6 &&
                          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digits) throw UsageError{"--timeout needs a whole number of seconds, not '" + value + "'"};
      o.timeoutSeconds = static_cast<unsigned>(std::stoul(value));
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--raw") {
      o.raw = true;
    } else if (arg == "--words") {
      o.wordsFile = NeedValue(i, argc, argv);
    } else if (arg == "--file") {
      o.files.push_back(NeedValue(i, argc, argv));
    } else if (arg == "-") {
      o.files.push_back("-");
    } else if (arg == "--id") {
      o.id = NeedValue(i, argc, argv);
      o.requestOptions = true;
    } else if (arg == "--section") {
      o.section = NeedValue(i, argc, argv);
      o.requestOptions = true;
    } else if (arg == "--lang") {
      o.language = NeedValue(i, argc, argv);
      o.requestOptions = true;
    } else if (arg == "--idents") {
      o.idents = NeedValue(i, argc, argv);
      o.requestOptions = true;
    } else if (arg == "--param") {
      const std::string value = NeedValue(i, argc, argv);
      if (value.find('=') == std::string::npos) throw UsageError{"--param needs NAME=VALUE, not '" + value + "'"};
      o.params.push_back(value);
      o.requestOptions = true;
    } else {
      throw UsageError{"unknown option '" + arg + "'"};
    }
  }
  return o;
}

// On Windows, '\\', '/' and ':' all end the directory part, so "C:prog.exe" keeps "C:". Without
// any separator the bare file name remains, and Run then makes it absolute against the current
// directory.
std::string DefaultLibrary() {
  const std::string exe = kestrova::os::ExecutablePath();
  const std::size_t cut = exe.find_last_of(kestrova::os::PathSeparator() == '\\' ? "\\/:" : "/");
  const std::string dir = cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
  return dir + (kestrova::os::PathSeparator() == '\\' ? "Kestrova.dll" : "Kestrova.so");
}

// A missing export gives a null pointer, which Run checks before the first call.
template <typename T>
T Entry(const kestrova::os::LibraryHandle& library, const char* name) {
  // The exports are plain functions looked up by name; the pointer types in
  // Kestrova.h carry their calling convention.
  return reinterpret_cast<T>(library.Symbol(name));
}

// Requests are built and the catalogue loaded before the library is opened, so any of those errors
// leaves the plug-in unloaded and uninitialised.
int Run(int argc, char** argv) {
  bool help = false;
  Options options;
  try {
    options = ParseOptions(argc, argv, help);
  } catch (const UsageError& e) {
    std::cerr << "kestrova-host: " << e.message << "\nTry kestrova-host --help.\n";
    return kExitUsage;
  }
  if (help) {
    std::cout << kUsage;
    return kExitServed;
  }

  std::vector<std::string> requests;
  // The request from options comes before those of files, so it gets tag 1.
  if (options.requestOptions || options.files.empty()) requests.push_back(RequestFromOptions(options));
  for (const std::string& file : options.files) {
    std::string content;
    if (!ReadAll(file, content)) {
      std::cerr << "kestrova-host: cannot read the request file " << (file == "-" ? "(standard input)" : file)
                << "\n";
      return kExitUsage;
    }
    for (std::string& request : SplitRequests(content, options.raw)) requests.push_back(std::move(request));
  }

  kestrova::author::tCatalogue catalogue;
  if (!options.wordsFile.empty()) {
    std::string error;
    if (!catalogue.Load(options.wordsFile, error)) {
      std::cerr << "kestrova-host: " << error << "\n";
      return kExitUsage;
    }
  }

  std::string libraryPath = options.library.empty() ? DefaultLibrary() : options.library;
  std::error_code ec;
  // If absolute() fails, the path is used as given.
  const std::filesystem::path absolute = std::filesystem::absolute(libraryPath, ec);
  if (!ec) libraryPath = absolute.string();
  kestrova::os::LibraryHandle library = kestrova::os::LibraryHandle::Open(libraryPath);
  if (!library.Loaded()) {
    std::cerr << "kestrova-host: cannot load the plug-in " << libraryPath << ": " << library.Error() << "\n";
    return kExitUsage;
  }
  const auto init = Entry<tInitPlugin>(library, "Init_Plugin");
  const auto finalize = Entry<tFinalizePlugin>(library, "Finalize_Plugin");
  const auto command = Entry<tCommandPlugin>(library, "Command_Plugin");
  if (init == nullptr || finalize == nullptr || command == nullptr) {
    std::cerr << "kestrova-host: " << libraryPath << " lacks the plug-in's exports\n";
    return kExitUsage;
  }

  // The plug-in's name is not used.
  const char* pluginName = nullptr;
  init(&pluginName, &OnAnswer, 0);

  int exitCode = kExitServed;
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const std::string& request = requests[i];
    // Each tag is the request's position counted from 1, so an answer's tag in the JSON output
    // points back to its request.
    const auto tag = static_cast<std::uint32_t>(i + 1);
    const std::int32_t result = command(tag, request.data(), static_cast<std::uint32_t>(request.size()));
    if (result == 0) {
      ++accepted;
    } else {
      std::cerr << "kestrova-host: request " << tag << " was not accepted (Command_Plugin gave " << result
                << ")\n";
      exitCode = kExitRefused;
    }
  }

  {
    std::unique_lock<std::mutex> lock(gAnswerLock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    // Waits until as many answers have arrived as requests were accepted, or until the deadline;
    // rejected requests are not waited for.
    gAnswerArrived.wait_until(lock, deadline, [&] { return gAnswers.size() >= accepted; });
  }
  // Stopping the plug-in lets the task in hand finish; after it no answer
  // can come any more.
  finalize();
  // The copy is taken after finalize, so answers that came between the end of the wait and the
  // stop are printed too.
  std::vector<Answer> answers;
  {
    std::lock_guard<std::mutex> guard(gAnswerLock);
    answers = gAnswers;
  }

  // Counts only; which of the tags went unanswered is not worked out.
  if (answers.size() < accepted) {
    std::cerr << "kestrova-host: " << (accepted - answers.size()) << " of " << accepted
              << " requests were not answered within " << options.timeoutSeconds << " seconds\n";
    exitCode = kExitRefused;
  }
  for (const Answer& answer : answers) {
    // An empty status, as from an answer too short to split, also counts as refused.
    if (SplitAnswer(answer.text).status != "0") exitCode = kExitRefused;
  }
  const kestrova::author::tCatalogue* words = options.wordsFile.empty() ? nullptr : &catalogue;
  if (options.json) {
    PrintJson(answers, words);
  } else {
    PrintText(answers, words);
  }
  std::cout.flush();
  return exitCode;
}

}  // namespace

// Anything thrown out of Run, for example a filesystem or allocation failure, ends the program
// with kExitUsage after one line on standard error.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "kestrova-host: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "kestrova-host: unexpected failure\n";
  }
  return kExitUsage;
}

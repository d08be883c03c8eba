// A stand-in for the log-client library, for tests only. It records every
// call, one line each, to the file named by its settings, and answers
// DLL_MessageToLogServer as the settings say. Settings: items separated by
// ";": "record=<path>", "accept=0" or "accept=1" (the answer of
// DLL_MessageToLogServer, default 1), "init=0" or "init=1" (the answer of
// DLL_Initialize, default 1).
// Record lines, fields separated by tabs:
//   Initialize <settings> <number>
//   Message <time, %.17g> <host> <module> <sub-log> <message>
//   Finalize
// Built with KESTROVA_SCRIVANT_WITHOUT_FINALIZE it lacks DLL_Finalize.
// Its entries may be called from several threads at once.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "uLogClient.h"

#if defined(_WIN32)
#define KESTROVA_SCRIVANT_EXPORT
#else
#define KESTROVA_SCRIVANT_EXPORT __attribute__((visibility("default")))
#endif

namespace {

std::mutex& StateMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& RecordPath() {
  static std::string path;
  return path;
}

bool& Accepting() {
  static bool accept = true;
  return accept;
}

bool& InitAnswer() {
  static bool answer = true;
  return answer;
}

std::string& Throwing() {
  static std::string entries;
  return entries;
}

// Raises when the settings name the entry; the caller holds no lock.
void MaybeThrow(const char* entry) {
  bool raise = false;
  {
    const std::lock_guard<std::mutex> guard(StateMutex());
    raise = ("," + Throwing() + ",").find("," + std::string(entry) + ",") != std::string::npos;
  }
  if (raise) throw std::runtime_error(std::string("log client failure in ") + entry);
}

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string("(null)"); }

// Appends one record line; the caller holds StateMutex.
void Record(const std::string& line) {
  if (RecordPath().empty()) return;
  std::FILE* file = std::fopen(RecordPath().c_str(), "ab");
  if (file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}

void ReadSettings(std::string_view settings) {
  RecordPath().clear();
  Accepting() = true;
  InitAnswer() = true;
  Throwing().clear();
  while (!settings.empty()) {
    const std::size_t end = settings.find(';');
    const std::string_view item = settings.substr(0, end);
    settings = end == std::string_view::npos ? std::string_view() : settings.substr(end + 1);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    if (name == "record") RecordPath() = std::string(value);
    if (name == "accept") Accepting() = value != "0";
    if (name == "init") InitAnswer() = value != "0";
    if (name == "throw") Throwing() = std::string(value);
  }
}

}  // namespace

extern "C" {

KESTROVA_SCRIVANT_EXPORT kestrova::tLogClientBool KESTROVA_LOGCLIENT_CALL DLL_Initialize(const char* settings,
                                                                                         std::int32_t number) {
  bool answer = false;
  try {
    const std::lock_guard<std::mutex> guard(StateMutex());
    ReadSettings(settings != nullptr ? settings : "");
    Record("Initialize\t" + Text(settings) + "\t" + std::to_string(number));
    answer = InitAnswer();
  } catch (...) {
    return 0;
  }
  MaybeThrow("init");
  return answer ? 1 : 0;
}

#if !defined(KESTROVA_SCRIVANT_WITHOUT_FINALIZE)
KESTROVA_SCRIVANT_EXPORT void KESTROVA_LOGCLIENT_CALL DLL_Finalize() {
  try {
    const std::lock_guard<std::mutex> guard(StateMutex());
    Record("Finalize");
  } catch (...) {
    // Only the failure asked for crosses the library boundary.
  }
  MaybeThrow("finalize");
}
#endif

KESTROVA_SCRIVANT_EXPORT kestrova::tLogClientBool KESTROVA_LOGCLIENT_CALL DLL_MessageToLogServer(
    double time, const char* hostExeName, const char* moduleFileName, const char* subLogName, const char* message) {
  bool answer = false;
  try {
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", time);
    const std::lock_guard<std::mutex> guard(StateMutex());
    Record("Message\t" + std::string(number) + "\t" + Text(hostExeName) + "\t" + Text(moduleFileName) + "\t" +
           Text(subLogName) + "\t" + Text(message));
    answer = Accepting();
  } catch (...) {
    return 0;
  }
  MaybeThrow("message");
  return answer ? 1 : 0;
}

}  // extern "C"

// The entries must have exactly the types the log calls them by.
static_assert(std::is_same_v<decltype(&DLL_Initialize), kestrova::tLogInitProc>);
static_assert(std::is_same_v<decltype(&DLL_MessageToLogServer), kestrova::tLogMessageProc>);
#if !defined(KESTROVA_SCRIVANT_WITHOUT_FINALIZE)
static_assert(std::is_same_v<decltype(&DLL_Finalize), kestrova::tLogFinalizeProc>);
#endif

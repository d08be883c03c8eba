// A log-client library for tests that takes its time: every line waits the
// given number of milliseconds before it is recorded and answered, as a log
// server on a slow network would. Settings: items separated by ";":
// "record=<path>" (one line per message, "Message<TAB><message>"),
// "delay=<milliseconds>" (default 100), "accept=0" or "accept=1" (the
// answer, default 1). Its entries may be called from several threads at
// once.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "uLogClient.h"

#if defined(_WIN32)
#define KESTROVA_SLOW_EXPORT
#else
#define KESTROVA_SLOW_EXPORT __attribute__((visibility("default")))
#endif

namespace {

struct Settings {
  std::string record;
  long delayMs = 100;
  bool accept = true;
};

std::mutex& StateMutex() {
  static std::mutex mutex;
  return mutex;
}

Settings& Current() {
  static Settings settings;
  return settings;
}

Settings Parse(std::string_view text) {
  Settings settings;
  while (!text.empty()) {
    const std::size_t end = text.find(';');
    const std::string_view item = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = item.substr(0, eq);
    const std::string value(item.substr(eq + 1));
    if (name == "record") settings.record = value;
    if (name == "delay") settings.delayMs = std::stol(value);
    if (name == "accept") settings.accept = value != "0";
  }
  return settings;
}

void Record(const std::string& path, const std::string& line) {
  if (path.empty()) return;
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}

}  // namespace

extern "C" {

KESTROVA_SLOW_EXPORT kestrova::tLogClientBool KESTROVA_LOGCLIENT_CALL DLL_Initialize(const char* settings,
                                                                                     std::int32_t) {
  try {
    const std::lock_guard<std::mutex> guard(StateMutex());
    Current() = Parse(settings != nullptr ? settings : "");
    Record(Current().record, "Initialize");
    return 1;
  } catch (...) {
    return 0;
  }
}

KESTROVA_SLOW_EXPORT void KESTROVA_LOGCLIENT_CALL DLL_Finalize() {
  try {
    const std::lock_guard<std::mutex> guard(StateMutex());
    Record(Current().record, "Finalize");
  } catch (...) {
    // Nothing crosses the library boundary.
  }
}

KESTROVA_SLOW_EXPORT kestrova::tLogClientBool KESTROVA_LOGCLIENT_CALL DLL_MessageToLogServer(double, const char*,
                                                                                             const char*, const char*,
                                                                                             const char* message) {
  try {
    Settings settings;
    {
      const std::lock_guard<std::mutex> guard(StateMutex());
      settings = Current();
    }
    // Slow, but not serialised: the plug-in may call from several threads.
    std::this_thread::sleep_for(std::chrono::milliseconds(settings.delayMs));
    const std::lock_guard<std::mutex> guard(StateMutex());
    Record(settings.record, "Message\t" + std::string(message != nullptr ? message : "(null)"));
    return settings.accept ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&DLL_Initialize), kestrova::tLogInitProc>);
static_assert(std::is_same_v<decltype(&DLL_MessageToLogServer), kestrova::tLogMessageProc>);
static_assert(std::is_same_v<decltype(&DLL_Finalize), kestrova::tLogFinalizeProc>);

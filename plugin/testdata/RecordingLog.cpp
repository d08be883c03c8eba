// Recording log facade for the plug-in's unit tests.
#include "RecordingLog.h"

#include <mutex>

#include "uLog.h"

namespace kestrova {
namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& Recorded() {
  static std::vector<std::string> lines;
  return lines;
}

bool gOpen = false;

}  // namespace

void OpenPluginLog() {
  std::lock_guard<std::mutex> guard(Lock());
  gOpen = true;
}

void ClosePluginLog() {
  std::lock_guard<std::mutex> guard(Lock());
  gOpen = false;
}

// The processor never opens the log itself; tests see every line.
bool LogMessage(std::string_view message) {
  std::lock_guard<std::mutex> guard(Lock());
  Recorded().emplace_back(message);
  return gOpen;
}

namespace testlog {

std::vector<std::string> Lines() {
  std::lock_guard<std::mutex> guard(Lock());
  return Recorded();
}

int Count(const std::string& line, bool prefix) {
  std::lock_guard<std::mutex> guard(Lock());
  int n = 0;
  for (const std::string& l : Recorded()) {
    if (prefix ? l.rfind(line, 0) == 0 : l == line) ++n;
  }
  return n;
}

void Clear() {
  std::lock_guard<std::mutex> guard(Lock());
  Recorded().clear();
}

}  // namespace testlog
}  // namespace kestrova

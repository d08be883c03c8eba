// The built library as a test drives it: a copy of it in a fresh
// directory of its own (with its scenario file, or none), loaded by path and
// driven through its four exports, and the log lines that it wrote beside
// this program. The copy's path comes from KESTROVA_PLUGIN_FILE, which the
// test's build defines. The test's thread drives a PluginCopy; the log is
// read by any thread.
#pragma once

#include "Kestrova.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "os.h"

namespace kestrova::testing {

namespace fs = std::filesystem;

// ------------------------------------------------------------------ files

inline std::string ProgramDir() { return os::DirectoryOf(os::ExecutablePath()); }

inline const std::string& LibraryName() {
  static const std::string name = fs::path(KESTROVA_PLUGIN_FILE).filename().string();
  return name;
}

inline std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void WriteFileText(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// How often the library has logged a line starting with `message` so far,
// over all of its hourly files under Logs beside this program.
inline int LogCount(const std::string& message) {
  const fs::path logs = fs::path(ProgramDir()) / "Logs";
  std::error_code ec;
  if (!fs::is_directory(logs, ec)) return 0;
  int count = 0;
  const std::string needle = " " + message;
  for (const auto& entry : fs::recursive_directory_iterator(logs, ec)) {
    const std::string file = entry.path().filename().string();
    if (!entry.is_regular_file(ec) || file.find(LibraryName()) == std::string::npos) continue;
    const std::string text = ReadFileText(entry.path());
    for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
      // Stamps are 12 characters; the message follows the stamp's blank.
      const std::size_t lineStart = text.rfind('\n', pos);
      const std::size_t stampLength = pos - (lineStart == std::string::npos ? 0 : lineStart + 1);
      if (stampLength == 12) ++count;
    }
  }
  return count;
}

// Counts of lines of interest, to compare before and after.
class LogCounts {
 public:
  explicit LogCounts(std::vector<std::string> messages) : messages_(std::move(messages)) {
    for (const auto& message : messages_) before_.push_back(LogCount(message));
  }
  int Added(const std::string& message) const {
    const auto at = std::find(messages_.begin(), messages_.end(), message);
    if (at == messages_.end()) throw std::logic_error("not counted: " + message);
    return LogCount(message) - before_[static_cast<std::size_t>(at - messages_.begin())];
  }

 private:
  std::vector<std::string> messages_;
  std::vector<int> before_;
};

// ------------------------------------------------------------------ the library

// A copy of the built library in a fresh directory, loaded by path, with
// the scenario file written there (or none) and a marker file whose
// attributes Touch changes.
class PluginCopy {
 public:
  explicit PluginCopy(const std::string* scenario) {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("kestrova-tests-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
    fs::copy_file(KESTROVA_PLUGIN_FILE, dir_ / LibraryName());
    WriteFileText(Marker(), "x");
    if (scenario != nullptr) WriteScenario(*scenario);
    library_ = os::LibraryHandle::Open((dir_ / LibraryName()).string());
    if (!library_.Loaded()) throw std::runtime_error("cannot load the plug-in: " + library_.Error());
    init = reinterpret_cast<tInitPlugin>(library_.Symbol("Init_Plugin"));
    getName = reinterpret_cast<tGetNamePlugin>(library_.Symbol("GetName_Plugin"));
    finalize = reinterpret_cast<tFinalizePlugin>(library_.Symbol("Finalize_Plugin"));
    command = reinterpret_cast<tCommandPlugin>(library_.Symbol("Command_Plugin"));
    if (!init || !getName || !finalize || !command) throw std::runtime_error("the plug-in lacks an export");
  }

  ~PluginCopy() {
    finalize();  // harmless when the test has finalised already
    library_.Close();
    std::error_code ec;
    fs::permissions(Marker(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  PluginCopy(const PluginCopy&) = delete;
  PluginCopy& operator=(const PluginCopy&) = delete;

  void Start(tAnswerCallback callback, std::uint32_t context = 0) {
    const char* name = nullptr;
    init(&name, callback, context);
  }

  fs::path ScenarioPath() const { return dir_ / "Common Scenario.snr"; }
  // On Windows the worker reads the scenario sharing it with readers only,
  // and a reload may be reading it right now: a write or a removal that
  // meets such a read is tried again.
  void WriteScenario(std::string_view text) const {
    Retried([&] { WriteFileText(ScenarioPath(), text); });
  }
  void RemoveScenario() const {
    Retried([&] { fs::remove(ScenarioPath()); });
  }
  fs::path Marker() const { return dir_ / "marker.txt"; }

  template <typename Step>
  static void Retried(const Step& step) {
    for (int attempt = 1;; ++attempt) {
      try {
        step();
        return;
      } catch (const std::exception&) {
        if (attempt == 500) throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // An attribute change of a file in the library's directory: the idle
  // worker reloads the scenario.
  void Touch() {
    readOnly_ = !readOnly_;
    fs::permissions(Marker(), fs::perms::owner_write, readOnly_ ? fs::perm_options::remove : fs::perm_options::add);
  }

  std::int32_t Send(std::uint32_t tag, std::string_view request) const {
    return command(tag, request.data(), static_cast<std::uint32_t>(request.size()));
  }

  const fs::path& Dir() const { return dir_; }

  tInitPlugin init = nullptr;
  tGetNamePlugin getName = nullptr;
  tFinalizePlugin finalize = nullptr;
  tCommandPlugin command = nullptr;

 private:
  fs::path dir_;
  bool readOnly_ = false;
  os::LibraryHandle library_;
};

}  // namespace kestrova::testing

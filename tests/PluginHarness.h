// What the cross-unit tests share: a copy of the built library in a
// directory of its own, loaded by path and driven through its four exports;
// a recording answer callback; the log lines that the library wrote beside
// this program; an attribute change in the library's directory (which makes
// the worker reload); and the size of the loads, which sanitizers and Wine
// scale down.
//
// Threads: the test's thread drives a PluginCopy; the recorder is called on
// the library's worker thread and read by the test's thread under its lock.
#pragma once

#include "Kestrova.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os.h"

// Sanitized builds run the same tests with smaller loads: every allocation
// and every memory access costs many times more there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTROVA_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTROVA_TEST_SANITIZED 1
#endif
#endif
#if !defined(KESTROVA_TEST_SANITIZED)
#define KESTROVA_TEST_SANITIZED 0
#endif

namespace kestrova::testing {

namespace fs = std::filesystem;

#if defined(_WIN32)
// Under Wine every semaphore and file operation is a round trip to its
// server: the Windows build runs the same tests with small loads.
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif
inline constexpr bool kSanitized = KESTROVA_TEST_SANITIZED != 0;

// Picks the load for this build: native, sanitized or Windows (Wine).
constexpr std::uint32_t Scaled(std::uint32_t native, std::uint32_t sanitized, std::uint32_t windows) {
  return kWindows ? windows : (kSanitized ? sanitized : native);
}

// Only a hang fails on time.
inline constexpr auto kPatience = std::chrono::seconds(120);

inline std::string Served(const std::string& id, const std::string& result) {
  return "ScnRequestID=" + id + "\r\nVoiceStatus=0\r\nVoiceError=\r\nVoiceResult=" + result;
}
inline std::string Refused(const std::string& id, const std::string& error) {
  return "ScnRequestID=" + id + "\r\nVoiceStatus=1\r\nVoiceError=" + error + "\r\nVoiceResult=";
}

inline constexpr char kNoScenario[] = "There is not access to <srn> file!";
inline constexpr char kNoLanguage[] = "Error set language!";
inline constexpr char kBadIdents[] = "Bad Ident list!";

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
    finalize = reinterpret_cast<tFinalizePlugin>(library_.Symbol("Finalize_Plugin"));
    command = reinterpret_cast<tCommandPlugin>(library_.Symbol("Command_Plugin"));
    if (!init || !finalize || !command) throw std::runtime_error("the plug-in lacks an export");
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
  void RemoveScenario() const { Retried([&] { fs::remove(ScenarioPath()); }); }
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
    fs::permissions(Marker(), fs::perms::owner_write,
                    readOnly_ ? fs::perm_options::remove : fs::perm_options::add);
  }

  std::int32_t Send(std::uint32_t tag, std::string_view request) const {
    return command(tag, request.data(), static_cast<std::uint32_t>(request.size()));
  }

  const fs::path& Dir() const { return dir_; }

  tInitPlugin init = nullptr;
  tFinalizePlugin finalize = nullptr;
  tCommandPlugin command = nullptr;

 private:
  fs::path dir_;
  bool readOnly_ = false;
  os::LibraryHandle library_;
};

// ------------------------------------------------------------------ answers

struct Received {
  std::uint32_t tag;
  std::string text;
};

// Every answer, in arrival order. One recorder per test program, reached by
// the callback through a global.
class Recorder {
 public:
  void Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    received_.clear();
  }
  void Record(std::uint32_t tag, const char* text, std::int32_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    received_.push_back({tag, std::string(text, static_cast<std::size_t>(length))});
    changed_.notify_all();
  }
  // The answers so far once there are at least `count` (or the patience
  // has run out).
  std::vector<Received> WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, kPatience, [&] { return received_.size() >= count; });
    return received_;
  }
  std::vector<Received> Snapshot() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Received> received_;
};

// ------------------------------------------------------------------ two scenarios

inline const std::string kScenarioA =
    "[Languages]\r\n1=English\r\n"
    "[Events]\r\n0=1,2\r\n1=3\r\n"
    "[Events.1]\r\nBase=$1000\r\n0=1\r\n";
inline const std::string kScenarioB =
    "[Languages]\n1=English\n"
    "[Events]\n0=7\n"
    "[Events.1]\n0=8,9\n";

// Three requests: without a language, in language 1, and one that parsing
// refuses whatever the scenario.
inline const std::string kNoLanguageRequest = "ScnRequestID=11\r\nVoiceIdents=0-";
inline const std::string kLanguageRequest = "ScnRequestID=12\r\nVoiceLanguage=1\r\nVoiceIdents=0-";
inline const std::string kBadRequest = "ScnRequestID=13\r\nVoiceIdents=x";

// The answers to the first two.
struct Expected {
  std::string noLanguage;
  std::string language;
};

inline const Expected kAnswersA = {Served("11", "$0001,$0002,$0003"), Served("12", "$1001")};
inline const Expected kAnswersB = {Served("11", "$0007"), Served("12", "$0008,$0009")};
inline const Expected kAnswersMissing = {Refused("11", kNoScenario), Refused("12", kNoScenario)};
// A file without sections: nothing to compose, and no language 1.
inline const Expected kAnswersEmpty = {Served("11", ""), Refused("12", kNoLanguage)};

inline Recorder& TheRecorder() {
  static Recorder recorder;
  return recorder;
}

inline void KESTROVA_STDCALL RecordCallback(std::uint32_t tag, const char*, const char* text, std::int32_t length,
                                            std::uint32_t) {
  TheRecorder().Record(tag, text, length);
}

// Sends requests one at a time and waits for each answer; the plug-in must
// have been started with RecordCallback.
class Asker {
 public:
  explicit Asker(PluginCopy& plugin) : plugin_(plugin) { TheRecorder().Reset(); }

  // The answer to the request, or a text that says why there was none.
  std::string Ask(const std::string& request) {
    const std::uint32_t tag = ++sent_;
    if (plugin_.Send(tag, request) != 0) return "(refused by Command_Plugin)";
    const auto answers = TheRecorder().WaitFor(sent_);
    if (answers.size() < sent_ || answers[sent_ - 1].tag != tag) return "(no answer)";
    return answers[sent_ - 1].text;
  }

  // Asks until the answer is the expected one, leaving idle gaps in which
  // the worker reloads; the last answer.
  std::string AskUntil(const std::string& request, const std::string& expected) {
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      answer = Ask(request);
      if (answer == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    return answer;
  }

  // Waits for the state, then checks all three requests in it.
  void ExpectAnswers(const Expected& expected, const std::string& state) {
    EXPECT_EQ(AskUntil(kLanguageRequest, expected.language), expected.language) << state;
    EXPECT_EQ(Ask(kNoLanguageRequest), expected.noLanguage) << state;
    EXPECT_EQ(Ask(kBadRequest), Refused("13", kBadIdents)) << state;
  }

 private:
  PluginCopy& plugin_;
  std::uint32_t sent_ = 0;
};

// Finalize on another thread, so that a hang fails the test instead of
// holding it forever.
inline void FinalizeWithin(PluginCopy& plugin, std::chrono::seconds patience = kPatience) {
  auto done = std::async(std::launch::async, [&plugin] { plugin.finalize(); });
  if (done.wait_for(patience) != std::future_status::ready) {
    ADD_FAILURE() << "Finalize_Plugin did not return";
    std::abort();
  }
}

}  // namespace kestrova::testing

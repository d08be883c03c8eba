// What the cross-unit tests share besides tests/support/ (the library's
// copy, the answers and their recorder, the log lines): the one recorder
// of a test program and its callback, two scenarios with the answers they
// give, an asker that waits for each answer, and the size of the loads,
// which sanitizers and Wine scale down.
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
#include "support/Answers.h"
#include "support/PluginCopy.h"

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

inline constexpr char kNoScenario[] = "There is not access to <srn> file!";
inline constexpr char kNoLanguage[] = "Error set language!";
inline constexpr char kBadIdents[] = "Bad Ident list!";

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

inline void KESTROVA_STDCALL RecordCallback(std::uint32_t tag, const char* name, const char* text, std::int32_t length,
                                            std::uint32_t context) {
  TheRecorder().Record(1, tag, name, text, length, context);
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

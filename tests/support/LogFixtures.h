// What the log's test programs share besides the temporary directory of
// every test (support/TempDir.h): whole-file reading, local times, paths
// written with '|' for the separator, and a clock that tests set by hand.
// Test threads only; FixedClock may be read from several threads once set.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "os.h"
#include "support/TempDir.h"

namespace kestrova::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline os::LocalTime At(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  os::LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.millisecond = millisecond;
  return t;
}

// A clock that shows whatever the test last set.
class FixedClock {
 public:
  explicit FixedClock(os::LocalTime time) : state_(std::make_shared<State>()) { Set(time); }
  void Set(os::LocalTime time) {
    const std::lock_guard<std::mutex> guard(state_->mutex);
    state_->time = time;
  }
  // A function object for tFileLog::SetClock; shares the state.
  std::function<os::LocalTime()> Function() const {
    auto state = state_;
    return [state] {
      const std::lock_guard<std::mutex> guard(state->mutex);
      return state->time;
    };
  }

 private:
  struct State {
    std::mutex mutex;
    os::LocalTime time;
  };
  std::shared_ptr<State> state_;
};

// Replaces '|' by the platform's directory separator, so that one table of
// paths serves both platforms.
inline std::string P(std::string text) {
  for (char& c : text) {
    if (c == '|') c = os::PathSeparator();
  }
  return text;
}

}  // namespace kestrova::testing

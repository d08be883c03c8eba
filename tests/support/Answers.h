// Answers as the tests see them: the answer texts of a served and of a
// refused request, an answer cut into its four fields, and the recorder of
// every answer that a plug-in's callback received.
//
// Threads: the recorder is called on the library's worker thread and read by
// the test's thread under its lock; the rest are plain functions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::testing {

// Only a hang fails on time.
inline constexpr auto kPatience = std::chrono::seconds(120);

inline std::string Served(const std::string& id, const std::string& result) {
  return "ScnRequestID=" + id + "\r\nVoiceStatus=0\r\nVoiceError=\r\nVoiceResult=" + result;
}
inline std::string Refused(const std::string& id, const std::string& error) {
  return "ScnRequestID=" + id + "\r\nVoiceStatus=1\r\nVoiceError=" + error + "\r\nVoiceResult=";
}

// The four fields of an answer, each the text after its "name=" (empty when
// the line is missing). Lines may end in CR LF or LF alone (a program's
// printout on Windows or Linux).
struct AnswerFields {
  std::string requestId, status, error, result;
};
inline AnswerFields SplitAnswer(std::string_view answer) {
  AnswerFields fields;
  std::string* const slots[] = {&fields.requestId, &fields.status, &fields.error, &fields.result};
  const char* const names[] = {"ScnRequestID=", "VoiceStatus=", "VoiceError=", "VoiceResult="};
  std::size_t pos = 0;
  while (pos < answer.size()) {
    std::size_t end = answer.find('\n', pos);
    if (end == std::string_view::npos) end = answer.size();
    std::string_view line = answer.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (std::size_t k = 0; k < 4; ++k) {
      const std::string_view name = names[k];
      if (line.substr(0, name.size()) == name) slots[k]->assign(line.substr(name.size()));
    }
    pos = end + 1;
  }
  return fields;
}
// The answer text again from its fields, as the plug-in joins them.
inline std::string JoinAnswer(const AnswerFields& f) {
  return "ScnRequestID=" + f.requestId + "\r\nVoiceStatus=" + f.status + "\r\nVoiceError=" + f.error +
         "\r\nVoiceResult=" + f.result;
}

struct Received {
  int callback = 1;  // which of a test's callbacks recorded it
  std::uint32_t tag = 0;
  const char* name = nullptr;
  std::string text;  // "<no NUL>" appended when no NUL byte followed it
  std::int32_t length = 0;
  std::uint32_t context = 0;
};

// Every answer, in arrival order; on request it blocks the callback on one
// tag until released, or makes it fail on one tag, as a host's code might.
class Recorder {
 public:
  void Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    received_.clear();
    blockTag_ = 0;
    blocked_ = false;
    released_ = false;
    throwTag_ = 0;
    failure_ = Failure::kRuntime;
  }
  void Record(int callback, std::uint32_t tag, const char* name, const char* text, std::int32_t length,
              std::uint32_t context) {
    std::unique_lock<std::mutex> guard(lock_);
    received_.push_back({callback, tag, name, std::string(text, static_cast<std::size_t>(length)), length, context});
    if (text[length] != '\0') received_.back().text += "<no NUL>";
    changed_.notify_all();
    if (tag == blockTag_ && blockTag_ != 0) {
      blocked_ = true;
      changed_.notify_all();
      changed_.wait_for(guard, kPatience, [this] { return released_; });
    }
    if (tag == throwTag_ && throwTag_ != 0) {
      const Failure failure = failure_;
      guard.unlock();
      switch (failure) {
        case Failure::kRuntime:
          throw std::runtime_error("host failure");
        case Failure::kNoMemory:
          throw std::bad_alloc();
        case Failure::kNotAnException:
          throw 42;
      }
    }
  }
  // Room for this many answers, so that recording them costs no copying.
  void Reserve(std::size_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    received_.reserve(count);
  }
  // The callback blocks on this tag until Release (0: never).
  void BlockOn(std::uint32_t tag) {
    std::lock_guard<std::mutex> guard(lock_);
    blockTag_ = tag;
  }
  // What the callback raises: a std::runtime_error("host failure"), a
  // std::bad_alloc, or a value that is no std::exception.
  enum class Failure { kRuntime, kNoMemory, kNotAnException };
  // The callback fails on this tag (0: never).
  void ThrowOn(std::uint32_t tag, Failure failure = Failure::kRuntime) {
    std::lock_guard<std::mutex> guard(lock_);
    throwTag_ = tag;
    failure_ = failure;
  }
  void WaitUntilBlocked() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, kPatience, [this] { return blocked_; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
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
  std::uint32_t blockTag_ = 0;
  bool blocked_ = false;
  bool released_ = false;
  std::uint32_t throwTag_ = 0;
  Failure failure_ = Failure::kRuntime;
};

}  // namespace kestrova::testing

// Small helpers shared by the fuzzers (how they read an input and the fixed
// scenarios they run it against are in fuzz_inputs.h): a scratch scenario file in the temporary directory, the
// checked-in scenarios, and a check that stops the run loudly. One fuzzer process uses them from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_inputs.h"
#include "scnError.h"
#include "scnNumberText.h"
#include "scnVoices.h"

namespace kestrova::fuzz {

// A failed property is a finding: report it and abort so that libFuzzer
// keeps the input and the replay test fails.
[[noreturn]] inline void Fail(std::string_view what, std::string_view detail) {
  std::cerr << "fuzz property failed: " << what << "\n  [" << detail << "]\n";
  std::abort();
}

inline void Check(bool ok, std::string_view what, std::string_view detail) {
  if (!ok) Fail(what, detail);
}

// The directory of the checked-in demo scenario, with a trailing separator.
inline std::string ExamplesDirectory() {
  std::string dir = KESTROVA_SOURCE_DIR;
  dir += "/examples/";
  return dir;
}

// A scenario file of this process in the temporary directory, removed when
// the process ends normally. The engine reads files only, so fuzzed bytes
// reach LoadScenario through it.
class ScratchScenario {
 public:
  ScratchScenario() {
    std::error_code ec;
    directory_ = std::filesystem::temp_directory_path(ec).string();
    if (ec || directory_.empty()) directory_ = ".";
    if (directory_.back() != '/' && directory_.back() != '\\') {
      directory_ += static_cast<char>(std::filesystem::path::preferred_separator);
    }
    std::random_device random;
    fileName_ = "kestrova-fuzz-" + std::to_string(random()) + "-" + std::to_string(random()) + ".snr";
  }
  ~ScratchScenario() {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(directory_ + fileName_), ec);
  }
  ScratchScenario(const ScratchScenario&) = delete;
  ScratchScenario& operator=(const ScratchScenario&) = delete;

  bool Write(std::string_view bytes) const {
    std::ofstream out(std::filesystem::path(directory_ + fileName_), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  }
  const std::string& Directory() const { return directory_; }
  const std::string& FileName() const { return fileName_; }

 private:
  std::string directory_;
  std::string fileName_;
};

// Loads a scenario into the holder; a file that cannot be read is not a
// finding here (it is the file system's doing, not the input's).
inline void LoadInto(tAutoVoiceHolder& holder, const std::string& directory, const std::string& fileName) {
  const tLoadResult loaded = holder.LoadScenario(directory, fileName);
  if (loaded.status == tLoadStatus::kUnreadable) std::cerr << "scenario not loaded: " << loaded.failure << "\n";
}

// The fixed scenarios must be there: without them a fuzzer would quietly
// exercise nothing but the empty engine.
inline void LoadFixed(tAutoVoiceHolder& holder, const std::string& directory, const std::string& fileName) {
  LoadInto(holder, directory, fileName);
  Check(holder.HasStore(), "the fixed scenario is loaded", directory + fileName);
}

// Selects a language chosen by `pick`: one of the numbers that "Languages"
// lists, a number it does not list, or the language-free -1.
inline void SelectSomeLanguage(tAutoVoiceHolder& holder, std::uint8_t pick) {
  const tItems& languages = holder.Languages().Items();
  std::int32_t number = -1;
  if (pick % 4 != 0 && !languages.empty()) {
    const std::string& line = languages[pick % languages.size()];
    number = IntegerOf(line.substr(0, line.find('=')), -1);
  } else if (pick % 8 == 4) {
    number = pick;  // most likely unknown
  }
  holder.SelectLanguage(number);
}

}  // namespace kestrova::fuzz

// kestrova-exports-diff: drives two builds of the plug-in library side by
// side through their four exports, as a host would, and compares every
// answer byte for byte.
//
//   kestrova-exports-diff <old library> <new library> <scenario file>
//                         [--demo] [--random <count> <seed>] [--requests <dir>]...
//
// Each library is copied into a directory of its own beside a copy of the
// scenario file and started with Init_Plugin. --demo sends the demo's
// requests in every language, --random a stream of random requests, and
// --requests every file of a directory as one request each (the request
// fuzzer's corpus). A request goes to both libraries; both answers (or the
// lack of one) must be the same. Prints the number of requests compared and
// the first differences; exits 0 when nothing differed, 1 otherwise, 2 on a
// usage or set-up error. Main thread; the answers arrive on each library's
// worker.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "DifferentialInputs.h"
#include "Kestrova.h"
#include "os.h"

namespace {

namespace fs = std::filesystem;
using kestrova::differential::tRandom;

// The answers of both libraries, by context (0: old, 1: new) and tag.
struct tAnswers {
  std::mutex lock;
  std::condition_variable arrived;
  std::map<std::uint32_t, std::string> byTag[2];
};
tAnswers answers;

void KESTROVA_STDCALL OnAnswer(std::uint32_t tag, const char* /*plugin*/, const char* text, std::int32_t length,
                               std::uint32_t context) {
  const std::lock_guard<std::mutex> guard(answers.lock);
  answers.byTag[context & 1][tag] = std::string(text, static_cast<std::size_t>(length));
  answers.arrived.notify_all();
}

// A copy of one build in a directory of its own, started.
class tLibrary {
 public:
  tLibrary(const std::string& library, const std::string& scenario, std::uint32_t context) {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("kestrova-exports-diff-" + std::to_string(random()));
    fs::create_directories(dir_);
    const fs::path copy = dir_ / fs::path(library).filename();
    fs::copy_file(library, copy);
    fs::copy_file(scenario, dir_ / "Common Scenario.snr");
    handle_ = kestrova::os::LibraryHandle::Open(copy.string());
    if (!handle_.Loaded()) throw std::runtime_error("cannot load " + library + ": " + handle_.Error());
    const auto init = reinterpret_cast<tInitPlugin>(handle_.Symbol("Init_Plugin"));
    finalize_ = reinterpret_cast<tFinalizePlugin>(handle_.Symbol("Finalize_Plugin"));
    command_ = reinterpret_cast<tCommandPlugin>(handle_.Symbol("Command_Plugin"));
    if (init == nullptr || finalize_ == nullptr || command_ == nullptr) {
      throw std::runtime_error(library + " lacks an export");
    }
    const char* name = nullptr;
    init(&name, OnAnswer, context);
  }
  ~tLibrary() {
    finalize_();
    handle_.Close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  tLibrary(const tLibrary&) = delete;
  tLibrary& operator=(const tLibrary&) = delete;

  std::int32_t Send(std::uint32_t tag, const std::string& request) const {
    return command_(tag, request.data(), static_cast<std::uint32_t>(request.size()));
  }

 private:
  fs::path dir_;
  kestrova::os::LibraryHandle handle_;
  tFinalizePlugin finalize_ = nullptr;
  tCommandPlugin command_ = nullptr;
};

struct tRun {
  std::uint64_t compared = 0;
  std::uint64_t differences = 0;
};

std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text.substr(0, 400)) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  return shown + (text.size() > 400 ? "..." : "");
}

// Sends one request to both libraries and compares what comes back.
void Compare(tLibrary* const (&libraries)[2], const std::string& request, std::uint32_t tag, tRun& run) {
  std::int32_t sent[2];
  for (int side = 0; side < 2; ++side) sent[side] = libraries[side]->Send(tag, request);
  std::optional<std::string> got[2];
  {
    std::unique_lock<std::mutex> guard(answers.lock);
    for (int side = 0; side < 2; ++side) {
      if (sent[side] != 0) continue;
      // Every accepted request is answered unless composing fails; a
      // generous wait lets only a lost answer through.
      answers.arrived.wait_for(guard, std::chrono::seconds(30), [&] { return answers.byTag[side].count(tag) != 0; });
      const auto found = answers.byTag[side].find(tag);
      if (found != answers.byTag[side].end()) {
        got[side] = std::move(found->second);
        answers.byTag[side].erase(found);
      }
    }
  }
  ++run.compared;
  if (sent[0] == sent[1] && got[0] == got[1]) return;
  if (++run.differences <= 10) {
    std::cout << "DIFFERENT answers to request " << tag << ": " << Shown(request) << "\n  old: " << sent[0] << " "
              << (got[0] ? Shown(*got[0]) : "(no answer)") << "\n  new: " << sent[1] << " "
              << (got[1] ? Shown(*got[1]) : "(no answer)") << "\n";
  }
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 4) {
    std::cerr << "usage: kestrova-exports-diff <old library> <new library> <scenario file> [--demo] "
                 "[--random <count> <seed>] [--requests <dir>]...\n";
    return 2;
  }
  try {
    tLibrary oldLibrary(args[0], args[2], 0);
    tLibrary newLibrary(args[1], args[2], 1);
    tLibrary* const libraries[2] = {&oldLibrary, &newLibrary};
    tRun run;
    std::uint32_t tag = 1;
    for (std::size_t i = 3; i < args.size(); ++i) {
      if (args[i] == "--demo") {
        for (const std::string& request : kestrova::differential::DemoRequests()) {
          Compare(libraries, request, tag++, run);
        }
      } else if (args[i] == "--random" && i + 2 < args.size()) {
        const std::uint64_t count = std::stoull(args[i + 1]);
        tRandom random(std::stoull(args[i + 2]));
        for (std::uint64_t n = 0; n < count; ++n) {
          Compare(libraries, kestrova::differential::RandomRequest(random, static_cast<std::uint32_t>(n + 1)), tag++,
                  run);
        }
        i += 2;
      } else if (args[i] == "--requests" && i + 1 < args.size()) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(args[i + 1])) {
          if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) Compare(libraries, ReadBytes(file), tag++, run);
        ++i;
      } else {
        std::cerr << "kestrova-exports-diff: cannot read the argument " << args[i] << "\n";
        return 2;
      }
    }
    std::cout << "requests compared through the exports: " << run.compared << ", different: " << run.differences
              << "\n";
    return run.differences == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "kestrova-exports-diff: " << e.what() << "\n";
    return 2;
  }
}

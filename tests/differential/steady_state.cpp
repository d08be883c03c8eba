// kestrova-steady-state: runs one kind of work many times after a warm-up,
// so that callgrind can count the instructions of one unit of it in the
// steady state (memos filled, buffers grown), which a shared machine's
// clock cannot measure to a few per cent:
//
//   valgrind --tool=callgrind --toggle-collect='*Measured*'
//            kestrova-steady-state request <examples dir> <language> <count>
//   ... number <examples dir> <language> <count>
//
// "request": a full request (parse, select the language, compose the
// demo's identifiers 1, 5 and 10: CURRENCY, DATE, NUMBER; format the
// answer), as the benchmarks' Request/Full; "number": NUMBER of a number
// below 10^9, as the benchmarks' NUMBER. Instructions per unit are the
// collected count divided by <count>. Like kestrova-transcript it builds
// against older commits too. Single thread.
#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "DifferentialInputs.h"
#include "scnEngineTesting.h"
#include "scnError.h"
#include "scnVoices.h"
#include "uVoicePlugin.h"

namespace {

using namespace kestrova;
using differential::tRandom;

std::string Money(tRandom& random) {
  return std::to_string(random.Below(100000)) + "." + differential::Digits(random, 2);
}

[[gnu::noinline]] std::size_t MeasuredRequests(tVoiceRequestAnswerer& answerer,
                                               const std::vector<std::string>& requests, std::size_t count) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string* answer = answerer.Answer(requests[i % requests.size()]);
    bytes += answer != nullptr ? answer->size() : 0;
  }
  return bytes;
}

[[gnu::noinline]] std::size_t MeasuredNumbers(tTestVoiceHolder& engine, const std::vector<std::string>& args,
                                              std::size_t count) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) bytes += engine.MacroNumber(args[i % args.size()]).size();
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 4 || (args[0] != "request" && args[0] != "number")) {
    std::cerr << "usage: kestrova-steady-state request|number <examples dir> <language> <count>\n";
    return 2;
  }
  tTestVoiceHolder engine;
  if (const tLoadResult loaded = engine.LoadScenario(args[1] + "/", "Common Scenario.snr"); !loaded.Loaded()) {
    std::cerr << "kestrova-steady-state: the demo scenario is not usable " << loaded.failure << "\n";
    return 2;
  }
  const int language = std::stoi(args[2]);
  const std::size_t count = std::stoul(args[3]);
  tRandom random(7);
  std::size_t bytes = 0;
  if (args[0] == "request") {
    std::vector<std::string> requests;
    for (std::uint32_t id = 1; id <= 256; ++id) {
      requests.push_back("ScnRequestID=" + std::to_string(id) + "\r\nVoiceLanguage=" + std::to_string(language) +
                         "\r\nVoiceIdents=1,5,10\r\nVoiceParams=Amount=" + Money(random) +
                         ",Stamp=" + std::to_string(36526 + random.Below(36525)) + "." +
                         differential::Digits(random, 4) + ",Order=" + std::to_string(random.Below(1000000000u)));
    }
    tVoiceRequestAnswerer answerer(&engine);
    for (const std::string& request : requests) {
      const std::string* answer = answerer.Answer(request);
      bytes += answer != nullptr ? answer->size() : 0;
    }
    bytes += MeasuredRequests(answerer, requests, count);
  } else {
    if (engine.SelectLanguage(language) != 0) {
      std::cerr << "kestrova-steady-state: no language " << language << "\n";
      return 2;
    }
    std::vector<std::string> numbers;
    for (int i = 0; i < 4096; ++i) {
      char digits[16];
      const auto written = std::to_chars(digits, digits + sizeof digits, random.Below(1000000000u));
      numbers.push_back("AMOUNT," + std::string(digits, written.ptr));
    }
    for (const std::string& number : numbers) bytes += engine.MacroNumber(number).size();
    bytes += MeasuredNumbers(engine, numbers, count);
  }
  std::cout << "bytes: " << bytes << "\n";
  return 0;
}

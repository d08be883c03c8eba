// Our side of the ICU comparisons, in every demo language: NUMBER through
// its handler over the one million integers, each answer compared with
// what a separate engine said before timing, and a full request (parse, select the language, compose
// CURRENCY, DATE and NUMBER identifiers, format the answer) through the
// in-process request path that the worker runs. Main thread only.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "scnEngineTesting.h"
#include "scnVoices.h"

namespace kestrova::bench {
namespace {

// The demo scenario loaded into a fresh engine with `language` selected;
// nullptr with `error` set when that is not possible.
std::unique_ptr<tTestVoiceHolder> DemoEngine(int language, std::string& error) {
  auto engine = LoadDemoEngine(error);
  if (engine && engine->SelectLanguage(language) != 0) {
    error = "the demo scenario has no language " + std::to_string(language);
    return nullptr;
  }
  return engine;
}

// What NUMBER says for every number of the million, one after the other in
// one buffer, as a separate engine (never timed) says it.
struct tSpokenNumbers {
  std::string text;
  std::vector<std::uint32_t> end;  // where each number's words end in text
  std::string_view Of(std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : end[i - 1];
    return std::string_view(text).substr(from, end[i] - from);
  }
};

bool SpeakAll(tTestVoiceHolder& engine, tSpokenNumbers& out) {
  const auto& numbers = MillionNumbers();
  out.end.reserve(numbers.size());
  std::string args = "AMOUNT,";
  for (const std::int32_t n : numbers) {
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, n);
    args.resize(7);
    args.append(digits, written.ptr);
    const std::string words = engine.MacroNumber(args);
    if (words.empty()) return false;
    out.text += words;
    out.end.push_back(static_cast<std::uint32_t>(out.text.size()));
  }
  return true;
}

}  // namespace

void NumberOverMillion(benchmark::State& state, const tEngineLoader& load) {
  std::string error;
  tSpokenNumbers expected;
  {
    const auto reference = load(error);
    if (!reference) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (!SpeakAll(*reference, expected)) {
      state.SkipWithError("NUMBER speaks nothing for a number: is the engine complete?");
      return;
    }
  }
  const auto engine = load(error);
  if (!engine) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto& numbers = MillionNumbers();
  std::string args = "AMOUNT,";
  for (auto _ : state) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      char digits[16];
      const auto written = std::to_chars(digits, digits + sizeof digits, numbers[i]);
      args.resize(7);
      args.append(digits, written.ptr);
      const std::string words = engine->MacroNumber(args);
      if (words != expected.Of(i)) {
        error = "NUMBER " + std::to_string(numbers[i]) + " " + Difference(expected.Of(i), words);
        break;
      }
    }
    if (!error.empty()) break;
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers.size()));
}

namespace {

void NumberMacro(benchmark::State& state, int language) {
  NumberOverMillion(state, [language](std::string& error) { return DemoEngine(language, error); });
}

void FullRequestPath(benchmark::State& state, int language) {
  std::string error;
  const auto engine = DemoEngine(language, error);
  const auto reference = DemoEngine(language, error);
  if (!engine || !reference) {
    state.SkipWithError(error.c_str());
    return;
  }
  Random random(7);
  std::vector<std::string> requests;
  for (std::int32_t i = 1; i <= 256; ++i) requests.push_back(FullRequest(i, language, random));
  AnswerInTurn(state, requests, engine.get(), reference.get(), tAnswerCheck::kServedWithResult);
}

}  // namespace

void RegisterNumberBenchmarks() {
  for (const DemoLanguage& language : DemoLanguages()) {
    const std::string name = language.name;
    benchmark::RegisterBenchmark(("NUMBER/" + name).c_str(), NumberMacro, language.number)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Request/Full/" + name).c_str(), FullRequestPath, language.number)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
}

}  // namespace kestrova::bench

// Our side of the ICU comparisons, in every demo language: NUMBER through
// its handler over the one million integers, and a full request (parse, select the language, compose
// CURRENCY, DATE and NUMBER identifiers, format the answer) through the
// in-process request path that the worker runs. Main thread only.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "scnVoices.h"

namespace kestrova::bench {
namespace {

// The demo scenario loaded into a fresh engine with `language` selected;
// nullptr with `error` set when that is not possible.
std::unique_ptr<tAutoVoiceHolder> DemoEngine(int language, std::string& error) {
  auto engine = LoadDemoEngine(error);
  if (engine && engine->SelectLanguage(language) != 0) {
    error = "the demo scenario has no language " + std::to_string(language);
    return nullptr;
  }
  return engine;
}

void NumberMacro(benchmark::State& state, int language) {
  std::string error;
  const auto engine = DemoEngine(language, error);
  if (!engine) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (engine->MacroNumber("AMOUNT,123456789").empty()) {
    state.SkipWithError("NUMBER speaks nothing: is the engine complete?");
    return;
  }
  const auto& numbers = MillionNumbers();
  std::string args = "AMOUNT,";
  std::size_t spoken = 0;
  for (auto _ : state) {
    for (const std::int32_t n : numbers) {
      char digits[16];
      const auto written = std::to_chars(digits, digits + sizeof digits, n);
      args.resize(7);
      args.append(digits, written.ptr);
      spoken += engine->MacroNumber(args).size();
    }
  }
  benchmark::DoNotOptimize(spoken);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers.size()));
}

void FullRequestPath(benchmark::State& state, int language) {
  std::string error;
  const auto engine = DemoEngine(language, error);
  if (!engine) {
    state.SkipWithError(error.c_str());
    return;
  }
  Random random(7);
  std::vector<std::string> requests;
  for (std::int32_t i = 1; i <= 256; ++i) requests.push_back(FullRequest(i, language, random));
  AnswerInTurn(state, requests, engine.get(), tAnswerCheck::kServedWithResult);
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

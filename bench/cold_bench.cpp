// The first request in a language after a load against a warm one, through
// the worker's request path (one handler, as the worker has): right after
// the load (`Cold/First`), after the load's languages were built ahead as
// the idle worker builds them (`Cold/BuiltAhead`), and after twenty other
// requests in the language (`Cold/Warm`); in each demo language, and in a
// scenario of 50 languages with 200 tables each (the language cycling).
// Only the one request is timed; every answer is compared with the one a
// second engine gave before timing. `Cold/BuiltAhead/*` also counts the
// heap that building ahead took per language. Main thread only.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "scnVoices.h"
#include "uVoicePlugin.h"

namespace kestrova::bench {
namespace {

enum class tWhen { kFirst, kBuiltAhead, kWarm };

// The bytes that the heap hands out now (glibc).
std::size_t HeapInUse() { return mallinfo2().uordblks; }

constexpr int kManyLanguages = 50;
constexpr int kTablesPerLanguage = 200;
// Requests answered in a language before its warm one is timed.
constexpr int kWarmingRequests = 20;

// The 50-language scenario, written once per run.
const TempDir& ManyLanguagesDir() {
  static const TempDir dir("cold");
  static const bool written = [] {
    dir.Write("many.snr", ScenarioWithLanguages(kManyLanguages, kTablesPerLanguage));
    return true;
  }();
  static_cast<void>(written);
  return dir;
}

std::unique_ptr<tTestVoiceHolder> LoadMany(std::string& error) {
  auto engine = std::make_unique<tTestVoiceHolder>();
  if (!engine->LoadScenario(ManyLanguagesDir().Dir(), "many.snr").Loaded()) {
    error = "the 50-language scenario does not load";
    return nullptr;
  }
  return engine;
}

// One request per iteration on an engine freshly loaded by `load`, in the
// languages given in turn; `when` says what the engine did before.
void FirstRequest(benchmark::State& state, const tEngineLoader& load, const std::vector<int>& languages, tWhen when) {
  std::string error;
  std::vector<std::string> requests;
  Random random(23);
  for (std::size_t i = 0; i < languages.size(); ++i) {
    requests.push_back(FullRequest(static_cast<std::int32_t>(i + 1), languages[i], random));
  }
  // Requests with other values in each language, for kWarm.
  std::vector<std::vector<std::string>> warming(languages.size());
  for (std::size_t i = 0; i < languages.size(); ++i) {
    for (int w = 0; w < kWarmingRequests; ++w) warming[i].push_back(FullRequest(1000 + w, languages[i], random));
  }
  std::vector<std::string> expected;
  try {
    const auto reference = load(error);
    if (reference) expected = ExpectedAnswers(requests, reference.get(), tAnswerCheck::kServedWithResult, error);
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  if (expected.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::size_t next = 0;
  double builtBytes = 0;
  double builtLanguages = 0;
  for (auto _ : state) {
    const auto engine = load(error);
    if (!engine) break;
    tVoiceRequestAnswerer answerer(engine.get());
    if (when == tWhen::kBuiltAhead) {
      const std::size_t before = HeapInUse();
      while (engine->BuildNextColdSlice()) {
      }
      const std::size_t after = HeapInUse();
      builtBytes += static_cast<double>(after > before ? after - before : 0);
      builtLanguages += static_cast<double>(engine->WarmLanguages());
    } else if (when == tWhen::kWarm) {
      // Warm as a language in use is: other requests in it came before,
      // with other values (their answers checked as well).
      for (const std::string& other : warming[next]) {
        const std::string* answer = answerer.Answer(other);
        if (answer == nullptr || !Served(*answer)) {
          error = "a warming request was not served: " + other;
          break;
        }
      }
      if (!error.empty()) break;
    }
    const auto start = Clock::now();
    const std::string* answer = answerer.Answer(requests[next]);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    error = AnswerMismatch(next, expected[next], answer);
    if (!error.empty()) break;
    next = next + 1 == requests.size() ? 0 : next + 1;
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.SetItemsProcessed(state.iterations());
  if (builtLanguages > 0) state.counters["built_KiB_per_language"] = builtBytes / builtLanguages / 1024.0;
}

const char* WhenName(tWhen when) {
  return when == tWhen::kFirst ? "First" : when == tWhen::kBuiltAhead ? "BuiltAhead" : "Warm";
}

}  // namespace

void RegisterColdBenchmarks() {
  for (const tWhen when : {tWhen::kFirst, tWhen::kBuiltAhead, tWhen::kWarm}) {
    for (const DemoLanguage& language : DemoLanguages()) {
      const std::string name = std::string("Cold/") + WhenName(when) + "/" + language.name;
      benchmark::RegisterBenchmark(name.c_str(),
                                   [when, number = language.number](benchmark::State& state) {
                                     FirstRequest(state, LoadDemoEngine, {number}, when);
                                   })
          ->Unit(benchmark::kMicrosecond)
          ->UseManualTime()
          ->Iterations(200);
    }
    std::vector<int> every;
    for (int language = 1; language <= kManyLanguages; ++language) every.push_back(language);
    const std::string name = std::string("Cold/") + WhenName(when) + "/Languages50";
    benchmark::RegisterBenchmark(name.c_str(),
                                 [when, every](benchmark::State& state) { FirstRequest(state, LoadMany, every, when); })
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Iterations(50);
  }
}

}  // namespace kestrova::bench

// What a hostile request or scenario costs: names made to collide under a
// public hash (65536 parameters, 65536 sections), 100 MB of commas in the
// parameter and identifier lists, and a huge parameter spoken by 4999
// identifiers. Each runs once, in a process of its own, through the
// worker's request path (one handler, as the worker's), reporting the time
// and the peak of memory it took; its answer is compared with the one a
// separate engine gives. Main thread only.
#include <benchmark/benchmark.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CollidingNames.h"
#include "bench_support.h"
#include "scnEngineTesting.h"
#include "scnVoices.h"
#include "uPlugInConst.h"
#include "uVoicePlugin.h"

namespace kestrova::bench {
namespace {

using Clock = std::chrono::steady_clock;

double KiB(long long value) { return value < 0 ? 0.0 : static_cast<double>(value); }

// Loads `scenario` into a fresh engine and answers `request` once, timing
// both and noting the peak of memory above what the process held before.
void LoadAndAnswer(benchmark::State& state, const std::string& scenario, const std::string& request) {
  TempDir dir("hostile");
  dir.Write(kScenarioFileName, scenario);
  std::optional<std::string> answered;
  std::size_t answerBytes = 0;
  MemoryStatus before;
  MemoryStatus after;
  double loadSeconds = 0;
  for (auto _ : state) {
    before = ReadMemoryStatus();
    ResetPeak();
    const auto t0 = Clock::now();
    tTestVoiceHolder engine;
    if (const tLoadResult loaded = engine.LoadScenario(dir.Dir(), kScenarioFileName);
        loaded.status == tLoadStatus::kUnreadable) {
      state.SkipWithError(loaded.failure.c_str());
      return;
    }
    const auto t1 = Clock::now();
    tVoiceRequestAnswerer answerer(&engine);
    const std::string* answer = answerer.Answer(request);
    const auto t2 = Clock::now();
    after = ReadMemoryStatus();
    answered = answer == nullptr ? std::nullopt : std::optional<std::string>(*answer);
    answerBytes = answer == nullptr ? 0 : answer->size();
    loadSeconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  // What a separate engine answers, computed after measuring, so that its
  // memory cannot stand in for the measured engine's.
  {
    std::string error;
    const auto reference = LoadEngineFromText(scenario, error);
    if (!reference) {
      state.SkipWithError(error.c_str());
      return;
    }
    const std::optional<std::string> expected = AnswerVoiceRequest(request, reference.get());
    if (expected != answered) {
      state.SkipWithError(Difference(expected.value_or("(no answer)"), answered.value_or("(no answer)")).c_str());
      return;
    }
  }
  state.counters["load_ms"] = loadSeconds * 1000;
  state.counters["answer_KiB"] = static_cast<double>(answerBytes) / 1024.0;
  state.counters["peak_growth_MiB"] = (KiB(after.peakKiB) - KiB(before.rssKiB)) / 1024.0;
}

const std::string kSmallScenario = "[Languages]\r\n1=English\r\n[Events]\r\n0=1\r\n1=%P\r\n";

// 65536 parameter names with one FNV-1a hash, every one a lookup key.
void CollidingParameters(benchmark::State& state) {
  const std::vector<std::string> names = testsupport::CollidingNames(16);
  std::string params;
  for (const std::string& name : names) params += (params.empty() ? "" : ",") + name + "=1";
  LoadAndAnswer(state, kSmallScenario, RequestText(1, "VoiceIdents=0,1\r\nVoiceParams=" + params));
}

// A scenario of 65536 sections whose names have one FNV-1a hash.
void CollidingSections(benchmark::State& state) {
  std::string scenario = kSmallScenario;
  for (const std::string& name : testsupport::CollidingNames(16, "S")) scenario += "[" + name + "]\r\n0=1\r\n";
  LoadAndAnswer(state, scenario, RequestText(1, "VoiceIdents=0"));
}

constexpr std::size_t kHundredMegabytes = 100u << 20;

void CommasInParameters(benchmark::State& state) {
  LoadAndAnswer(state, kSmallScenario,
                RequestText(1, "VoiceIdents=0\r\nVoiceParams=" + std::string(kHundredMegabytes, ',')));
}

void CommasInIdentifiers(benchmark::State& state) {
  LoadAndAnswer(state, kSmallScenario, RequestText(1, "VoiceIdents=0" + std::string(kHundredMegabytes, ',')));
}

// 4999 identifiers that each speak one parameter of `bytes` bytes.
void ParameterInEveryIdentifier(benchmark::State& state, std::size_t bytes) {
  std::string idents = "1";
  for (int i = 1; i < 4999; ++i) idents += ",1";
  LoadAndAnswer(state, kSmallScenario,
                RequestText(1, "VoiceIdents=" + idents + "\r\nVoiceParams=P=" + std::string(bytes, 'p')));
}

void HugeParameterInEveryIdentifier(benchmark::State& state) { ParameterInEveryIdentifier(state, kHundredMegabytes); }
void BoundedParameterInEveryIdentifier(benchmark::State& state) { ParameterInEveryIdentifier(state, 512u << 10); }

// Finalize_Plugin while the worker composes a request that runs to the
// request's budget: the stop request ends the composition at once.
void FinalizeDuringALongRequest(benchmark::State& state) {
  std::unique_ptr<PluginCopy> plugin;
  try {
    plugin = std::make_unique<PluginCopy>(&kSmallScenario);
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  std::string idents = "1";
  for (int i = 1; i < 4999; ++i) idents += ",1";
  const std::string request =
      RequestText(2, "VoiceIdents=" + idents + "\r\nVoiceParams=P=" + std::string(512u << 10, 'p'));
  for (auto _ : state) {
    const char* name = nullptr;
    plugin->init(&name, nullptr, 0);
    for (int i = 0; i < 20; ++i) plugin->command(2, request.data(), static_cast<std::uint32_t>(request.size()));
    const auto t0 = Clock::now();
    plugin->finalize();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}

}  // namespace

void RegisterHostileBenchmarks() {
  // Each measures the peak of memory: in a process of its own.
  RegisterInFreshProcess("Hostile/CollidingParameters65536", CollidingParameters, 1);
  RegisterInFreshProcess("Hostile/CollidingSections65536", CollidingSections, 1);
  RegisterInFreshProcess("Hostile/Commas100MB/Parameters", CommasInParameters, 1);
  RegisterInFreshProcess("Hostile/Commas100MB/Identifiers", CommasInIdentifiers, 1);
  RegisterInFreshProcess("Hostile/Parameter100MBIn4999Identifiers", HugeParameterInEveryIdentifier, 1);
  RegisterInFreshProcess("Hostile/Parameter512KiBIn4999Identifiers", BoundedParameterInEveryIdentifier, 1);
  if (!ChildBenchmark().empty()) return;
  benchmark::RegisterBenchmark("Lifecycle/FinalizeDuringALongRequest", FinalizeDuringALongRequest)
      ->Iterations(5)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace kestrova::bench

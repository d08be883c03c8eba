// End-to-end throughput through the exports: 1, 2, 4 and 8 producer threads
// call Command_Plugin on a realistic mix of requests, the worker answers
// through the callback (every answer compared with the one a separate
// engine gives), and each producer keeps at most kWindow requests
// unanswered (as an IVR host whose channels wait for their prompts). The
// same harness against a scenario whose event sections are empty gives the
// plumbing floor: queue, worker, parsing, language selection and answer,
// with no composition.
//
// Threads: the benchmark's main thread drives Init/Finalize and waits; the
// producers are std::threads; OnAnswer runs on the plug-in's worker.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "scnVoices.h"
#include "uVoicePlugin.h"

namespace kestrova::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxProducers = 8;
constexpr int kWindow = 32;
constexpr std::size_t kBatch = 8000;
// Generous: only a hang fails.
constexpr auto kPatience = std::chrono::seconds(60);

struct Harness {
  std::vector<Clock::time_point> sent;  // by tag, written before Command_Plugin
  std::vector<double> latencyUs;        // by tag, written by the worker
  std::array<std::atomic<int>, kMaxProducers> outstanding{};
  std::atomic<std::size_t> answered{0};
  std::atomic<std::size_t> wrong{0};                   // answers other than expected
  const std::vector<std::string>* expected = nullptr;  // by request of the mix
  std::mutex firstWrongLock;
  std::string firstWrong;  // guarded by firstWrongLock
  std::atomic<Clock::rep> lastAnswer{0};
  int producers = 1;
};

std::atomic<Harness*> CurrentHarness{nullptr};

void KESTROVA_STDCALL OnAnswer(std::uint32_t tag, const char*, const char* answer, std::int32_t length, std::uint32_t) {
  const auto now = Clock::now();
  const std::string_view text(answer, static_cast<std::size_t>(std::max(length, 0)));
  if (tag == kProbeTag) {
    NoteProbeAnswer(text);
    return;
  }
  Harness* harness = CurrentHarness.load();
  if (harness == nullptr || tag >= harness->sent.size()) return;
  harness->latencyUs[tag] = std::chrono::duration<double, std::micro>(now - harness->sent[tag]).count();
  const std::string& expected = (*harness->expected)[tag % harness->expected->size()];
  if (text != expected && harness->wrong.fetch_add(1) == 0) {
    std::lock_guard<std::mutex> guard(harness->firstWrongLock);
    harness->firstWrong = "tag " + std::to_string(tag) + " " + Difference(expected, text);
  }
  harness->lastAnswer.store(now.time_since_epoch().count());
  harness->outstanding[tag % static_cast<std::uint32_t>(harness->producers)].fetch_sub(1);
  harness->answered.fetch_add(1);
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

const std::vector<std::string>& Mix() {
  static const std::vector<std::string> mix = RealisticMix(1024, 2024);
  return mix;
}

void Producer(const PluginCopy& plugin, Harness& harness, int index, std::atomic<bool>& start,
              std::atomic<std::size_t>& failures) {
  while (!start.load()) std::this_thread::yield();
  const auto& mix = Mix();
  auto& outstanding = harness.outstanding[static_cast<std::size_t>(index)];
  for (std::size_t tag = static_cast<std::size_t>(index); tag < kBatch;
       tag += static_cast<std::size_t>(harness.producers)) {
    while (outstanding.load() >= kWindow) std::this_thread::yield();
    const std::string& request = mix[tag % mix.size()];
    outstanding.fetch_add(1);
    std::int32_t result = 0;
    do {
      harness.sent[tag] = Clock::now();
      result =
          plugin.command(static_cast<std::uint32_t>(tag), request.data(), static_cast<std::uint32_t>(request.size()));
      if (result == 2) std::this_thread::yield();  // queue full: try again
    } while (result == 2);
    if (result != 0) {
      outstanding.fetch_sub(1);
      failures.fetch_add(1);
      return;
    }
  }
}

void Exports(benchmark::State& state, bool floor, int producers) {
  std::unique_ptr<PluginCopy> plugin;
  try {
    const std::string scenario = floor ? EmptyEventsScenario() : DemoScenarioText();
    plugin = std::make_unique<PluginCopy>(&scenario);
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  const char* name = nullptr;
  plugin->init(&name, OnAnswer, 0);
  if (!WaitUntilLoaded(*plugin)) {
    plugin->finalize();
    state.SkipWithError("the plug-in did not serve a request");
    return;
  }
  // What every request of the mix must be answered, from a separate engine
  // of the same scenario, before anything is measured.
  std::string error;
  std::vector<std::string> expected;
  {
    const auto reference = LoadEngineFromText(floor ? EmptyEventsScenario() : DemoScenarioText(), error);
    if (reference) expected = ExpectedAnswers(Mix(), reference.get(), tAnswerCheck::kServed, error);
  }
  if (expected.empty()) {
    plugin->finalize();
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> latencies;
  std::size_t answered = 0;
  double seconds = 0;
  // Kept until the worker has stopped: a late answer after a failed batch
  // must still find its harness.
  std::vector<std::unique_ptr<Harness>> spent;
  for (auto _ : state) {
    Harness& harness = *spent.emplace_back(std::make_unique<Harness>());
    harness.producers = producers;
    harness.expected = &expected;
    harness.sent.assign(kBatch, Clock::time_point());
    harness.latencyUs.assign(kBatch, 0.0);
    CurrentHarness.store(&harness);
    std::atomic<bool> start{false};
    std::atomic<std::size_t> failures{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back(Producer, std::cref(*plugin), std::ref(harness), p, std::ref(start), std::ref(failures));
    }
    const auto t0 = Clock::now();
    start.store(true);
    for (auto& thread : threads) thread.join();
    const auto deadline = Clock::now() + kPatience;
    while (harness.answered.load() < kBatch - failures.load() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    CurrentHarness.store(nullptr);
    const auto t1 = Clock::time_point(Clock::duration(harness.lastAnswer.load()));
    const double elapsed = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(elapsed);
    if (failures.load() != 0 || harness.answered.load() != kBatch) {
      error = "lost requests: " + std::to_string(kBatch - harness.answered.load()) + " of " + std::to_string(kBatch);
      break;
    }
    if (harness.wrong.load() != 0) {
      std::lock_guard<std::mutex> guard(harness.firstWrongLock);
      error = std::to_string(harness.wrong.load()) + " answers other than expected; the first: " + harness.firstWrong;
      break;
    }
    answered += kBatch;
    seconds += elapsed;
    latencies.insert(latencies.end(), harness.latencyUs.begin(), harness.latencyUs.end());
  }
  plugin->finalize();
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.counters["answers_per_s"] = seconds > 0 ? static_cast<double>(answered) / seconds : 0.0;
  state.counters["p50_us"] = Percentile(latencies, 0.50);
  state.counters["p99_us"] = Percentile(latencies, 0.99);
}

// The same mix answered in the calling thread, one request at a time: what
// the worker spends on a request of the mix, without queue and threads.
void MixInProcess(benchmark::State& state) {
  std::string error;
  const auto engine = LoadDemoEngine(error);
  const auto reference = LoadDemoEngine(error);
  if (!engine || !reference) {
    state.SkipWithError(error.c_str());
    return;
  }
  AnswerInTurn(state, Mix(), engine.get(), reference.get(), tAnswerCheck::kServed);
}

}  // namespace

void RegisterThroughputBenchmarks() {
  benchmark::RegisterBenchmark("Request/Mix", MixInProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();
  for (const bool floor : {false, true}) {
    for (const int producers : {1, 2, 4, 8}) {
      const std::string name = std::string(floor ? "Exports/Floor/" : "Exports/Mix/") + std::to_string(producers);
      benchmark::RegisterBenchmark(name.c_str(), Exports, floor, producers)
          ->Iterations(5)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace kestrova::bench

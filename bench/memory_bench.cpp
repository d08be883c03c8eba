// Memory and life cycle through the exports: the resident set with 10001
// tasks of 1 KiB queued while the worker is held in a callback, the
// resident set after 1000 Init/Finalize cycles, and how long Finalize_Plugin
// takes once the worker is idle; and the memory that loading a scenario
// (and answering one request in it) takes against the file's size, for the
// demo, an ordinary large file and files shaped to cost the most (a million
// repeated headers, two million empty sections, a million small sections,
// thousands of languages reading one section).
// Figures come from /proc/self/status (zero where the system has none).
// Each memory figure is taken in a process of its own (RegisterInFreshProcess):
// memory that earlier benchmarks freed stays in the heap and would hide the
// growth. Every answer is compared with the one a separate engine gives.
//
// Threads: the benchmark's main thread drives the exports; HoldingAnswer
// runs on the plug-in's worker and is released by the main thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "bench_support.h"
#include "scnEngineTesting.h"
#include "scnVoices.h"
#include "uPlugInConst.h"
#include "uVoicePlugin.h"

namespace kestrova::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kQueuedTasks = 10001;
constexpr std::size_t kTaskBytes = 1024;
constexpr int kCycles = 1000;
constexpr int kWarmUpCycles = 10;

std::mutex HoldLock;
std::condition_variable HoldChange;
bool Holding = false;  // guarded by HoldLock
bool Held = false;     // guarded by HoldLock: the worker is inside the callback
// The answers that QueuedTasks expects, by request: the held first one and
// every queued one. Written before the tasks are sent, read by the worker.
std::string ExpectedFirst;
std::string ExpectedQueued;
std::atomic<std::uint32_t> QueuedAnswers{0};  // answers that came, held one included
std::atomic<std::uint32_t> WrongAnswers{0};
std::mutex WrongLock;
std::string FirstWrong;  // guarded by WrongLock

void KESTROVA_STDCALL HoldingAnswer(std::uint32_t tag, const char*, const char* answer, std::int32_t length,
                                    std::uint32_t) {
  if (tag == kProbeTag) {
    NoteProbeAnswer(std::string_view(answer, static_cast<std::size_t>(length < 0 ? 0 : length)));
    return;
  }
  const std::string_view text(answer, static_cast<std::size_t>(length < 0 ? 0 : length));
  const std::string& expected = tag == 0 ? ExpectedFirst : ExpectedQueued;
  if (text != expected && WrongAnswers.fetch_add(1) == 0) {
    std::lock_guard<std::mutex> guard(WrongLock);
    FirstWrong = "tag " + std::to_string(tag) + " " + Difference(expected, text);
  }
  QueuedAnswers.fetch_add(1);
  std::unique_lock<std::mutex> lock(HoldLock);
  if (!Holding) return;
  Held = true;
  HoldChange.notify_all();
  HoldChange.wait(lock, [] { return !Holding; });
}

void ReleaseWorker() {
  std::lock_guard<std::mutex> lock(HoldLock);
  Holding = false;
  HoldChange.notify_all();
}

std::unique_ptr<PluginCopy> DemoPlugin(benchmark::State& state) {
  std::unique_ptr<PluginCopy> plugin;
  try {
    const std::string scenario = DemoScenarioText();
    plugin = std::make_unique<PluginCopy>(&scenario);
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
    return nullptr;
  }
  return plugin;
}

// A served request of exactly kTaskBytes bytes.
std::string TaskOfOneKiB(std::uint32_t id) {
  std::string text =
      RequestText(static_cast<std::int32_t>(id), "VoiceLanguage=1\r\nVoiceIdents=1\r\nVoiceParams=Amount=21.05,Note=");
  text.resize(kTaskBytes, 'x');
  return text;
}

double KiB(long long value) { return value < 0 ? 0.0 : static_cast<double>(value); }

void QueuedTasks(benchmark::State& state) {
  const auto plugin = DemoPlugin(state);
  if (!plugin) return;
  const char* name = nullptr;
  plugin->init(&name, HoldingAnswer, 0);
  if (!WaitUntilLoaded(*plugin)) {
    plugin->finalize();
    state.SkipWithError("the plug-in did not serve a request");
    return;
  }
  std::string error;
  {
    const auto reference = LoadEngineFromText(DemoScenarioText(), error);
    if (!reference) {
      plugin->finalize();
      state.SkipWithError(error.c_str());
      return;
    }
    ExpectedFirst = AnswerVoiceRequest(TaskOfOneKiB(1), reference.get()).value_or("");
    ExpectedQueued = AnswerVoiceRequest(TaskOfOneKiB(2), reference.get()).value_or("");
  }
  MemoryStatus before;
  MemoryStatus after;
  std::uint32_t accepted = 0;
  std::int32_t beyond = -1;
  for (auto _ : state) {
    QueuedAnswers = 0;
    WrongAnswers = 0;
    {
      std::unique_lock<std::mutex> lock(HoldLock);
      Holding = true;
      Held = false;
    }
    const std::string first = TaskOfOneKiB(1);
    plugin->command(0, first.data(), static_cast<std::uint32_t>(first.size()));
    {
      std::unique_lock<std::mutex> lock(HoldLock);
      if (!HoldChange.wait_for(lock, std::chrono::seconds(60), [] { return Held; })) {
        error = "the worker never reached the callback";
      }
    }
    if (!error.empty()) {
      ReleaseWorker();
      break;
    }
    // One text for every task: the copies that the plug-in makes are all
    // that grows.
    const std::string task = TaskOfOneKiB(2);
    before = ReadMemoryStatus();
    ResetPeak();
    const auto t0 = Clock::now();
    for (std::uint32_t i = 0; i < kQueuedTasks; ++i) {
      if (plugin->command(i + 1, task.data(), static_cast<std::uint32_t>(task.size())) == 0) ++accepted;
    }
    const auto t1 = Clock::now();
    beyond = plugin->command(kQueuedTasks + 1, first.data(), static_cast<std::uint32_t>(first.size()));
    after = ReadMemoryStatus();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    ReleaseWorker();
    // Every accepted task answered, as expected, before the next round.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (QueuedAnswers.load() < accepted + 1 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (QueuedAnswers.load() != accepted + 1) {
      error = std::to_string(QueuedAnswers.load()) + " answers for " + std::to_string(accepted + 1) + " tasks";
      break;
    }
    if (WrongAnswers.load() != 0) {
      std::lock_guard<std::mutex> guard(WrongLock);
      error = std::to_string(WrongAnswers.load()) + " wrong answers; the first: " + FirstWrong;
      break;
    }
  }
  plugin->finalize();
  if (error.empty() && (accepted != kQueuedTasks || beyond != 2)) {
    error =
        "the queue took " + std::to_string(accepted) + " tasks and answered " + std::to_string(beyond) + " beyond them";
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.counters["queued"] = accepted;
  state.counters["rss_growth_KiB"] = KiB(after.rssKiB) - KiB(before.rssKiB);
  state.counters["peak_KiB"] = KiB(after.peakKiB);
  state.counters["peak_growth_KiB"] = KiB(after.peakKiB) - KiB(before.rssKiB);
  state.counters["bytes_per_task"] =
      (KiB(after.rssKiB) - KiB(before.rssKiB)) * 1024.0 / static_cast<double>(kQueuedTasks);
}

void InitFinalizeCycles(benchmark::State& state) {
  const auto plugin = DemoPlugin(state);
  if (!plugin) return;
  const auto cycle = [&plugin] {
    const char* name = nullptr;
    plugin->init(&name, HoldingAnswer, 0);
    plugin->finalize();
  };
  // The first cycles build what stays for the process's lifetime (the
  // runtime's thread and locale caches); growth is counted after them.
  for (int i = 0; i < kWarmUpCycles; ++i) cycle();
  MemoryStatus before;
  MemoryStatus after;
  for (auto _ : state) {
    before = ReadMemoryStatus();
    ResetPeak();
    const auto t0 = Clock::now();
    for (int i = 0; i < kCycles; ++i) cycle();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    after = ReadMemoryStatus();
  }
  state.counters["cycles"] = kCycles;
  state.counters["rss_growth_KiB"] = KiB(after.rssKiB) - KiB(before.rssKiB);
  state.counters["peak_KiB"] = KiB(after.peakKiB);
  state.counters["peak_growth_KiB"] = KiB(after.peakKiB) - KiB(before.rssKiB);
}

// Finalize_Plugin while the worker waits for work: the worker only sees the
// stop request when its wait for a task ends.
void FinalizeWhenIdle(benchmark::State& state) {
  const auto plugin = DemoPlugin(state);
  if (!plugin) return;
  for (auto _ : state) {
    const char* name = nullptr;
    plugin->init(&name, HoldingAnswer, 0);
    if (!WaitUntilLoaded(*plugin)) {
      plugin->finalize();
      state.SkipWithError("the plug-in did not serve a request");
      return;
    }
    const auto t0 = Clock::now();
    plugin->finalize();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}

// Loads the scenario into a fresh engine and answers one request in it (the
// open range without a language), as the worker's first request after a
// load; the peak of memory above what the process held before, against
// the file's size.
void ScenarioMemory(benchmark::State& state, const std::string& text) {
  TempDir dir("memory-scenario");
  const auto fileBytes = static_cast<double>(text.size());
  dir.Write(kScenarioFileName, text);
  const std::string request = RequestText(1, "VoiceIdents=0-");
  std::string answered;
  MemoryStatus before;
  MemoryStatus held;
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
    tVoiceRequestAnswerer answerer(&engine);
    const std::string* answer = answerer.Answer(request);
    if (answer == nullptr) {
      state.SkipWithError("no answer");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    held = ReadMemoryStatus();
    answered = *answer;
  }
  // What a separate engine answers, computed after measuring, so that its
  // memory cannot stand in for the measured engine's.
  {
    std::string error;
    const auto reference = LoadEngineFromText(text, error);
    const auto expected = reference ? AnswerVoiceRequest(request, reference.get()) : std::nullopt;
    if (!expected || *expected != answered) {
      state.SkipWithError(expected ? Difference(*expected, answered).c_str() : "no expected answer");
      return;
    }
  }
  const double peak = KiB(held.peakKiB) - KiB(before.rssKiB);
  state.counters["file_KiB"] = fileBytes / 1024.0;
  state.counters["peak_growth_KiB"] = peak;
  state.counters["held_growth_KiB"] = KiB(held.rssKiB) - KiB(before.rssKiB);
  state.counters["peak_per_file_byte"] = peak * 1024.0 / fileBytes;
}

std::string Repeated(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

void DemoScenarioMemory(benchmark::State& state) { ScenarioMemory(state, DemoScenarioText()); }

// An ordinary scenario, only large: twenty languages with the demo's tables
// and long event tables (20 MB).
void LargeScenarioMemory(benchmark::State& state) { ScenarioMemory(state, LargeScenario(20u << 20)); }

// 10^6 headers of one name in 20 MB, each with one line.
void RepeatedHeadersMemory(benchmark::State& state) {
  ScenarioMemory(state, Repeated("[Events]\r\n0=1,2,3\r\n", 1000000));
}

// 8 MB of "[a]" lines: two million empty sections of one name.
void EmptySectionsMemory(benchmark::State& state) { ScenarioMemory(state, Repeated("[a]\n", 2u << 20)); }

// 10^6 sections of distinct names, one line each (14 MB).
void ManySectionsMemory(benchmark::State& state) {
  std::string text;
  text.reserve(15u << 20);
  char line[32];
  for (int i = 0; i < 1000000; ++i) {
    const int n = std::snprintf(line, sizeof line, "[S%06d]\n0=1\n", i);
    text.append(line, static_cast<std::size_t>(n));
  }
  ScenarioMemory(state, text);
}

// 5000 languages, all named X, over one section [Events.X] of 100 000 lines
// (about 1 MB): every language reads that one table. 400 of them answer a
// request each, and every answer is checked.
void SharedSectionMemory(benchmark::State& state) {
  constexpr int kLanguages = 5000;
  constexpr int kLines = 100000;
  constexpr int kUsed = 400;
  std::string text = "[Languages]\n";
  for (int language = 1; language <= kLanguages; ++language) text += std::to_string(language) + "=X\n";
  text += "[Events.X]\n";
  for (int line = 0; line < kLines; ++line) text += std::to_string(line) + "=1,2\n";
  TempDir dir("memory-shared");
  const auto fileBytes = static_cast<double>(text.size());
  dir.Write(kScenarioFileName, text);
  MemoryStatus before;
  MemoryStatus held;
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
    tVoiceRequestAnswerer answerer(&engine);
    for (int language = 1; language <= kUsed; ++language) {
      // Each language a different line, so that every one reads the table.
      const int line = language * (kLines / kUsed) - 1;
      const std::string* answer = answerer.Answer(
          RequestText(language, "VoiceLanguage=" + std::to_string(language) + "\nVoiceIdents=" + std::to_string(line)));
      if (answer == nullptr || answer->find("VoiceStatus=0") == std::string::npos ||
          answer->find("VoiceResult=$0001,$0002") == std::string::npos) {
        state.SkipWithError("a wrong answer");
        return;
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    held = ReadMemoryStatus();
  }
  const double peak = KiB(held.peakKiB) - KiB(before.rssKiB);
  state.counters["file_KiB"] = fileBytes / 1024.0;
  state.counters["peak_growth_KiB"] = peak;
  state.counters["held_growth_KiB"] = KiB(held.rssKiB) - KiB(before.rssKiB);
  state.counters["peak_per_file_byte"] = peak * 1024.0 / fileBytes;
}

}  // namespace

void RegisterMemoryBenchmarks() {
  // Each in a process of its own: what another benchmark left in the heap
  // would hide (or fake) the growth.
  RegisterInFreshProcess("Memory/Queued10001x1KiB", QueuedTasks, 1);
  RegisterInFreshProcess("Memory/InitFinalize1000", InitFinalizeCycles, 1);
  for (const auto& [name, function] : {std::pair{"Memory/Scenario/Demo", &DemoScenarioMemory},
                                       std::pair{"Memory/Scenario/Large20MB", &LargeScenarioMemory},
                                       std::pair{"Memory/Scenario/RepeatedHeaders20MB", &RepeatedHeadersMemory},
                                       std::pair{"Memory/Scenario/EmptySections8MB", &EmptySectionsMemory},
                                       std::pair{"Memory/Scenario/ManySections14MB", &ManySectionsMemory},
                                       std::pair{"Memory/Scenario/SharedSection5000Languages", &SharedSectionMemory}}) {
    RegisterInFreshProcess(name, function, 1);
  }
  if (!ChildBenchmark().empty()) return;
  benchmark::RegisterBenchmark("Lifecycle/FinalizeWhenIdle", FinalizeWhenIdle)
      ->Iterations(10)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace kestrova::bench

// What the benchmarks share: the fixed pseudo-random inputs, scenario files
// generated at run time into temporary directories, copies of the built
// plug-in loaded through their exports, request texts, the process's memory
// figures and the registration of every benchmark family.
//
// Threads: everything here is used by the benchmark's main thread, except
// the plug-in's exports (PluginCopy's function pointers), which follow the
// host contract of Kestrova.h. Nothing here is meant for the library itself.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrova.h"
#include "os.h"
#include "scnEngineTesting.h"
#include "scnVoices.h"
#include "support/PluginCopy.h"
#include "support/TempDir.h"

namespace kestrova::bench {

// ------------------------------------------------------------------ inputs
// The one million integers below 10^9 that NUMBER and ICU both speak; the
// same values on every run and every machine with the same library.
const std::vector<std::int32_t>& MillionNumbers();

// The demo scenario's languages: their numbers, names (as the benchmark
// names say them) and ICU locales.
struct DemoLanguage {
  int number;
  const char* name;
  const char* locale;
};
const std::vector<DemoLanguage>& DemoLanguages();
// Languages whose number words the benchmarks import from ICU as number
// rules: the demo's six (to set rules against key tables) and five that
// only rules can speak (Hindi, Japanese, Chinese, Portuguese, Italian).
// `number` is 0 for those the demo lacks.
const std::vector<DemoLanguage>& RulesLanguages();

// A small deterministic generator, so that request pools do not depend on
// the standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t Next();
  // Uniform enough in [0, bound) for test data; bound > 0.
  std::uint32_t Below(std::uint32_t bound) { return Next() % bound; }

 private:
  std::uint64_t state_;
};

// ------------------------------------------------------------------ files
// The demo scenario shipped in examples/.
std::string DemoScenarioPath();
std::string DemoScenarioText();

// The temporary directory and the library's copy of the tests
// (tests/support/).
using testing::PluginCopy;
using testing::TempDir;

// ------------------------------------------------------------------ scenarios
// The language-1 tables of the demo scenario (numbers, ordinals, currency,
// time units, macros, events, greetings), written again for language
// `language` under "[Languages]"-free section names with that suffix.
std::string DemoTablesFor(int language);
// "[Languages]" naming 1..count as Lang1..LangN (1 and 2 keep the demo's
// names English and Russian).
std::string LanguagesSection(int count);
// `languages` languages, each with the demo's tables and filler tables up to
// `tablesPerLanguage` tables of ten lines.
std::string ScenarioWithLanguages(int languages, int tablesPerLanguage);
// Language 1 with the demo's tables, its "Events" table replaced by one of
// `entries` identifiers 0..entries-1, each speaking two prompts.
std::string RangeScenario(int entries);
// The plumbing floor: languages 1 and 2 whose event sections exist and are
// empty, so every request is parsed, its language selected and answered
// with an empty result.
std::string EmptyEventsScenario();
// About `bytes` bytes: twenty languages with the demo's tables and long
// event tables.
std::string LargeScenario(std::size_t bytes);

// ------------------------------------------------------------------ requests
// Lines joined by CR LF, as hosts send them.
std::string RequestText(std::int32_t requestId, std::string_view body);
// Parse, select `language`, compose identifiers 1, 5 and 10 (CURRENCY, DATE
// and NUMBER), answer; values taken from `random`.
std::string FullRequest(std::int32_t requestId, int language, Random& random);
// A pool of requests as an IVR host sends them: greetings, payments,
// balances, dates, durations, phone numbers, order numbers, a keyed section,
// now and then a whole range or a request without language.
std::vector<std::string> RealisticMix(std::size_t count, std::uint64_t seed);
// True when an answer text says VoiceStatus=0.
bool Served(std::string_view answer);
// The text after "VoiceResult=".
std::string_view ResultOf(std::string_view answer);

// The demo scenario loaded into a fresh engine, no language selected;
// nullptr with `error` set when it does not load.
std::unique_ptr<tTestVoiceHolder> LoadDemoEngine(std::string& error);
// A scenario text loaded into a fresh engine (through a file of a
// temporary directory); nullptr with `error` set when it does not load.
std::unique_ptr<tTestVoiceHolder> LoadEngineFromText(std::string_view scenario, std::string& error);
// What every expected answer must be besides itself: served, or also with
// a result that is not empty.
enum class tAnswerCheck { kServed, kServedWithResult };
// The answers that the benchmarks compare theirs with, computed before
// timing on `reference` (an engine of its own, loaded as the measured one
// is), each request by a new handler. Empty with `error` set when a
// request is not answered as `check` says.
std::vector<std::string> ExpectedAnswers(const std::vector<std::string>& requests, tTestVoiceHolder* reference,
                                         tAnswerCheck check, std::string& error);
// The in-process request benchmarks' body: the expected answers from
// `reference`, then the requests answered in turn on `engine` with one
// handler, as the worker does, one request per iteration, each answer
// compared with its expected one; a difference ends the benchmark with an
// error.
void AnswerInTurn(benchmark::State& state, const std::vector<std::string>& requests, tTestVoiceHolder* engine,
                  tTestVoiceHolder* reference, tAnswerCheck check);
// "expected ... got ..." for an error message, both cut to a readable size.
std::string Difference(std::string_view expected, std::string_view got);
// Empty when `answer` is the expected answer of request `index`; else what
// differs, to end the benchmark with.
std::string AnswerMismatch(std::size_t index, const std::string& expected, const std::string* answer);

// A fresh engine ready to speak NUMBER in one language; nullptr with
// `error` set when there is none.
using tEngineLoader = std::function<std::unique_ptr<tTestVoiceHolder>(std::string& error)>;
// NUMBER (AMOUNT) over the one million integers on an engine from `load`,
// each answer compared with what a second engine from `load` said before
// timing; a difference ends the benchmark with an error.
void NumberOverMillion(benchmark::State& state, const tEngineLoader& load);

// ------------------------------------------------------------------ fresh processes
// Benchmarks whose figures are the process's memory run each in a process
// of its own: the program runs itself with --kestrova-child=<name> (main
// strips it), the child runs that one benchmark and prints its time and
// counters, and the parent reports them under the same name. Registers
// `function` so; `iterations` as for RegisterBenchmark with manual time.
void RegisterInFreshProcess(const std::string& name, void (*function)(benchmark::State&), int iterations);
// Called by main before registering: the benchmark this process runs as a
// child, or empty for the parent.
void SetChildBenchmark(std::string name);
const std::string& ChildBenchmark();
// The child's reporter: prints the one line that the parent reads.
std::unique_ptr<benchmark::BenchmarkReporter> MakeChildReporter();

// ------------------------------------------------------------------ memory
// Figures of /proc/self/status in KiB; -1 where the system has none.
struct MemoryStatus {
  long long rssKiB = -1;
  long long peakKiB = -1;
};
MemoryStatus ReadMemoryStatus();
// Starts a new peak (VmHWM := VmRSS); false where the system cannot.
bool ResetPeak();

// ------------------------------------------------------------------ plug-in
// The tag of probe requests, which every benchmark scenario serves. Answer
// callbacks hand the answers of this tag to NoteProbeAnswer.
inline constexpr std::uint32_t kProbeTag = 0xFFFFFFFFu;
void NoteProbeAnswer(std::string_view answer);
// Sends probes until one is served, since the worker loads the scenario
// only after Init_Plugin has returned. False after a minute.
bool WaitUntilLoaded(const PluginCopy& plugin);

// ------------------------------------------------------------------ registration
void RegisterNumberBenchmarks();
void RegisterIcuBenchmarks();
void RegisterScalingBenchmarks();
void RegisterColdBenchmarks();
void RegisterThroughputBenchmarks();
void RegisterMemoryBenchmarks();
void RegisterHostileBenchmarks();
void RegisterRulesBenchmarks();

}  // namespace kestrova::bench

// What the benchmarks share; see bench_support.h.
#include "bench_support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "scnEngineTesting.h"
#include "scnStore.h"
#include "scnText.h"
#include "uPlugInConst.h"
#include "uVoicePlugin.h"

namespace kestrova::bench {

// ------------------------------------------------------------------ inputs

std::uint32_t Random::Next() {
  // splitmix64: cheap, well mixed and the same everywhere.
  state_ += 0x9E3779B97F4A7C15ull;
  // The state moves by a fixed step on each call and the mixed 64-bit value is cut to its high 32
  // bits, so one seed always yields one sequence.
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
}

const std::vector<std::int32_t>& MillionNumbers() {
  // Built once, on the first call, from a fixed seed, so every run and every child process gets
  // the same million values; each is below 1000000000 and so fits an int32_t.
  static const std::vector<std::int32_t> numbers = [] {
    std::vector<std::int32_t> values(1000000);
    Random random(20240417);
    for (auto& value : values) value = static_cast<std::int32_t>(random.Below(1000000000u));
    return values;
  }();
  return numbers;
}

const std::vector<DemoLanguage>& DemoLanguages() {
  // The names become parts of benchmark names such as "NUMBER/Russian" and "ICU/Spellout/Russian",
  // which Ratios in bench_main looks up.
  static const std::vector<DemoLanguage> languages = {{1, "English", "en"}, {2, "Russian", "ru"}, {3, "German", "de"},
                                                      {4, "French", "fr"},  {5, "Spanish", "es"}, {6, "Polish", "pl"}};
  return languages;
}

const std::vector<DemoLanguage>& RulesLanguages() {
  static const std::vector<DemoLanguage> languages = [] {
    // The six demo languages come first, then five more whose number is 0; Ratios skips the
    // rules-against-key-tables comparison for a number of 0.
    std::vector<DemoLanguage> all = DemoLanguages();
    for (const DemoLanguage& more :
         {DemoLanguage{0, "Hindi", "hi"}, DemoLanguage{0, "Japanese", "ja"}, DemoLanguage{0, "Chinese", "zh"},
          DemoLanguage{0, "Portuguese", "pt"}, DemoLanguage{0, "Italian", "it"}}) {
      all.push_back(more);
    }
    return all;
  }();
  return languages;
}

// ------------------------------------------------------------------ files

std::string DemoScenarioPath() { return KESTROVA_DEMO_SCENARIO; }

std::string DemoScenarioText() {
  // Reads the whole file in binary mode and throws std::runtime_error when it cannot be opened.
  std::ifstream in(DemoScenarioPath(), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the demo scenario " + DemoScenarioPath());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ------------------------------------------------------------------ scenarios

namespace {

bool EndsWithName(std::string_view text, std::string_view suffix) {
  // The strict ">" means a name that is only the suffix, such as ".1", never matches, so no empty
  // base name is produced.
  return text.size() > suffix.size() && SameName(text.substr(text.size() - suffix.size()), suffix);
}

// The demo's language-1 tables under the suffix of `language`; the table
// whose base name is `skipBase` is left out.
std::string DemoTables(int language, std::string_view skipBase) {
  // Parsed once, on the first call, and shared by every later call; if the read throws, the next
  // call tries again.
  static const SectionStore demo = SectionStore::Parse(DemoScenarioText());
  std::string out;
  const std::string suffix = "." + std::to_string(language);
  for (const auto& section : demo.Sections()) {
    std::string_view base;
    // The base is the name without ".1" (2 characters) or ".English" (8 characters):
    // "Events.English" with language 3 becomes "[Events.3]".
    if (EndsWithName(section.name, ".1")) {
      base = std::string_view(section.name).substr(0, section.name.size() - 2);
    } else if (EndsWithName(section.name, ".English")) {
      base = std::string_view(section.name).substr(0, section.name.size() - 8);
    } else {
      continue;
    }
    // An empty skipBase keeps every table.
    if (!skipBase.empty() && SameName(base, skipBase)) continue;
    out += "[";
    out += base;
    out += suffix;
    out += "]\n";
    for (const auto& line : section.lines) {
      out += line;
      out += '\n';
    }
  }
  return out;
}

}  // namespace

std::string DemoTablesFor(int language) { return DemoTables(language, {}); }

// For a count of 3: "[Languages]\n1=English\n2=Russian\n3=Lang3\n".
std::string LanguagesSection(int count) {
  std::string out = "[Languages]\n";
  for (int language = 1; language <= count; ++language) {
    out += std::to_string(language) + "=";
    out += language == 1 ? "English" : language == 2 ? "Russian" : "Lang" + std::to_string(language);
    out += '\n';
  }
  return out;
}

std::string ScenarioWithLanguages(int languages, int tablesPerLanguage) {
  constexpr int kDemoTables = 7;
  std::string out = LanguagesSection(languages);
  for (int language = 1; language <= languages; ++language) {
    out += DemoTablesFor(language);
    // Tables are numbered upward from 7. With tablesPerLanguage at or below 7 none are added; with
    // 9, Table7 and Table8 are added for each language, ten lines each.
    for (int table = kDemoTables; table < tablesPerLanguage; ++table) {
      out += "[Table" + std::to_string(table) + "." + std::to_string(language) + "]\nBase=$1000\n";
      for (int line = 0; line < 10; ++line) {
        out += "Line" + std::to_string(line) + "=" + std::to_string(1500 + line) + ",NUMBER(AMOUNT,%N" +
               std::to_string(line) + ")\n";
      }
    }
  }
  return out;
}

std::string RangeScenario(int entries) {
  // The demo's Events table is left out and replaced by `entries` lines; ident % 400 keeps the
  // prompts between 1000 and 1399.
  std::string out = LanguagesSection(1) + DemoTables(1, "Events") + "[Events.1]\nBase=$1000\n";
  for (int ident = 0; ident < entries; ++ident) {
    out += std::to_string(ident) + "=1500," + std::to_string(1000 + ident % 400) + "\n";
  }
  return out;
}

std::string EmptyEventsScenario() {
  // Every section is empty.
  return LanguagesSection(2) + "[Events.1]\n[Events.2]\n[Greetings.1]\n[Greetings.2]\n[Events]\n";
}

std::string LargeScenario(std::size_t bytes) {
  constexpr int kLanguages = 20;
  std::string out = LanguagesSection(kLanguages);
  // Each language gets at least bytes / 20 bytes of tables. The loop stops on the first line that
  // reaches the share, so a language overshoots by at most one line, and none are added when the
  // demo tables alone reach it.
  const std::size_t perLanguage = bytes / kLanguages;
  for (int language = 1; language <= kLanguages; ++language) {
    const std::size_t start = out.size();
    out += DemoTables(language, "Events");
    out += "[Events." + std::to_string(language) + "]\nBase=$1000\n";
    for (int ident = 0; out.size() - start < perLanguage; ++ident) {
      out += std::to_string(ident) + "=1500,NUMBER(AMOUNT,%Order),CURRENCY(AMOUNT,USD,%Amount)," +
             std::to_string(1000 + ident % 400) + "\n";
    }
  }
  return out;
}

// ------------------------------------------------------------------ requests

std::string RequestText(std::int32_t requestId, std::string_view body) {
  // With an empty body only the identifier line is written, with no trailing CRLF: RequestText(7,
  // "") is "ScnRequestID=7".
  std::string text = "ScnRequestID=" + std::to_string(requestId);
  if (!body.empty()) {
    text += "\r\n";
    text += body;
  }
  return text;
}

namespace {

std::string Money(Random& random, std::uint32_t below) {
  const std::uint32_t cents = random.Below(100);
  // Cents are always two digits: 12 and 5 cents give "12.05".
  return std::to_string(random.Below(below)) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

std::string Stamp(Random& random) {
  // Day counts from 2009 to 2050, with a time of day.
  return std::to_string(40000 + random.Below(15000)) + "." + std::to_string(1 + random.Below(99));
}

std::string TwoDigits(std::uint32_t value) {
  std::string text = std::to_string(value);
  // Pads only single digits: 7 becomes "07", and 12 stays "12".
  if (text.size() < 2) text.insert(text.begin(), '0');
  return text;
}

}  // namespace

std::string FullRequest(std::int32_t requestId, int language, Random& random) {
  // Asks for prompts 1, 5 and 10, with an amount below 100000, a stamp and an order number.
  return RequestText(requestId, "VoiceLanguage=" + std::to_string(language) +
                                    "\r\nVoiceIdents=1,5,10\r\nVoiceParams=Amount=" + Money(random, 100000) +
                                    ",Stamp=" + Stamp(random) + ",Order=" + std::to_string(random.Below(1000000000u)));
}

std::vector<std::string> RealisticMix(std::size_t count, std::uint64_t seed) {
  // Seeded, so one seed and count always give the same pool.
  Random random(seed);
  std::vector<std::string> pool;
  pool.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto id = static_cast<std::int32_t>(i + 1);
    // A language of 1 or 2 is drawn for every request, including the default case, which does not
    // use it.
    const std::string language = "VoiceLanguage=" + std::to_string(1 + random.Below(2)) + "\r\n";
    std::string body;
    // Sixteen outcomes: most kinds take two of them and cases 8, 9 and 14 take one each. Only 15
    // reaches the default, so one request in 16 has no language.
    switch (random.Below(16)) {
      case 0:
      case 1:
        body = language + "VoiceIdents=0\r\nVoiceParams=Name=Ann";
        break;
      case 2:
      case 3:
        body = language + "VoiceIdents=1\r\nVoiceParams=Amount=" + Money(random, 10000);
        break;
      case 4:
      case 5: {
        // One balance in four is negative.
        const bool negative = random.Below(4) == 0;
        body = language + "VoiceIdents=2,3,4\r\nVoiceParams=Balance=" + (negative ? "-" : "") + Money(random, 1000000) +
               ",BalanceUsd=" + Money(random, 20000);
        break;
      }
      case 6:
      case 7:
        body = language + "VoiceIdents=5,6\r\nVoiceParams=Stamp=" + Stamp(random) +
               ",Date=" + TwoDigits(1 + random.Below(28)) + "." + TwoDigits(1 + random.Below(12)) + "." +
               std::to_string(2000 + random.Below(50)) + ",Time=" + TwoDigits(random.Below(24)) + ":" +
               TwoDigits(random.Below(60));
        break;
      case 8:
        body = language + "VoiceIdents=7\r\nVoiceParams=Seconds=" + std::to_string(random.Below(100000));
        break;
      case 9:
        body = language + "VoiceIdents=8\r\nVoiceParams=Phone=+7495" + std::to_string(1000000 + random.Below(9000000));
        break;
      case 10:
      case 11:
        body = language + "VoiceIdents=9,10\r\nVoiceParams=Amount=" + Money(random, 9000) +
               ",Order=" + std::to_string(random.Below(10000000));
        break;
      case 12:
      case 13: {
        static const char* const parts[] = {"Morning", "Evening", "Night"};
        body = language + "VoiceSection=Greetings\r\nVoiceIdents=0\r\nVoiceParams=DayPart=" + parts[random.Below(3)];
        break;
      }
      case 14:
        body = language + "VoiceIdents=0-\r\nVoiceParams=Name=Ann,Amount=" + Money(random, 9000) +
               ",Balance=" + Money(random, 100000) + ",BalanceUsd=" + Money(random, 1000) + ",Stamp=" + Stamp(random) +
               ",Date=17.04.2024,Time=10:30,Seconds=" + std::to_string(random.Below(10000)) +
               ",Phone=+74951234567,Order=" + std::to_string(random.Below(10000000));
        break;
      default:
        // No language: the language-free "Events".
        break;
    }
    pool.push_back(RequestText(id, body));
  }
  return pool;
}

bool Served(std::string_view answer) {
  // Status 0 must stand on a line of its own after a CRLF, so a status on the first line of an
  // answer is not found.
  return answer.find(std::string("\r\n") + kKeyStatus + "=0\r\n") != std::string_view::npos;
}

std::string_view ResultOf(std::string_view answer) {
  const std::string key = std::string(kKeyResult) + "=";
  const std::size_t at = answer.find(key);
  // Returns everything after the first "<result key>=", the following lines included; an empty
  // view when the key is absent.
  return at == std::string_view::npos ? std::string_view() : answer.substr(at + key.size());
}

std::unique_ptr<tTestVoiceHolder> LoadDemoEngine(std::string& error) {
  auto engine = std::make_unique<tTestVoiceHolder>();
  const std::string path = DemoScenarioPath();
  try {
    // A load that fails or throws turns into a message and a null engine.
    if (!engine->LoadScenario(os::DirectoryOf(path), os::FileNameOf(path)).Loaded()) {
      error = "the demo scenario does not load: " + path;
      return nullptr;
    }
  } catch (const std::exception& failure) {
    error = failure.what();
    return nullptr;
  }
  return engine;
}

std::unique_ptr<tTestVoiceHolder> LoadEngineFromText(std::string_view scenario, std::string& error) {
  try {
    TempDir dir("engine");
    // The scenario text is written to a fresh temporary directory under the standard scenario file
    // name and loaded from there.
    dir.Write(kScenarioFileName, scenario);
    auto engine = std::make_unique<tTestVoiceHolder>();
    if (!engine->LoadScenario(dir.Dir(), kScenarioFileName).Loaded()) {
      error = "the scenario does not load";
      return nullptr;
    }
    return engine;
  } catch (const std::exception& failure) {
    error = failure.what();
    return nullptr;
  }
}

std::string Difference(std::string_view expected, std::string_view got) {
  constexpr std::size_t kShown = 300;
  // `at` ends on the first differing byte, or on the shorter length when one text is a prefix of
  // the other: "abc" against "abd" gives 2.
  std::size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
  // Up to 300 bytes of each text are shown, starting 40 bytes before the difference when there are
  // that many.
  const std::size_t from = at > 40 ? at - 40 : 0;
  return "differs at byte " + std::to_string(at) + ": expected \"" + std::string(expected.substr(from, kShown)) +
         "\" (" + std::to_string(expected.size()) + " bytes), got \"" + std::string(got.substr(from, kShown)) + "\" (" +
         std::to_string(got.size()) + " bytes)";
}

std::vector<std::string> ExpectedAnswers(const std::vector<std::string>& requests, tTestVoiceHolder* reference,
                                         tAnswerCheck check, std::string& error) {
  std::vector<std::string> expected;
  expected.reserve(requests.size());
  for (const auto& request : requests) {
    const std::optional<std::string> answer = AnswerVoiceRequest(request, reference);
    // The first request the reference engine does not serve, or leaves without a result when one
    // is required, empties the whole list and sets `error`.
    if (!answer || !Served(*answer) || (check == tAnswerCheck::kServedWithResult && ResultOf(*answer).empty())) {
      error = "request not served: " + request + " -> " + (answer ? *answer : "(no answer)");
      return {};
    }
    expected.push_back(*answer);
  }
  return expected;
}

std::string AnswerMismatch(std::size_t index, const std::string& expected, const std::string* answer) {
  // An empty string means a match; a null answer counts as a mismatch and is shown as "(no
  // answer)".
  if (answer != nullptr && *answer == expected) return {};
  return "request " + std::to_string(index) + " " + Difference(expected, answer ? *answer : "(no answer)");
}

void AnswerInTurn(benchmark::State& state, const std::vector<std::string>& requests, tTestVoiceHolder* engine,
                  tTestVoiceHolder* reference, tAnswerCheck check) {
  std::string error;
  // The expected answers come from the reference engine before the timed loop starts.
  const std::vector<std::string> expected = ExpectedAnswers(requests, reference, check, error);
  if (expected.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  tVoiceRequestAnswerer answerer(engine);
  std::size_t next = 0;
  for (auto _ : state) {
    // Each iteration answers one request and checks it against its expected answer inside the
    // timed loop; the first mismatch ends the run with an error.
    const std::string* answer = answerer.Answer(requests[next]);
    error = AnswerMismatch(next, expected[next], answer);
    if (!error.empty()) break;
    // Wraps back to the first request, so any number of iterations can run over the pool.
    next = next + 1 == requests.size() ? 0 : next + 1;
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  // One request per iteration.
  state.SetItemsProcessed(state.iterations());
}

// ------------------------------------------------------------------ fresh processes

namespace {

std::string& ChildName() {
  // Empty in the parent process; a child gets its benchmark name from --kestrova-child=.
  static std::string name;
  return name;
}

// The line the child prints and the parent reads.
constexpr char kChildLine[] = "kestrova-child:";

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Single-quotes for the shell, turning each quote into '\'' so that it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

class ChildReporter : public benchmark::BenchmarkReporter {
 public:
  // Returning true lets the run go on, with no console header printed.
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const auto& run : reports) {
      if (run.run_type != Run::RT_Iteration) continue;
      std::string line = kChildLine;
      if (run.error_occurred) {
        line += " error=" + run.error_message;
      } else {
        // Seconds per iteration, from real time, followed by each counter as name=value.
        line += " seconds=" + std::to_string(run.real_accumulated_time / static_cast<double>(run.iterations));
        for (const auto& [name, counter] : run.counters) line += " " + name + "=" + std::to_string(counter.value);
      }
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
  }
};

void RunInChild(benchmark::State& state, const std::string& name) {
  const std::string command =
      Quoted(std::filesystem::read_symlink("/proc/self/exe").string()) + " --kestrova-child=" + Quoted(name) + " 2>&1";
  std::string output;
  for (auto _ : state) {
    output.clear();
    FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr) {
      state.SkipWithError("cannot start a child process");
      return;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, child)) > 0) output.append(buffer, got);
    const int status = ::pclose(child);
    // The last such line is used; sizeof kChildLine - 1 leaves out the terminating NUL.
    const std::size_t at = output.rfind(kChildLine);
    if (at == std::string::npos || status != 0) {
      const std::string error = "the child failed (status " + std::to_string(status) + "): " + output.substr(0, 500);
      state.SkipWithError(error.c_str());
      return;
    }
    std::string line = output.substr(at + sizeof kChildLine - 1);
    line = line.substr(0, line.find('\n'));
    if (const std::size_t e = line.find(" error="); e != std::string::npos) {
      // The 7 skips " error=", leaving only the child's message.
      state.SkipWithError(line.substr(e + 7).c_str());
      return;
    }
    std::istringstream fields(line);
    std::string field;
    while (fields >> field) {
      const std::size_t eq = field.find('=');
      if (eq == std::string::npos) continue;
      // Fields without "=" are skipped; "seconds" sets the manual iteration time and any other
      // name sets a counter of that name.
      const double value = std::strtod(field.c_str() + eq + 1, nullptr);
      if (field.compare(0, eq, "seconds") == 0) {
        state.SetIterationTime(value);
      } else {
        state.counters[field.substr(0, eq)] = value;
      }
    }
  }
}

}  // namespace

void SetChildBenchmark(std::string name) { ChildName() = std::move(name); }
const std::string& ChildBenchmark() { return ChildName(); }
std::unique_ptr<benchmark::BenchmarkReporter> MakeChildReporter() { return std::make_unique<ChildReporter>(); }

void RegisterInFreshProcess(const std::string& name, void (*function)(benchmark::State&), int iterations) {
  // In a child only the benchmark it was named for is registered, as the real function with the
  // given iterations; each other name registers nothing.
  if (!ChildName().empty()) {
    if (ChildName() == name) {
      benchmark::RegisterBenchmark(name.c_str(), function)
          ->Iterations(iterations)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
    return;
  }
  // In the parent the benchmark is a one-iteration wrapper that starts a child and reports the
  // child's time and counters as its own.
  benchmark::RegisterBenchmark(name.c_str(), [name](benchmark::State& state) { RunInChild(state, name); })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

// ------------------------------------------------------------------ memory

MemoryStatus ReadMemoryStatus() {
  MemoryStatus status;
  std::ifstream in("/proc/self/status");
  std::string line;
  // Collects every digit on the line: "VmRSS:    1234 kB" gives 1234. A field that is absent keeps
  // its default.
  const auto value = [](const std::string& text) {
    long long kib = 0;
    for (const char c : text) {
      if (c >= '0' && c <= '9') kib = kib * 10 + (c - '0');
    }
    return kib;
  };
  while (std::getline(in, line)) {
    // rfind from position 0 is a prefix test.
    if (line.rfind("VmRSS:", 0) == 0) status.rssKiB = value(line);
    if (line.rfind("VmHWM:", 0) == 0) status.peakKiB = value(line);
  }
  return status;
}

bool ResetPeak() {
  // "5" resets the peak resident set size (Linux 4.0 and later).
  std::ofstream out("/proc/self/clear_refs");
  // False when the file cannot be opened or the write fails.
  if (!out) return false;
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// ------------------------------------------------------------------ plug-in

namespace {

// The latest probe answer: -1 none yet, 0 served, 1 refused.
std::atomic<int> ProbeStatus{-1};

}  // namespace

// Stores 0 for a served answer and 1 otherwise; WaitUntilLoaded polls this value.
void NoteProbeAnswer(std::string_view answer) { ProbeStatus.store(Served(answer) ? 0 : 1); }

// Sends the probe again and again for up to 60 seconds, waits in 100-microsecond steps for
// NoteProbeAnswer to record an answer, and pauses 5 ms after each refusal.
bool WaitUntilLoaded(const PluginCopy& plugin) {
  using Clock = std::chrono::steady_clock;
  const std::string probe = RequestText(1, "VoiceLanguage=1\r\nVoiceIdents=0");
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    // Cleared before each send, so a value left by the previous round is not taken as this probe's
    // answer.
    ProbeStatus.store(-1);
    // A non-zero return from the command ends the wait at once with false.
    if (plugin.command(kProbeTag, probe.data(), static_cast<std::uint32_t>(probe.size())) != 0) return false;
    while (ProbeStatus.load() < 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (ProbeStatus.load() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace kestrova::bench

// The benchmark program: runs every registered family through Google
// Benchmark (its flags apply: --benchmark_filter, --benchmark_repetitions,
// --benchmark_out ...) and then prints the ratios that the performance
// targets are stated in, each from the median of the runs of this process.
// Main thread only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"

namespace kestrova::bench {
namespace {

// Prints like the console reporter and keeps the seconds per iteration of
// every successful run, by benchmark name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    for (const auto& run : reports) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0) continue;
      seconds_[run.run_name.function_name].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
    }
    benchmark::ConsoleReporter::ReportRuns(reports);
  }

  // Median seconds per iteration, or a negative value when it never ran.
  double Median(const std::string& name) const {
    const auto found = seconds_.find(name);
    if (found == seconds_.end() || found->second.empty()) return -1;
    std::vector<double> values = found->second;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

// ratio = scale * time(numerator) / time(denominator); the target, when
// there is one, is ratio >= bound (atLeast) or ratio <= bound.
struct Ratio {
  std::string label;
  std::string numerator;
  std::string denominator;
  double scale;
  double bound;  // 0: for information
  bool atLeast;
};

// NUMBER and the full request against ICU in every demo language (the
// targets are stated for Russian), then the plumbing and scaling ratios.
std::vector<Ratio> Ratios() {
  std::vector<Ratio> ratios;
  for (const DemoLanguage& language : DemoLanguages()) {
    const std::string name = language.name;
    const bool russian = name == "Russian";
    ratios.push_back({"NUMBER, " + name + ": ICU time / our time", "ICU/Spellout/" + name, "NUMBER/" + name, 1,
                      russian ? 10.0 : 0.0, true});
  }
  for (const DemoLanguage& language : DemoLanguages()) {
    const std::string name = language.name;
    const bool russian = name == "Russian";
    ratios.push_back({"Full request, " + name + ": ICU one number / our request", "ICU/Spellout/" + name,
                      "Request/Full/" + name, 1e-6, russian ? 1.0 : 0.0, true});
  }
  // Number rules against key tables in the same language, and against ICU
  // in every language the rules speak.
  for (const DemoLanguage& language : RulesLanguages()) {
    const std::string name = language.name;
    if (language.number != 0) {
      ratios.push_back({"NUMBER, " + name + ": rules time / key tables time", "NUMBER/Rules/" + name, "NUMBER/" + name,
                        1, 1.5, false});
    }
  }
  for (const DemoLanguage& language : RulesLanguages()) {
    const std::string name = language.name;
    ratios.push_back({"NUMBER by rules, " + name + ": ICU time / our time", "ICU/Spellout/" + name,
                      "NUMBER/Rules/" + name, 1, 0, true});
  }
  for (const int producers : {1, 2, 4, 8}) {
    const std::string n = std::to_string(producers);
    ratios.push_back({"Throughput, " + n + (producers == 1 ? " producer" : " producers") + ": fraction of the floor",
                      "Exports/Floor/" + n, "Exports/Mix/" + n, 1, producers == 8 ? 0.0 : 0.9, true});
  }
  ratios.push_back({"Range \"0-\" over 5000 / 5000 single-entry compositions", "Scaling/Range5000",
                    "Scaling/Single5000", 1, 1.5, false});
  ratios.push_back(
      {"Per request, 50 languages / 2 languages", "Scaling/Languages50", "Scaling/Languages2", 1, 1.2, false});
  for (const DemoLanguage& language : DemoLanguages()) {
    const std::string name = language.name;
    ratios.push_back(
        {"First request after a load / warm, " + name, "Cold/First/" + name, "Cold/Warm/" + name, 1, 0.0, false});
    ratios.push_back({"First request after building ahead / warm, " + name, "Cold/BuiltAhead/" + name,
                      "Cold/Warm/" + name, 1, 10, false});
  }
  ratios.push_back({"First request after a load / warm, 50 languages", "Cold/First/Languages50",
                    "Cold/Warm/Languages50", 1, 0.0, false});
  ratios.push_back({"First request after building ahead / warm, 50 languages", "Cold/BuiltAhead/Languages50",
                    "Cold/Warm/Languages50", 1, 10, false});
  return ratios;
}

void PrintRatios(const RatioReporter& reporter) {
  std::printf("\nRatios (medians of this run's repetitions):\n");
  for (const Ratio& ratio : Ratios()) {
    const double numerator = reporter.Median(ratio.numerator);
    const double denominator = reporter.Median(ratio.denominator);
    if (numerator <= 0 || denominator <= 0) {
      std::printf("  %-58s not measured (%s or %s did not run)\n", ratio.label.c_str(), ratio.numerator.c_str(),
                  ratio.denominator.c_str());
      continue;
    }
    const double value = ratio.scale * numerator / denominator;
    if (ratio.bound <= 0) {
      std::printf("  %-58s %8.2f\n", ratio.label.c_str(), value);
      continue;
    }
    const bool holds = ratio.atLeast ? value >= ratio.bound : value <= ratio.bound;
    std::printf("  %-58s %8.2f   target %s %.2f: %s\n", ratio.label.c_str(), value,
                ratio.atLeast ? ">=" : "<=", ratio.bound, holds ? "holds" : "MISSED");
  }
#ifndef KESTROVA_BENCH_ICU
  std::printf("  (built without ICU: the ICU comparisons are left out)\n");
#endif
}

}  // namespace
}  // namespace kestrova::bench

int main(int argc, char** argv) {
  using namespace kestrova::bench;
  // A child runs the one benchmark it is named for (see
  // RegisterInFreshProcess) and prints only what its parent reads.
  std::vector<char*> args(argv, argv + argc);
  std::string filter;
  constexpr std::string_view kChild = "--kestrova-child=";
  for (auto arg = args.begin() + 1; arg != args.end(); ++arg) {
    const std::string_view text = *arg;
    if (text.substr(0, kChild.size()) != kChild) continue;
    SetChildBenchmark(std::string(text.substr(kChild.size())));
    filter = "--benchmark_filter=^" + ChildBenchmark() + "(/|$)";
    *arg = filter.data();
  }
  args.push_back(nullptr);
  int count = argc;
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  if (!ChildBenchmark().empty()) {
    RegisterMemoryBenchmarks();
    RegisterHostileBenchmarks();
    const auto reporter = MakeChildReporter();
    benchmark::RunSpecifiedBenchmarks(reporter.get());
    benchmark::Shutdown();
    return 0;
  }
  // Memory first, while the heap holds nothing that earlier runs freed.
  RegisterMemoryBenchmarks();
  RegisterNumberBenchmarks();
#ifdef KESTROVA_BENCH_ICU
  RegisterIcuBenchmarks();
#endif
#ifdef KESTROVA_BENCH_RULES
  RegisterRulesBenchmarks();
#endif
  RegisterThroughputBenchmarks();
  RegisterScalingBenchmarks();
  RegisterColdBenchmarks();
  RegisterHostileBenchmarks();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}

// The ratio reporter every benchmark program uses: it passes the runs on to the console and
// keeps one time per benchmark, so main() can print ours / anchor once the runs are done.
// With repetitions the median is kept (also when only aggregates are reported); without, the
// last run.
#pragma once

#include <benchmark/benchmark.h>

#include "ZoDir/Win32/oxUnits.h"

#include <sched.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") FMedians[r.run_name.str()] = r.GetAdjustedRealTime();
      } else {
        FLast[r.run_name.str()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  bool Has(const std::string& name) const { return FMedians.count(name) || FLast.count(name); }

  // Time of a benchmark by its name (without aggregate suffix); 0 when it did not run.
  double Time(const std::string& name) const {
    if (auto it = FMedians.find(name); it != FMedians.end()) return it->second;
    if (auto it = FLast.find(name); it != FLast.end()) return it->second;
    return 0;
  }

  // Prints "<what>: ours / anchor time = <ratio>" when both ran; returns the ratio (0 if not).
  double PrintRatio(const std::string& ours, const std::string& anchor, const char* what) const {
    if (!Has(ours) || !Has(anchor) || Time(anchor) <= 0) return 0;
    const double ratio = Time(ours) / Time(anchor);
    std::printf("%s: ours / anchor time = %.2f\n", what, ratio);
    return ratio;
  }

private:
  std::map<std::string, double> FMedians, FLast;
};

// Runs the process on the first two cores only, as on a small machine.
inline void PinToTwoCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  CPU_SET(0, &cores);
  CPU_SET(1, &cores);
  sched_setaffinity(0, sizeof(cores), &cores);
}

// The body of a benchmark program's main: starts the units, runs the benchmarks through the
// ratio reporter, hands it to `report` to print the ratios (and tidy up), and shuts down.
template <class F>
int RunBenchmarksWithRatios(int& argc, char** argv, F report) {
  InitializeUnits();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  report(reporter);
  benchmark::Shutdown();
  FinalizeUnits();
  return 0;
}

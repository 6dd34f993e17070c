#pragma once
// A console reporter that also keeps each benchmark's "fps" counter, so a benchmark program can close with
// the ratio of a measured path to its floor. Repeated runs (--benchmark_repetitions) keep the median.
#include <benchmark/benchmark.h>

#include "bench/support/BenchLine.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CRateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto fps = run.counters.find("fps");
      if (fps == run.counters.end()) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration) m_fps.emplace(name, fps->second);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") m_fps[name] = fps->second;
    }
  }

  // The fps of the first benchmark whose name is prefix or starts with prefix + "/" ("BM_Sink/0" matches
  // "BM_Sink/0/real_time").
  std::optional<double> Fps(const std::string& prefix) const {
    for (const auto& [name, fps] : m_fps) {
      if (name == prefix || name.rfind(prefix + "/", 0) == 0) return fps;
    }
    return std::nullopt;
  }

 private:
  std::map<std::string, double> m_fps;
};

// The main of a benchmark program: runs what the command line asks, then closing(reporter).
inline int RunBenchmarksWithRates(int argc, char** argv, const std::function<void(const CRateReporter&)>& closing) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  closing(reporter);
  benchmark::Shutdown();
  return 0;
}

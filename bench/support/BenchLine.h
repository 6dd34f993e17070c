#pragma once
// What a benchmark program reports for bench/run-all: interleaved cost ratios and the one machine-readable
// line per measured figure. Free of Google Benchmark, so whole-program benchmarks include it alone
// (bench/support/RateReporter.h brings it too).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Ratios of ours over the floor (for a cost lower is better, for a rate higher) from repetitions that alternate
// the two sides, so that a machine whose load drifts weighs on both alike. Add one pair per round; the minimum
// and the median of the per-round ratios are what a benchmark reports.
class CInterleavedRatios {
 public:
  void Add(double ours, double floor) {
    m_ours.push_back(ours);
    m_floor.push_back(floor);
    if (floor > 0) m_ratios.push_back(ours / floor);
  }
  bool Empty() const { return m_ratios.empty(); }
  int Rounds() const { return static_cast<int>(m_ratios.size()); }
  double MinRatio() const { return Min(m_ratios); }
  double MedianRatio() const { return Median(m_ratios); }
  double MedianOurs() const { return Median(m_ours); }
  double MedianFloor() const { return Median(m_floor); }

  static double Min(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
  }
  static double Median(const std::vector<double>& values) {
    if (values.empty()) return 0;
    std::vector<double> sorted(values);
    const std::size_t n = sorted.size();
    const auto upper = sorted.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(sorted.begin(), upper, sorted.end());
    if (n % 2 == 1) return *upper;
    // The lower middle is the largest of the half below the upper one.
    return (*std::max_element(sorted.begin(), upper) + *upper) / 2;
  }

 private:
  std::vector<double> m_ours, m_floor, m_ratios;
};

// The one machine-readable line per measured figure that bench/run-all gathers into its table:
//   ORNBENCH name=<benchmark> ours=<x> floor=<x> unit=<u> ratio=<median> ratio_min=<min> target=<t>
// Values hold no spaces (run-all splits on them). ratio is ours over the floor in the unit given (a cost or a
// rate, as the target says: "<=1.10" for a cost, ">=0.95" for a rate); rounds is how many pairs it rests on.
struct BenchLine {
  std::string name;
  double ours = 0;
  double floor = 0;
  std::string unit;
  double ratio = 0;
  double ratioMin = 0;
  std::string target;
  int rounds = 0;
};

inline void PrintBenchLine(const BenchLine& line) {
  std::printf("ORNBENCH name=%s ours=%.4g floor=%.4g unit=%s ratio=%.3f ratio_min=%.3f target=%s rounds=%d\n",
              line.name.c_str(), line.ours, line.floor, line.unit.c_str(), line.ratio, line.ratioMin,
              line.target.c_str(), line.rounds);
  std::fflush(stdout);
}

// The line for interleaved cost ratios (medians of each side, median and minimum of the per-round ratios).
inline void PrintBenchLine(const std::string& name, const CInterleavedRatios& ratios, const std::string& unit,
                           const std::string& target) {
  PrintBenchLine(BenchLine{name, ratios.MedianOurs(), ratios.MedianFloor(), unit, ratios.MedianRatio(),
                           ratios.MinRatio(), target, ratios.Rounds()});
}

#pragma once
// Two ways of doing the same work, compared on a busy machine: rounds of each side, interleaved (ours
// then the floor, the floor then ours, and so on) so that a change of the machine's load falls on both
// alike, and the cost ratio of each round pair (ours over the floor: lower is better). A run reports the
// minimum and the median of those ratios beside each side's median cost, as a table row for the reader
// and as the line bench/run-all gathers.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "bench/support/BenchLine.h"

enum class ComparedSide { Ours, Floor };

// measure(side) runs one round of that side and returns its cost per unit (any unit, the same for both
// sides), or a value of 0 or less when the side cannot run; then nothing is reported. One unmeasured round
// of each side comes first, to warm caches and fault pages in.
inline std::optional<CInterleavedRatios> CompareInterleaved(int rounds,
                                                            const std::function<double(ComparedSide)>& measure) {
  if (measure(ComparedSide::Ours) <= 0 || measure(ComparedSide::Floor) <= 0) return std::nullopt;
  CInterleavedRatios ratios;
  for (int round = 0; round < rounds; ++round) {
    const bool oursFirst = round % 2 == 0;
    const double first = measure(oursFirst ? ComparedSide::Ours : ComparedSide::Floor);
    const double second = measure(oursFirst ? ComparedSide::Floor : ComparedSide::Ours);
    if (first <= 0 || second <= 0) return std::nullopt;
    ratios.Add(oursFirst ? first : second, oursFirst ? second : first);
  }
  return ratios;
}

// One table of a benchmark program's cost comparisons: what was compared, both sides' costs in `unit`, the
// ratios, and the target the median ratio is held against (met when at most the target; a target of 0 or
// less: a comparison shown for information, with no target).
class CCostTable {
 public:
  explicit CCostTable(std::string unit) : m_unit(std::move(unit)) {}

  void PrintHeader() const {
    std::printf("%-34s %12s %12s %9s %9s %7s\n", "comparison (ours / floor)", ("ours " + m_unit).c_str(),
                ("floor " + m_unit).c_str(), "ratio min", "median", "target");
  }
  // The row under `label`, then the line for bench/run-all under `name`.
  void PrintRow(const std::string& label, const std::string& name, const std::optional<CInterleavedRatios>& c,
                double target) const {
    char bound[32] = "-";
    if (target > 0) std::snprintf(bound, sizeof bound, "<=%.2f", target);
    if (!c) {
      std::printf("%-34s %12s\n", label.c_str(), "could not run");
      std::printf("ORNBENCH name=%s ours=- floor=- unit=%s ratio=- ratio_min=- target=%s rounds=0\n", name.c_str(),
                  m_unit.c_str(), bound);
      std::fflush(stdout);
      return;
    }
    std::printf("%-34s %12.2f %12.2f %9.3f %9.3f %7s%s\n", label.c_str(), c->MedianOurs(), c->MedianFloor(),
                c->MinRatio(), c->MedianRatio(), bound, target <= 0 || c->MedianRatio() <= target ? "" : "  MISSED");
    PrintBenchLine(name, *c, m_unit, bound);
  }

 private:
  std::string m_unit;
};

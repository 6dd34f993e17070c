#pragma once
// The judge of a recording's seams: the desktop shows a counter that a painter redraws every few
// milliseconds, each numbered file of the recording is read back as the counters its pictures show, and the
// painter's own log says when it drew each count. A picture showing count c was taken while c was on the
// screen, between the moments c and c + 1 were drawn. So the pictures say how much desktop time at least
// lies between two of them, wherever the painter was late (a loaded machine stalls it: its next counts come
// late, then in a rush, which the recorder's time between two pictures is not to blame for).
#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace seam_judge {

// How long after its first picture the recording's start may leave desktop time out.
inline constexpr double kRecordingStartMs = 1000;

struct Report {
  std::string fault;                 // empty when every seam is sound
  std::vector<double> seamMissingMs;  // per seam: the desktop time surely not recorded across it
  double inPartMostMs = 0;           // the most desktop time that may lie between two pictures inside a part
  std::string inPartMostAt;          // where that is: "part <p> picture <i>"
};

// parts: the counters the pictures of each file show, files and pictures in recorded order, as drawn
// (modulo `wrap`). drawnMs[c]: when the painter drew count c (any origin). startCount: the count on the
// screen as the recording began; the first picture lies within half a wrap of it.
// Faults: a picture of an earlier moment than the one before it (a part written twice, parts out of order),
// a count never drawn, a part without two different pictures, and a seam across which more desktop time is
// surely missing than may lie between two pictures inside the parts (pictures lost at the seam), the first
// second of the recording aside.
inline Report Judge(const std::vector<std::vector<int>>& parts, const std::vector<double>& drawnMs, int wrap,
                    long startCount) {
  Report report;
  std::ostringstream fault;
  // Each picture's count with the wrap undone, the nearest to the one before.
  std::vector<std::vector<long>> counts;
  long previous = startCount;
  bool first = true;
  for (std::size_t part = 0; part < parts.size() && fault.str().empty(); ++part) {
    counts.emplace_back();
    for (std::size_t i = 0; i < parts[part].size(); ++i) {
      const long step = ((parts[part][i] - previous) % wrap + wrap) % wrap;
      const long count = step < wrap / 2 ? previous + step : previous + step - wrap;
      if (count < 0 || count + 1 >= static_cast<long>(drawnMs.size())) {
        fault << "part " << part + 1 << " picture " << i + 1 << " shows a count never drawn (" << parts[part][i] << ")";
        break;
      }
      if (!first && count < previous) {
        fault << "part " << part + 1 << " picture " << i + 1 << " shows an earlier moment than the picture before";
        break;
      }
      counts.back().push_back(count);
      previous = count;
      first = false;
    }
  }
  if (!fault.str().empty()) {
    report.fault = fault.str();
    return report;
  }
  // The least and the most desktop time between two pictures showing counts a <= b.
  auto least = [&](long a, long b) { return b > a ? drawnMs[b] - drawnMs[a + 1] : 0.0; };
  auto most = [&](long a, long b) { return drawnMs[b + 1] - drawnMs[a]; };
  // Inside the parts, leaving out a part's opening run that still shows the part before's last picture and
  // the step out of it: that step belongs to the seam. And the recording's start is no seam: its first
  // pictures may be ones the desktop source held from well before the start (program runs began with three
  // pictures whose counter reads 0, seconds older than the fourth).
  for (std::size_t part = 0; part < counts.size(); ++part) {
    const std::vector<long>& c = counts[part];
    std::size_t from = 0;
    if (part > 0 && !counts[part - 1].empty()) {
      while (from < c.size() && c[from] == counts[part - 1].back()) ++from;
    } else {
      while (from < c.size() && drawnMs[c[from]] < drawnMs[c[0]] + kRecordingStartMs) ++from;
    }
    ++from;  // the step out of the left-out opening too
    bool moved = false;
    for (std::size_t i = 1; i < c.size(); ++i) {
      if (c[i] == c[i - 1]) continue;  // the painter had drawn nothing newer: no measure of the recorder
      moved = true;
      if (i < from || most(c[i - 1], c[i]) <= report.inPartMostMs) continue;
      report.inPartMostMs = most(c[i - 1], c[i]);
      report.inPartMostAt = "part " + std::to_string(part + 1) + " picture " + std::to_string(i + 1);
    }
    if (!moved) {
      report.fault = "part " + std::to_string(part + 1) + " does not show two different pictures";
      return report;
    }
  }
  // Across each seam: from the last picture of a part to the first of the next that shows a newer count.
  for (std::size_t part = 1; part < counts.size(); ++part) {
    const long last = counts[part - 1].back();
    long next = last;
    for (long c : counts[part])
      if (c != last) {
        next = c;
        break;
      }
    const double missing = least(last, next);
    report.seamMissingMs.push_back(missing);
    if (missing > report.inPartMostMs && report.fault.empty()) {
      fault << "between part " << part << " and part " << part + 1 << " at least " << missing
            << " ms of the desktop are missing, more than the " << report.inPartMostMs
            << " ms that may lie between two pictures inside the parts";
      report.fault = fault.str();
    }
  }
  return report;
}

}  // namespace seam_judge

#pragma once
// The judge of the broadcast status line's rate: what the window showed, held against what the streaming
// library reported and what the server received. Times are seconds since the broadcast started.
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace status_rate {

struct Sample {
  double at;     // seconds
  double value;  // Kbit/s for a report or a status figure (-1: the status shows none), bytes for the server
};

// What the server had received by a moment: the last reading at or before it.
inline double BytesAt(const std::vector<Sample>& received, double when) {
  double bytes = 0;
  for (const Sample& s : received)
    if (s.at <= when) bytes = s.value;
  return bytes;
}

// Every fault found, one line each; empty when the status kept to the reports and the reports to the server.
// - Each report but the last shows in the status before the next report comes (the library reports every
//   ten seconds, the status line refreshes every three): a figure set once and never refreshed misses the
//   second report, however close the stream's rate stays to it.
// - Every figure shown is the latest report's, or the one before while the status has yet to refresh (the
//   start's 0 before the first report).
// - Each report is within a fifth of what the server received over the ten seconds the library averaged:
//   the ten seconds before the report, the readings' own spacing aside (the window may end up to a second
//   either side of the report).
inline std::vector<std::string> Judge(std::vector<Sample> reports, const std::vector<Sample>& shown,
                                      const std::vector<Sample>& received) {
  // The library sets the figure to 0 as it starts sending (twice, a moment apart): no measurement, and the
  // status shows 0 until the first one.
  while (!reports.empty() && reports.front().value == 0) reports.erase(reports.begin());
  std::vector<std::string> faults;
  auto fault = [&](const std::ostringstream& line) { faults.push_back(line.str()); };
  if (reports.size() < 3) {
    std::ostringstream line;
    line << "the library reported " << reports.size() << " times; three reports are needed to judge";
    fault(line);
  }
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
    bool seen = false;
    for (const Sample& s : shown)
      seen = seen || (s.at >= reports[i].at && s.at < reports[i + 1].at && s.value == reports[i].value);
    if (!seen) {
      std::ostringstream line;
      line << "the report of " << reports[i].value << " Kb/s at " << reports[i].at
           << " s never showed in the status before the next one at " << reports[i + 1].at << " s";
      fault(line);
    }
  }
  for (const Sample& s : shown) {
    std::size_t latest = 0;  // reports up to this moment
    while (latest < reports.size() && reports[latest].at <= s.at) ++latest;
    // No figure, or the start's 0 until the first report has shown.
    if (s.value < 0 || (latest <= 1 && s.value == 0)) continue;
    const bool current = latest >= 1 && s.value == reports[latest - 1].value;
    const bool previous = latest >= 2 && s.value == reports[latest - 2].value;
    if (!current && !previous) {
      std::ostringstream line;
      line << "the status showed " << s.value << " Kb/s at " << s.at << " s, which is not the library's latest report";
      fault(line);
    }
  }
  for (const Sample& r : reports) {
    if (r.at - 10 - 1 < 0) continue;  // the server's readings begin with the broadcast
    double nearest = -1;
    for (double end = r.at - 1; end <= r.at + 1 + 1e-9; end += 0.25) {
      const double serverKbits = (BytesAt(received, end) - BytesAt(received, end - 10)) * 8 / 1024 / 10;
      if (nearest < 0 || std::abs(r.value - serverKbits) < std::abs(r.value - nearest)) nearest = serverKbits;
    }
    if (std::abs(r.value - nearest) > nearest * 0.2) {
      std::ostringstream line;
      line << "the report of " << r.value << " Kb/s at " << r.at << " s is not within a fifth of the "
           << nearest << " Kb/s the server received";
      fault(line);
    }
  }
  return faults;
}

}  // namespace status_rate

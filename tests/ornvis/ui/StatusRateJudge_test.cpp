// The broadcast status rate's judge against fabricated minutes of broadcasting: the sound ones pass, and each
// faulty one is rejected.
#include "tests/ornvis/ui/StatusRateJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using status_rate::Sample;

// The three series Judge takes, all on the same clock, so that a case can distort one and leave
// the others true.
struct Broadcast {
  std::vector<Sample> reports, shown, received;
};

// A minute at `kbits(t)`: the server read every 0.2 s; the library reporting every ten seconds, from the
// tenth on, what went out over the ten before; the status line refreshing every three seconds, from 1 s on,
// with the latest report.
Broadcast Minute(const std::function<double(double)>& kbits) {
  Broadcast b;
  double bytes = 0;
  for (int tick = 0; tick <= 300; ++tick) {
    const double at = tick * 0.2;
    // This is the inverse of the judge's conversion: a steady 2400 Kbit/s adds 2400 * 1024 / 8 *
    // 0.2 = 61440 bytes per reading. Tick 0 adds nothing, so the count starts at 0.
    if (tick > 0) bytes += kbits(at) * 1024 / 8 * 0.2;
    b.received.push_back({at, bytes});
    // Fifty ticks are ten seconds, which gives six reports, at 10 to 60 s. The current reading
    // must already be in the list, since BytesAt looks it up there.
    if (tick > 0 && tick % 50 == 0) {
      const double sent = status_rate::BytesAt(b.received, at) - status_rate::BytesAt(b.received, at - 10);
      b.reports.push_back({at, std::floor(sent * 8 / 1024 / 10)});
    }
  }
  double figure = -1;
  for (int tick = 0; tick <= 300; ++tick) {
    const double at = tick * 0.2;
    // Refreshes fall at 1, 4, 7, 10 s and so on. The report of 10 s shows at once, while that of
    // 20 s waits until 22 s, and the judge has to accept the older figure in between.
    if (tick % 15 == 5) {
      for (const Sample& r : b.reports)
        if (r.at <= at) figure = r.value;
    }
    b.shown.push_back({at, figure});
  }
  return b;
}

// The rate swings between 2340 and 2460, so neighbouring ten-second averages differ and a stale
// figure can be told from a fresh one.
double Wavering(double at) { return 2400 + 60 * std::sin(at / 3); }

TEST(StatusRateJudge, AcceptsAStatusThatFollowsTheReportsAndRejectsEachFault) {
  struct Case {
    const char* label;
    std::function<void(Broadcast&)> change;
    bool sound;
  } cases[] = {
      {"refreshed within three seconds of each report", [](Broadcast&) {}, true},
      {"0 Kb/s until the first report",
       [](Broadcast& b) {
         for (Sample& s : b.shown)
           if (s.value < 0) s.value = 0;
       },
       true},
      {"the library's zeros as it starts sending",
       [](Broadcast& b) {
         // Judge drops leading zeros. Were they kept, they would count as reports, and the status
         // would have to show them in time.
         b.reports.insert(b.reports.begin(), {{0.99, 0}, {1.0, 0}});
         for (Sample& s : b.shown)
           if (s.value < 0 && s.at >= 1) s.value = 0;
       },
       true},
      {"0 for a while after the first report",
       [](Broadcast& b) {
         for (Sample& s : b.shown)
           if (s.at < b.reports[0].at + 2.5) s.value = 0;
       },
       true},
      {"0 again after the second report",
       [](Broadcast& b) {
         // By 25 s two reports are in, so the allowance for the start's 0 has ended and 0 matches
         // neither of them.
         for (Sample& s : b.shown)
           if (s.at > b.reports[1].at + 5 && s.at < b.reports[2].at) s.value = 0;
       },
       false},
      {"a steady stream that reports the same figure each time",
       [](Broadcast& b) { b = Minute([](double) { return 2400.0; }); }, true},
      {"a figure set once and never refreshed",
       [](Broadcast& b) {
         for (Sample& s : b.shown)
           if (s.value >= 0) s.value = b.reports[0].value;
       },
       false},
      {"a figure shown before the library reported",
       [](Broadcast& b) {
         // No report exists yet at these moments, so there is nothing the figure could match; only
         // 0 or no figure passes.
         for (Sample& s : b.shown)
           if (s.value < 0 && s.at > 2) s.value = 2400;
       },
       false},
      {"a figure the library never reported (half of it)",
       [](Broadcast& b) {
         for (Sample& s : b.shown)
           if (s.value >= 0) s.value = std::floor(s.value / 2);
       },
       false},
      {"the status a whole report behind",
       [](Broadcast& b) {
         for (Sample& s : b.shown) {
           s.value = -1;
           int latest = 0;
           // Counts the reports up to this moment. The figure shown is then the one before the
           // latest, which the judge allows at a single moment; the case fails because no report
           // shows before its successor comes.
           for (const Sample& r : b.reports) latest += r.at <= s.at;
           if (latest >= 2) s.value = b.reports[latest - 2].value;
         }
       },
       false},
      {"reports of twice what the server received, shown as reported",
       [](Broadcast& b) {
         b = Minute([](double at) { return Wavering(at); });
         // Reports and status are doubled together and still agree with each other, so only the
         // comparison with the server's bytes can find the fault.
         for (Sample& r : b.reports) r.value *= 2;
         for (Sample& s : b.shown)
           if (s.value >= 0) s.value *= 2;
       },
       false},
      {"two reports in a minute",
       [](Broadcast& b) {
         // The status is made to hold the second report to the end, which leaves the number of
         // reports as the only fault.
         b.reports.resize(2);
         for (Sample& s : b.shown)
           if (s.at >= 20) s.value = b.reports[1].value;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case distorts a fresh minute, so no change carries over to the next one.
    Broadcast b = Minute([](double at) { return Wavering(at); });
    c.change(b);
    const std::vector<std::string> faults = status_rate::Judge(b.reports, b.shown, b.received);
    std::string said;
    for (const std::string& f : faults) said += "\n  " + f;
    EXPECT_EQ(faults.empty(), c.sound) << said;
  }
}

}  // namespace

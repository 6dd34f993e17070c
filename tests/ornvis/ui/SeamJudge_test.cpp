// The seam judge fed recordings made up here: a painter of known draw times, a recorder taking a picture
// every 200 ms, and the faults a roll-over could make of its files.
#include "tests/ornvis/ui/SeamJudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kWrap = 1024;
constexpr double kTickMs = 20;
constexpr double kPictureMs = 200;

// When each count was drawn: every tick, except that the painter stalls for stallMs after drawing count
// stallAt, then draws what it owes 1 ms apart until it is back on its ticks (as a painter that sleeps until
// its next tick does).
std::vector<double> Painted(long counts, long stallAt = -1, double stallMs = 0) {
  std::vector<double> drawn;
  double now = 0;
  for (long c = 0; c < counts; ++c) {
    if (c == stallAt + 1 && stallAt >= 0) now += stallMs;
    now = std::max(now, c * kTickMs);
    drawn.push_back(now);
    now += 1;
  }
  return drawn;
}

// The count on the screen at a moment.
int ShownAt(const std::vector<double>& drawn, double at, int wrap = kWrap) {
  const long c = static_cast<long>(std::upper_bound(drawn.begin(), drawn.end(), at) - drawn.begin()) - 1;
  return static_cast<int>(c % wrap);
}

// A recording of `pictures` pictures from `fromMs`, cut into files of the given sizes.
std::vector<std::vector<int>> Recorded(const std::vector<double>& drawn, double fromMs, const std::vector<int>& sizes,
                                       int wrap = kWrap) {
  std::vector<std::vector<int>> parts;
  double at = fromMs;
  for (int size : sizes) {
    parts.emplace_back();
    for (int i = 0; i < size; ++i, at += kPictureMs) parts.back().push_back(ShownAt(drawn, at, wrap));
  }
  return parts;
}

std::vector<std::vector<int>> WithoutFirst(std::vector<std::vector<int>> parts, std::size_t part, int lost) {
  parts[part].erase(parts[part].begin(), parts[part].begin() + lost);
  return parts;
}

TEST(SeamJudge, AcceptsSoundSeamsAndRejectsLostDuplicatedAndReorderedFiles) {
  const std::vector<double> steady = Painted(5000);
  // The painter stalls 2 s as the second file begins (its first picture is taken at 1000 + 30 * 200 ms), and
  // right after the first file's last picture (at 6800 ms): the pictures across the seam show one count.
  const std::vector<double> stalledAtSeam = Painted(5000, 345, 2000);
  const std::vector<double> stalledAcrossSeam = Painted(5000, 340, 2000);
  const std::vector<double> stalledInPart = Painted(5000, 200, 3000);
  const std::vector<std::vector<int>> sound = Recorded(steady, 1000, {30, 30, 30});
  // The recording begins with three pictures 6 s older than the rest.
  auto heldAtStart = Recorded(steady, 1000, {60, 30, 30});
  heldAtStart[0].erase(heldAtStart[0].begin() + 3, heldAtStart[0].begin() + 33);
  auto repeatedThenSkipping = sound;  // the next file shows the last picture again, then jumps a second ahead
  repeatedThenSkipping[1].insert(repeatedThenSkipping[1].begin(), sound[0].back());
  repeatedThenSkipping[1].erase(repeatedThenSkipping[1].begin() + 1, repeatedThenSkipping[1].begin() + 6);
  struct Case {
    const char* what;
    std::vector<std::vector<int>> parts;
    const std::vector<double>* drawn;
    bool sound;
  } cases[] = {
      {"three files in a row", sound, &steady, true},
      {"the painter stalls as a file begins", Recorded(stalledAtSeam, 1000, {30, 30, 30}), &stalledAtSeam, true},
      {"the painter stalls across a seam", Recorded(stalledAcrossSeam, 1000, {30, 30, 30}), &stalledAcrossSeam, true},
      {"the painter stalls inside a file", Recorded(stalledInPart, 1000, {30, 30, 30}), &stalledInPart, true},
      {"files longer than the counter's wrap", Recorded(steady, 1000, {150, 150, 150}), &steady, true},
      {"the recording's start holds its first pictures", heldAtStart, &steady, true},
      {"one picture lost at the first seam", WithoutFirst(sound, 1, 1), &steady, false},
      {"one picture lost at a seam after the start held its first pictures", WithoutFirst(heldAtStart, 1, 1), &steady,
       false},
      {"five pictures lost at the second seam", WithoutFirst(sound, 2, 5), &steady, false},
      {"the next file starts from the last picture and skips ahead", repeatedThenSkipping, &steady, false},
      {"the second file written twice", {sound[0], sound[1], sound[1], sound[2]}, &steady, false},
      {"the last two files swapped", {sound[0], sound[2], sound[1]}, &steady, false},
      {"a file of one picture shown again", {sound[0], std::vector<int>(30, sound[0].back()), sound[1]}, &steady, false},
  };
  for (const Case& c : cases) {
    const seam_judge::Report report = seam_judge::Judge(c.parts, *c.drawn, kWrap, ShownAt(*c.drawn, 1000));
    EXPECT_EQ(report.fault.empty(), c.sound) << c.what << ": " << report.fault;
  }
}

// Pictures held from more than half a wrap before the rest read as later ones when only the count modulo the
// wrap is known; the whole count (a second row that counts the wraps) places them, and a picture lost at a
// seam after them is still seen.
TEST(SeamJudge, PicturesHeldFromLongBeforeTheStartAreToldApartByTheWholeCount) {
  constexpr int kWholeWrap = kWrap * kWrap;
  const std::vector<double> steady = Painted(5000);
  // The recording starts 12 s (more than half the wrap of 20.48 s) after its three held pictures were taken.
  const double startMs = 1000 + 63 * kPictureMs;
  auto held = [&](int wrap) {
    auto parts = Recorded(steady, 1000, {90, 30, 30}, wrap);
    parts[0].erase(parts[0].begin() + 3, parts[0].begin() + 63);
    return parts;
  };
  EXPECT_EQ(seam_judge::Judge(held(kWholeWrap), steady, kWholeWrap, ShownAt(steady, startMs, kWholeWrap)).fault, "");
  EXPECT_NE(seam_judge::Judge(held(kWrap), steady, kWrap, ShownAt(steady, startMs)).fault, "")
      << "the row alone should not place them";
  EXPECT_NE(seam_judge::Judge(WithoutFirst(held(kWholeWrap), 1, 1), steady, kWholeWrap,
                              ShownAt(steady, startMs, kWholeWrap))
                .fault,
            "");
}

}  // namespace

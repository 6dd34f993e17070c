#include "broadcast/RateSteering.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
constexpr std::int64_t kAsked = 2500000;
constexpr double kFps = 30;

// An encoder that makes pictures of its told target times `overshoot` (its own rate control's error); the
// stream it gives over a minute while steered, against the asked rate.
double SteeredRatio(double overshoot) {
  CRateSteering steering(kAsked, kFps);
  double told = kAsked;
  double bits = 0;
  const int pictures = static_cast<int>(60 * kFps);
  for (int i = 0; i < pictures; ++i) {
    const auto bytes = static_cast<std::int64_t>(told * overshoot / kFps / 8);
    bits += static_cast<double>(bytes) * 8;
    if (auto target = steering.Account(bytes)) told = static_cast<double>(*target);
  }
  return bits / 60 / kAsked;
}

// Whatever the encoder's own error (within what a tenth to one and a half times the asked target can make
// up for), a minute of its pictures keeps the asked rate within a few percent.
TEST(RateSteering, AMinuteHoldsTheAskedRateWhateverTheEncodersError) {
  for (const double overshoot : {0.8, 1.0, 1.4, 2.0, 4.0}) EXPECT_NEAR(SteeredRatio(overshoot), 1.0, 0.05) << overshoot;
}

// An encoder on target is left alone: no new target is ever told.
TEST(RateSteering, AnEncoderOnTargetIsNeverTold) {
  CRateSteering steering(kAsked, kFps);
  for (int i = 0; i < 300; ++i) EXPECT_FALSE(steering.Account(kAsked / 30 / 8).has_value()) << i;
}

// Steering stops at a tenth of the asked rate, however far over the encoder stays.
TEST(RateSteering, TheTargetNeverFallsBelowATenth) {
  CRateSteering steering(kAsked, kFps);
  std::int64_t lowest = kAsked;
  for (int i = 0; i < 1800; ++i)
    if (auto target = steering.Account(kAsked)) lowest = std::min(lowest, *target);
  EXPECT_GE(lowest, kAsked / 10);
  EXPECT_LT(lowest, kAsked / 5);
}
}  // namespace

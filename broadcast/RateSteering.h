#pragma once
// Holds an encoder to its asked bit rate over time. OpenH264's own rate control, with no picture ever
// skipped (a live stream must keep its frame rate), lets a busy picture run well over the rate it was asked
// for: a 2.5 Mbit/s target gave about 3.4 Mbit/s of video. This steers the target the encoder is told,
// half a second at a time, by what the encoder actually produced, so the stream as a whole keeps the asked
// rate (services cap what they take).
#include <cstdint>
#include <optional>

class CRateSteering {
 public:
  // asked: bits per second; frameRate: pictures per second (both > 0).
  CRateSteering(std::int64_t asked, double frameRate);

  // The encoded size of one more picture. A new target for the encoder (bits per second) when it should
  // change, once per window.
  std::optional<std::int64_t> Account(std::int64_t bytes);

 private:
  std::int64_t m_nAsked;
  double m_dFrameRate;
  int m_nWindow;                // pictures per window
  double m_dScale = 1.0;        // the encoder's target over the asked rate
  std::int64_t m_nWindowBits = 0;
  int m_nWindowPictures = 0;
  std::int64_t m_nTotalBits = 0;
  std::int64_t m_nTotalPictures = 0;
};

#include "broadcast/RateSteering.h"

#include <algorithm>
#include <cmath>

namespace {
// How far one window may move the target, and the range the target may take against the asked rate: the
// encoder is never told more than half as much again, nor less than a tenth (a picture of noise needs it).
constexpr double kStepDown = 0.7, kStepUp = 1.3;
constexpr double kLowest = 0.1, kHighest = 1.5;
}  // namespace

CRateSteering::CRateSteering(std::int64_t asked, double frameRate)
    : m_nAsked(asked), m_dFrameRate(frameRate), m_nWindow(std::max(1, static_cast<int>(std::lround(frameRate / 2)))) {}

std::optional<std::int64_t> CRateSteering::Account(std::int64_t bytes) {
  m_nWindowBits += bytes * 8;
  m_nTotalBits += bytes * 8;
  ++m_nTotalPictures;
  if (++m_nWindowPictures < m_nWindow) return std::nullopt;
  const double windowRate = static_cast<double>(m_nWindowBits) * m_dFrameRate / m_nWindowPictures;
  const double totalRate = static_cast<double>(m_nTotalBits) * m_dFrameRate / static_cast<double>(m_nTotalPictures);
  m_nWindowBits = 0;
  m_nWindowPictures = 0;
  if (windowRate <= 0 || totalRate <= 0) return std::nullopt;
  const double asked = static_cast<double>(m_nAsked);
  // The last window's error steers; the error of the whole stream so far pulls it back to the asked total.
  const double step = std::sqrt(asked / windowRate) * std::sqrt(std::sqrt(asked / totalRate));
  const double scale = std::clamp(m_dScale * std::clamp(step, kStepDown, kStepUp), kLowest, kHighest);
  if (std::fabs(scale - m_dScale) < 0.01) return std::nullopt;
  m_dScale = scale;
  return static_cast<std::int64_t>(asked * m_dScale);
}

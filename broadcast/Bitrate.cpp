/*
 * Averages byte counts and video tag counts over separate batches of ten calls, and reports the
 * bitrate, a busy CPU or a connection too slow for the stream. A full byte batch also triggers the
 * CPU check. Low frame batches lead to the bandwidth check, which blames the CPU first if it is
 * loaded.
 */
#include "broadcast/Bitrate.h"

#include <numeric>

extern "C" {
#include <libavutil/log.h>
}

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/CpuLoading.h"
#include "broadcast/MessageRoute.h"

Bitrate g_Bitrate;

namespace {
constexpr std::size_t kSamples = 10;
}

// Starting from a countdown of 2, the first check at full load stays silent and the second in a
// row reports, as does each one after it until the load drops.
void Bitrate::CheckCpu() {
  const int load = ReadCpuLoading();
  if (load < 100) {
    m_nCpuCountdown = 2;
    return;
  }
  const int before = m_nCpuCountdown--;
  if (before <= 1) CallIndicator(g_BigCPULoadingIndicator, load);
}

int Bitrate::SetOutputBitrate(int bytes) {
  if (bytes >= 0) m_bytes.push_back(bytes);
  if (m_bytes.size() < kSamples) return 1;
  const long long sum = std::accumulate(m_bytes.begin(), m_bytes.end(), 0LL);
  // Ten counts of 32000 bytes average 256000 bits, shown as 250.
  const int average = static_cast<int>(sum * 8 / static_cast<long long>(kSamples));
  m_bytes.clear();
  if (m_nMaxBitrate < average) m_nMaxBitrate = average;
  if (m_nMaxBitrate2 < average) m_nMaxBitrate2 = average;
  CheckCpu();
  CallIndicator(g_SetOutputBitrateIndicator, average / 1024);
  return 0;
}

bool Bitrate::CheckOutputFPS(int videoTags) {
  m_frames.push_back(videoTags);
  if (m_frames.size() < kSamples) return false;
  const int average = std::accumulate(m_frames.begin(), m_frames.end(), 0) / static_cast<int>(kSamples);
  m_frames.clear();
  const int fps = g_BroadcastParameters.iFPS;
  if (average >= fps) return false;
  // At 30 fps an average of 6 gives 20 and restarts the countdown, while 5 gives 16 and counts
  // down; the third such batch from 3 runs the check.
  if (fps > 0 && average * 100 / fps > 19) {
    m_nFpsCountdown = 3;
    return false;
  }
  if (--m_nFpsCountdown > 0) return false;
  CheckBandwidth();
  return true;
}

void Bitrate::CheckBandwidth() {
  const int load = ReadCpuLoading();
  if (load > 90) {
    CallIndicator(g_BigCPULoadingIndicator, load);
    return;
  }
  // 1280x720 at 30 fps gives 4021; the 64-bit product keeps large frames from overflowing.
  const long long needed = static_cast<long long>(g_nWidth) * g_nHeight * g_BroadcastParameters.iFPS / 6875;
  AvLogMy(nullptr, AV_LOG_WARNING,
          "Broadcast warning. Your network bandwidth is not enough for Broadcast with %ix%i (must be %iKbps).\n",
          g_nWidth, g_nHeight, static_cast<int>(needed));
}

void Bitrate::Reset() {
  m_nMaxBitrate = 0;
  m_nMaxBitrate2 = 0;
  m_bytes.clear();
}

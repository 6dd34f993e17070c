#pragma once
// Output monitoring of a broadcast: the bitrate averaged over ten measuring periods, the saturated-CPU
// warning and the rule that ends a broadcast whose frame rate stays far below iFPS.
#include <memory>
#include <vector>

#include "broadcast/CpuUsage.h"

class Bitrate {
 public:
  Bitrate() : m_pCpuUsage(std::make_unique<CpuUsage>()) {}

  // Adds one period's bytes. 1 while fewer than ten samples are held; at ten: CPU check, the bitrate
  // indicator with the average in Kbit/s, and 0.
  int SetOutputBitrate(int bytes);
  // Adds one period's video tags; true when the broadcast must stop.
  bool CheckOutputFPS(int videoTags);
  // The CPU check: the load indicator fires from the second consecutive saturated reading on.
  void CheckCpu();
  // Clears the maxima and the byte samples (the sender's start).
  void Reset();

  int m_nMaxBitrate = 0;
  int m_nMaxBitrate2 = 0;

 private:
  void CheckBandwidth();

  std::unique_ptr<CpuUsage> m_pCpuUsage;
  int m_nCpuCountdown = 2;
  int m_nFpsCountdown = 3;
  std::vector<int> m_bytes;
  std::vector<int> m_frames;
};

extern Bitrate g_Bitrate;

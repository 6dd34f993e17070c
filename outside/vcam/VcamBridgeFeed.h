#pragma once
// What the camera bridge sends for one size: the latest frame the program put into the device's slot of
// that size, turned upright (the device keeps frames bottom row first, cameras send the top row first),
// or black while no program feeds the slot. A client that connects to an unfed slot raises the run
// request once, so that the launcher starts the program.
//
// Used on the bridge's own streaming thread only. It takes the slot's lock for one copy and never waits
// for a client, so the program's streaming thread never waits for the bridge longer than that copy.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/WinTypes.h"

class CVirtualCameraDevice;

class CVcamBridgeFeed {
 public:
  // How long a slot may go without a new frame before the bridge calls it unfed.
  static constexpr std::chrono::milliseconds kUnfedAfter{1000};

  explicit CVcamBridgeFeed(std::shared_ptr<CVirtualCameraDevice> device) : m_device(std::move(device)) {}

  // A client starts streaming the row: the mask bit is set and frames older than now count as none.
  void Start(int row, std::chrono::steady_clock::time_point now);
  // The client left (or changed size): the row's bit is cleared.
  void Stop();
  int Row() const { return m_row; }

  // Writes the frame to send now into dst (stride bytes per row, top row first, 24-bit B, G, R). False
  // when no row streams or dst is too small.
  bool Fill(BYTE* dst, std::size_t dstBytes, std::size_t stride, std::chrono::steady_clock::time_point now);
  bool Fed() const { return m_bFed; }

 private:
  std::shared_ptr<CVirtualCameraDevice> m_device;
  int m_row = -1;
  std::uint64_t m_lastCount = 0;
  bool m_bFed = false;
  bool m_bRunRequested = false;
  std::chrono::steady_clock::time_point m_started{};
  std::chrono::steady_clock::time_point m_lastFrameAt{};
  std::vector<BYTE> m_frame;  // the slot's latest frame, bottom row first
};

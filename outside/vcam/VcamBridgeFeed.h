#pragma once
// What the camera bridge sends for one size: the latest frame the program put into the device's slot of
// that size, turned upright (the device keeps frames bottom row first, cameras send the top row first) and
// converted to the format the client took, or black while no program feeds the slot. A client that
// connects to an unfed slot raises the run request once, so that the launcher starts the program.
//
// Used on the bridge's own streaming thread only. It takes the slot's lock for one copy and never waits
// for a client, so the program's streaming thread never waits for the bridge longer than that copy.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "outside/vcam/VcamFrameConverter.h"
#include "outside/vcam/VcamPictureFormat.h"
#include "outside/vcam/VcamSizeClaims.h"
#include "platform/base/WinTypes.h"

class CVirtualCameraDevice;

class CVcamBridgeFeed {
 public:
  // How long a slot may go without a new frame before the bridge calls it unfed.
  static constexpr std::chrono::milliseconds kUnfedAfter{1000};

  // claims: the sizes held by the process's other feeds, which a size's bit is shared with; null when this
  // feed is the process's only one.
  explicit CVcamBridgeFeed(std::shared_ptr<CVirtualCameraDevice> device,
                           std::shared_ptr<CVcamSizeClaims> claims = nullptr);

  // A client starts streaming pictures of that layout: the mask bit of its size is set and frames older
  // than now count as none. False (and nothing streams) for a size that is not a standard one.
  bool Start(const VcamPictureLayout& layout, std::chrono::steady_clock::time_point now);
  // The client left (or changed size): the row's bit is cleared unless another feed still holds the size.
  void Stop();
  int Row() const { return m_row; }
  const VcamPictureLayout& Layout() const { return m_layout; }

  // Writes the picture to send now into dst (the layout given to Start). False when nothing streams or
  // dst is too small.
  bool Fill(BYTE* dst, std::size_t dstBytes, std::chrono::steady_clock::time_point now);
  bool Fed() const { return m_bFed; }
  // A writer that runs whether or not anyone watches (a loopback device) must not start the program.
  void SetRaisesRunRequest(bool raises) { m_bRaisesRunRequest = raises; }

 private:
  std::shared_ptr<CVirtualCameraDevice> m_device;
  std::shared_ptr<CVcamSizeClaims> m_claims;
  int m_row = -1;
  VcamPictureLayout m_layout;
  std::uint64_t m_lastCount = 0;
  bool m_bFed = false;
  bool m_bRunRequested = false;
  bool m_bRaisesRunRequest = true;
  std::chrono::steady_clock::time_point m_started{};
  std::chrono::steady_clock::time_point m_lastFrameAt{};
  std::vector<BYTE> m_frame;  // the slot's latest frame, bottom row first
  CVcamFrameConverter m_converter;
};

#include "outside/vcam/VcamBridgeFeed.h"

#include <cstring>

#include "outside/vcam/VcamLayout.h"
#include "outside/vcam/VirtualCameraDevice.h"

CVcamBridgeFeed::CVcamBridgeFeed(std::shared_ptr<CVirtualCameraDevice> device, std::shared_ptr<CVcamSizeClaims> claims)
    : m_device(std::move(device)),
      m_claims(claims ? std::move(claims) : std::make_shared<CVcamSizeClaims>(m_device)) {}

bool CVcamBridgeFeed::Start(const VcamPictureLayout& layout, std::chrono::steady_clock::time_point now) {
  Stop();
  const int row = VcamRowOf(layout.width, layout.height);
  if (row < 0 || !VcamFormatFits(layout.format, layout.width, layout.height)) return false;
  m_row = row;
  m_layout = layout;
  m_started = now;
  m_bFed = false;
  m_bRunRequested = false;
  // A frame left in the slot by an earlier run is not a picture of now: wait for the next one.
  m_lastCount = m_device->GetFrameCount(row);
  m_claims->Claim(row);
  return true;
}

void CVcamBridgeFeed::Stop() {
  if (m_row >= 0) m_claims->Release(m_row);
  m_row = -1;
  m_bFed = false;
}

bool CVcamBridgeFeed::Fill(BYTE* dst, std::size_t dstBytes, std::chrono::steady_clock::time_point now) {
  if (m_row < 0 || dstBytes < m_layout.FrameBytes()) return false;
  if (m_device->GetFrameCount(m_row) != m_lastCount) {
    std::uint64_t count = 0;
    if (SUCCEEDED(m_device->CopyLatestFrame(m_row, &m_frame, &count))) {
      m_lastCount = count;
      m_lastFrameAt = now;
      m_bFed = true;
    }
  } else if (m_bFed && now - m_lastFrameAt > kUnfedAfter) {
    m_bFed = false;  // the program went away: black rather than a frozen picture
  }
  if (m_bRaisesRunRequest && !m_bFed && !m_bRunRequested && now - m_started >= kUnfedAfter) {
    // Once per client: raising it again after the user closed the program would start it against their will.
    m_device->SetRunRequest(1);
    m_bRunRequested = true;
  }
  if (!m_bFed || m_frame.size() != VcamFrameBytes(m_row) ||
      !m_converter.Convert(m_frame.data(), dst, dstBytes, m_layout)) {
    VcamFillBlack(m_layout, dst);
  }
  return true;
}

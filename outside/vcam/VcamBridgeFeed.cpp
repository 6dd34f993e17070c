#include "outside/vcam/VcamBridgeFeed.h"

#include <cstring>

#include "outside/vcam/VcamLayout.h"
#include "outside/vcam/VirtualCameraDevice.h"

void CVcamBridgeFeed::Start(int row, std::chrono::steady_clock::time_point now) {
  Stop();
  if (row < 0 || row >= kStandardFrameSizeCount) return;
  m_row = row;
  m_started = now;
  m_bFed = false;
  m_bRunRequested = false;
  // A frame left in the slot by an earlier run is not a picture of now: wait for the next one.
  m_lastCount = m_device->GetFrameCount(row);
  m_device->AddRequestedSizes(StandardFrameSizes[row].bit);
}

void CVcamBridgeFeed::Stop() {
  if (m_row >= 0) m_device->RemoveRequestedSizes(StandardFrameSizes[m_row].bit);
  m_row = -1;
  m_bFed = false;
}

bool CVcamBridgeFeed::Fill(BYTE* dst, std::size_t dstBytes, std::size_t stride,
                           std::chrono::steady_clock::time_point now) {
  if (m_row < 0) return false;
  const std::size_t width = static_cast<std::size_t>(StandardFrameSizes[m_row].width);
  const std::size_t height = static_cast<std::size_t>(StandardFrameSizes[m_row].height);
  if (stride < width * 3 || dstBytes < stride * height) return false;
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
  if (!m_bFed && !m_bRunRequested && now - m_started >= kUnfedAfter) {
    // Once per client: raising it again after the user closed the program would start it against their will.
    m_device->SetRunRequest(1);
    m_bRunRequested = true;
  }
  if (!m_bFed || m_frame.size() != width * height * 3) {
    std::memset(dst, 0, stride * height);
    return true;
  }
  for (std::size_t y = 0; y < height; ++y) {
    std::memcpy(dst + y * stride, m_frame.data() + (height - 1 - y) * width * 3, width * 3);
  }
  return true;
}

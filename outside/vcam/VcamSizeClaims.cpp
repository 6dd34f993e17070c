#include "outside/vcam/VcamSizeClaims.h"

#include "outside/vcam/VirtualCameraDevice.h"

void CVcamSizeClaims::Claim(int row) {
  if (row < 0 || row >= kStandardFrameSizeCount) return;
  std::lock_guard<std::mutex> lock(m_lock);
  // Set on every claim, not only the first: the bridge's start clears what a dead bridge left, and a bit
  // cleared by someone else meanwhile comes back with the next holder.
  ++m_holders[row];
  m_device->AddRequestedSizes(StandardFrameSizes[row].bit);
}

void CVcamSizeClaims::Release(int row) {
  if (row < 0 || row >= kStandardFrameSizeCount) return;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_holders[row] == 0) return;
  if (--m_holders[row] == 0) m_device->RemoveRequestedSizes(StandardFrameSizes[row].bit);
}

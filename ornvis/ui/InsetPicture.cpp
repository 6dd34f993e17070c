/*
 * Passes a picture between threads together with the size it was made for: SetTarget states the
 * wanted size, Store scales to it, and CopyFor compares sizes before it copies.
 */
#include "ornvis/ui/InsetPicture.h"

#include "ornvis/engine/PiPPreviewFrame.h"

namespace {
bool SameSize(SIZE a, SIZE b) { return a.cx == b.cx && a.cy == b.cy; }
}  // namespace

void CInsetPicture::SetTarget(SIZE client) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_target = client;
}

SIZE CInsetPicture::Target() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_target;
}

bool CInsetPicture::Store(const PiPPreviewFrame& frame) {
  const SIZE target = Target();
  if (target.cx <= 0 || target.cy <= 0) return false;
  std::vector<BYTE> scaled;
  if (!ScalePiPPreviewFrame(frame, target.cx, target.cy, &scaled)) return false;
  std::lock_guard<std::mutex> lock(m_lock);
  // The inset changed size while the frame was being scaled: the next frame will fit.
  if (!SameSize(target, m_target)) return false;
  // The old pixels go into scaled, which was declared before the lock and so is freed after the
  // unlock.
  m_rgb.swap(scaled);
  m_size = target;
  ++m_nStored;
  return true;
}

bool CInsetPicture::CopyFor(SIZE client, std::vector<BYTE>* rgb) const {
  std::lock_guard<std::mutex> lock(m_lock);
  // After a resize the old picture stays stored but is refused until a Store for the new size
  // succeeds.
  if (m_rgb.empty() || !SameSize(client, m_size)) return false;
  *rgb = m_rgb;
  return true;
}

int CInsetPicture::Stored() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nStored;
}

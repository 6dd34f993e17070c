#pragma once
// The inset preview's latest picture, shared between the preview graph's streaming thread (which scales
// each frame to the inset's client size and stores it) and the UI thread (which moves and resizes the inset
// and paints the picture). The streaming thread never waits for the UI thread here: it scales outside the
// lock and only swaps the result in, and a picture made for a size the inset no longer has is dropped.
#include <mutex>
#include <vector>

#include "ornvis/engine/PiPPreviewSink.h"

class CInsetPicture {
 public:
  // UI thread: the inset's client area has this size now (a size of 0 stops the drawing).
  void SetTarget(SIZE client);
  SIZE Target() const;
  // Streaming thread: the frame scaled to the current target; false when nothing was stored.
  bool Store(const PiPPreviewFrame& frame);
  // UI thread: the picture (top-down R, G, B) when it was made for exactly this client size.
  bool CopyFor(SIZE client, std::vector<BYTE>* rgb) const;
  // How many pictures were stored so far (tests wait for frames with it).
  int Stored() const;

 private:
  mutable std::mutex m_lock;  // everything below; held only to read or swap, never while scaling
  SIZE m_target{0, 0};
  SIZE m_size{0, 0};
  std::vector<BYTE> m_rgb;
  int m_nStored = 0;
};

#pragma once
// What the inset preview sources need of the picture-in-picture dialog: somewhere to hand each frame (on
// the preview graph's streaming thread) and, for a webcam preview opened without a name, the first webcam
// the dialog lists. The dialog implements it; tests fake it.
#include <cstddef>
#include <string>

#include "platform/base/WinTypes.h"

// One frame as a preview source delivers it; valid only during the call.
struct PiPPreviewFrame {
  const BYTE* data = nullptr;
  size_t length = 0;    // bytes delivered
  int width = 0;
  int height = 0;
  int stride = 0;       // bytes from one row to the next
  int bytesPerPixel = 3;  // 3 (B, G, R) or 4 (B, G, R, unused)
  bool bottomUp = true;   // the first row in memory is the picture's bottom row
};

class IPiPPreviewSink {
 public:
  // Streaming thread: must never wait for the UI thread, which may be stopping this very graph.
  virtual void DrawPiPFrame(const PiPPreviewFrame& frame) = 0;
  // UI thread: the first entry of the dialog's webcam list ("" when it is empty).
  virtual std::string FirstPiPWebcam() = 0;

 protected:
  ~IPiPPreviewSink() = default;
};

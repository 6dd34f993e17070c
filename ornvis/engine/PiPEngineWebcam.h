#pragma once
// CPiPEngineWebcam: the second webcam of picture in picture, in a graph of its own without preview: the
// webcam, the frame-tap filter whose callback is the mixer's 24-bit intake, and a null renderer. A webcam
// that no converter links to the frame-tap filter is taken in one of its YUV formats through the sample
// grabber at 32 bits in the full design; here such a webcam is refused with a log line, and the main
// source runs without the inset. Created, played, paused and deleted by the engine only (g_pPiPEngineWebcam).
#include <string>

#include "include/Insetmix.h"
#include "ornvis/engine/CaptureGraph.h"

class CPiPEngineWebcam : public CCaptureGraph {
 public:
  static constexpr int kWantedWidth = 640;
  static constexpr int kWantedHeight = 480;
  static constexpr int kFrameRate = 25;

  // Builds the graph feeding g_pInsetmix; Ready() tells whether it worked.
  CPiPEngineWebcam(ICaptureOwner* owner, const std::string& name);

  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
 private:
  bool BuildWebcamVideoGraph(const std::string& name);
  void SetWebCamResolution(int width, int height);
  // The size the webcam's current format has; what the frame-tap filter must expect.
  void TakeCurrentSize();
  bool ConfigFramecatch();

  IInsetmix* m_pInsetmix;  // g_pInsetmix when built; the engine keeps the reference
};

#pragma once
// CPiPEngineWebcam: the second webcam of picture in picture, in a graph of its own without preview: the
// webcam, the frame-tap filter whose callback is the mixer's 24-bit intake, and a null renderer. A webcam
// that no converter links to the frame-tap filter is taken in one of its YUV formats instead: the outside
// video decoder turns it into RGB32 for a sample grabber whose buffer callback is the mixer's 32-bit
// intake. Created, played, paused and deleted by the engine only (g_pPiPEngineWebcam).
#include <memory>
#include <string>

#include "include/Insetmix.h"
#include "ornvis/engine/CaptureGraph.h"
#include "ornvis/engine/GrabberCallbacks.h"

class CPiPEngineWebcam : public CCaptureGraph {
 public:
  static constexpr int kWantedWidth = 640;
  static constexpr int kWantedHeight = 480;
  static constexpr int kFrameRate = 25;

  // Builds the graph feeding g_pInsetmix; Ready() tells whether it worked.
  CPiPEngineWebcam(ICaptureOwner* owner, const std::string& name);
  ~CPiPEngineWebcam() override;

  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  // The YUV code the 32-bit path took; -1 while the frame-tap filter takes the webcam.
  int ChosenYUV() const { return m_nYUVCode; }

  // The code of the first capability matching width or height (either is enough) whose layout is in the
  // YUV table; -1 after saying why there is none.
  int GetTypeYUV(int width, int height);

 private:
  bool BuildWebcamVideoGraph(const std::string& name);
  void SetWebCamResolution(int width, int height);
  // The size the webcam's current format has; what the frame-tap filter must expect.
  void TakeCurrentSize();
  bool ConfigFramecatch();
  // The 32-bit path, after the frame-tap filter could not be connected.
  bool BuildWebcamVideoGraphPlus();
  bool SetYUVFormat(int width, int height, int fps);
  bool AddSampleGrabber(IBaseFilter** ppGrabber);
  // The outside decoder that turns the YUV layout into RGB32: the platform's graph builder finds no
  // decoder for the layouts its colour converter does not read.
  bool AddYUVDecoder(IBaseFilter** ppDecoder);

  IInsetmix* m_pInsetmix;  // g_pInsetmix when built; the engine keeps the reference
  int m_nYUVCode = -1;
  GUID m_guidYUV{};
  ISampleGrabber* m_pSampleGrabber = nullptr;
  // The 32-bit path's buffer callback into the mixer; outlives the graph's streaming (see the destructor).
  std::unique_ptr<CFramecatchCB> m_pFramecatchCB;
};

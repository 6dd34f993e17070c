#pragma once
// CDesktopCapture: the graph of the desktop source. The desktop source filter (loaded from its library)
// sends the whole primary screen at its own size, or a rectangle of it scaled into the smallest standard
// frame size that holds it, to the frame-tap filter, whose callback is the camera feed's 32-bit sink, then
// the colour converter and the windowless preview renderer in the owner's preview window. Created, run and
// deleted by the main window on the UI thread; area and size are fixed for the object's life.
#include "ornvis/engine/CaptureGraph.h"

struct IScreenline;

class CDesktopCapture : public CCaptureGraph {
 public:
  // area: screen pixels, {0, 0, -1, -1} for the whole screen; resize: the interpolation code the source
  // scales an area with. Builds the whole graph; Ready() tells whether it worked.
  CDesktopCapture(ICaptureOwner* owner, HWND hwnd, int fps, CPiPEngine* pPiPEngine, const RECT& area,
                  int resize);

  // One entry: the capture size.
  bool FillResolutionList() override;
  // The inset's second source, then IMediaControl::Run only: the desktop source is never stopped first.
  bool Play() override;

  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }

 private:
  bool BuildVideoClipGraph(int fps, const RECT& area, int resize);
  // The desktop source loaded from its library, paced at fps and added to the graph; its output pin.
  bool AddDesktopSource(int fps, IScreenline** ppControl, IPin** ppOut);
  // Capture size and area, and the grabber set to take 32-bit frames of that size into the camera feed.
  bool ConfigFramecatch(IScreenline* pControl, const RECT& area, int resize);
  bool ConnectGrabber(IPin* pSourceOut, IPin** ppGrabberOut);
};

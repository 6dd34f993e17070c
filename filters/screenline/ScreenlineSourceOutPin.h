#pragma once
// CScreenlineSourceOutPin: the desktop source's "~Capture" pin. It sends the primary screen at the size it
// had when the pin was made, or, once an area is set, that area of the screen scaled to the chosen size
// with black letterbox bars, as 32-bit B, G, R, X frames, bottom row first. Without a screen the frames
// are black. The setters run while the graph is stopped; the screen is read on the streaming thread
// through a grabber of its own.
#include <memory>
#include <vector>

#include "filters/common/Resizer.h"
#include "filters/common/RgbSourcePin.h"
#include "filters/screenline/ScreenGrabber.h"
#include "include/Screenline.h"

class CScreenlineSourceOutPin : public CRgbSourcePin, public IScreenline {
 public:
  CScreenlineSourceOutPin(HRESULT* phr, CSource* pFilter, ScreenGrabberFactory factory);

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CRgbSourcePin::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CRgbSourcePin::AddRef(); }
  ULONG Release() override { return CRgbSourcePin::Release(); }

  // IScreenline
  HRESULT SetFrameRate(int fps) override;
  HRESULT ResetStreamTime() override;
  HRESULT SetCaptureArea(const RECT* area, BOOL skip, int width, int height, int interpolation) override;

  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
  HRESULT FillBuffer(IMediaSample* pSample) override;

 protected:
  HRESULT CustomInterface(REFIID riid, void** ppv) override;

 private:
  CScreenlineSourceOutPin(HRESULT* phr, CSource* pFilter, ScreenGrabberFactory factory, SIZE screen);
  static SIZE ScreenSizeOf(const ScreenGrabberFactory& factory);

  ScreenGrabberFactory m_factory;
  std::unique_ptr<CScreenGrabber> m_grabber;  // the streaming thread's, while it runs
  bool m_wholeScreen = true;
  RECT m_area{};
  int m_interpolation = 1;
  std::vector<BYTE> m_areaBuffer;  // the area as captured, before scaling
  CResizer m_resizer{4};
};

#pragma once
// CScreenlineSource: the desktop source "Ornvis Desktop Filter", a source filter with one pin that sends
// the screen as video. IAMStreamConfig, IKsPropertySet, IQualityControl and IScreenline asked of the
// filter are the pin's. The base source filter deletes the pin with the filter.
#include "filters/screenline/ScreenlineSourceOutPin.h"
#include "platform/dshow/base/Source.h"

class CScreenlineSource : public CSource {
 public:
  // The class table's creator: the screen of the X display.
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
  // The same over another screen (tests).
  static CScreenlineSource* Create(LPUNKNOWN pUnk, HRESULT* phr, ScreenGrabberFactory factory);

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  CScreenlineSourceOutPin* OutputPin() const { return m_pPin; }

 private:
  CScreenlineSource(LPUNKNOWN pUnk, HRESULT* phr, ScreenGrabberFactory factory);

  CScreenlineSourceOutPin* m_pPin = nullptr;
};

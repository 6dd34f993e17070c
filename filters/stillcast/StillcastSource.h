#pragma once
// CStillcastSource: the still-image source "Ornvis Image Filter", a source filter with one pin that repeats
// a picture as video. IAMStreamConfig, IKsPropertySet, IQualityControl and IStillcast asked of the filter
// are the pin's. The base source filter deletes the pin with the filter.
#include "filters/stillcast/StillcastSourceOutPin.h"
#include "platform/dshow/base/Source.h"

class CStillcastSource : public CSource {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  CStillcastSourceOutPin* OutputPin() const { return m_pPin; }

 private:
  CStillcastSource(LPUNKNOWN pUnk, HRESULT* phr);

  CStillcastSourceOutPin* m_pPin = nullptr;
};

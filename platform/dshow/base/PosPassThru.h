#pragma once
// CPosPassThru: IMediaSeeking of a filter that has no position of its own (a transform), answered by the
// filter upstream: every call goes to the IMediaSeeking of the pin the given input pin is connected to.
// E_NOTIMPL when that pin is not connected or does not seek. Usually aggregated into an output pin, so a
// seek asked of a renderer travels pin by pin to the source.
#include "platform/com/CUnknown.h"
#include "platform/dshow/graph/GraphInterfaces.h"

class CPosPassThru : public CUnknown, public IMediaSeeking {
 public:
  // pPin: the input pin whose peer answers; not held (it belongs to the filter that owns this object).
  CPosPassThru(const char* pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

 protected:
  // The upstream pin's IMediaSeeking with one reference; E_NOTIMPL when there is none.
  HRESULT GetPeerSeeking(IMediaSeeking** ppMS);

 private:
  template <class Call>
  HRESULT Forward(Call call);

  IPin* m_pPin;
};

// A CPosPassThru aggregated into pAgg, handed out as its own (non-delegating) IUnknown with one reference.
// bRenderer is accepted for the platform's signature; renderers get no position of their own here.
HRESULT CreatePosPassThru(LPUNKNOWN pAgg, BOOL bRenderer, IPin* pPin, IUnknown** ppPassThru);

#pragma once
// CSourceSeeking: IMediaSeeking for a source pin or filter in media time (100 ns) only. It keeps start,
// stop, rate and duration under the lock given and tells the derived class through ChangeStart,
// ChangeStop and ChangeRate (called without that lock), which restart the stream as the source needs.
// GetCurrentPosition is the graph's business (E_NOTIMPL here).
#include <cstdint>

#include "platform/com/CUnknown.h"
#include "platform/dshow/core/CritSec.h"
#include "platform/dshow/graph/GraphInterfaces.h"

class CSourceSeeking : public IMediaSeeking, public CUnknown {
 public:
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Absolute, forwards, backwards, stop position and duration.
  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  // S_OK when every capability asked for is there, S_FALSE otherwise.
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
  // Start: absolute or relative; stop: absolute, relative or incremental (from the new start). Other
  // flag bits on the stop, or other start positionings, give E_INVALIDARG.
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

 protected:
  // pUnk: the object whose IUnknown this interface answers with (the pin or filter it belongs to).
  CSourceSeeking(const char* pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock);

  virtual HRESULT ChangeStart() = 0;
  virtual HRESULT ChangeStop() = 0;
  virtual HRESULT ChangeRate() = 0;

  REFERENCE_TIME m_rtDuration = INT64_MAX;
  REFERENCE_TIME m_rtStart = 0;
  REFERENCE_TIME m_rtStop = INT64_MAX;
  double m_dRateSeeking = 1.0;
  DWORD m_dwSeekingCaps = AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                          AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
  CCritSec* m_pLock;
};

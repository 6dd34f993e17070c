/*
 * Implements seeking on stored values: the getters read them, and the setters change them under
 * the lock and then call the derived class's hooks. Media time is the one format accepted, so the
 * format methods need no stored state and conversion is a plain copy. The hooks run after the new
 * values are in place and the lock is released, so an override reads the new values and can wait
 * for a streaming thread that needs the lock.
 */
#include "platform/dshow/base/SourceSeeking.h"

// The lock is borrowed and not deleted here, so it must outlive this object.
CSourceSeeking::CSourceSeeking(const char* pName, LPUNKNOWN pUnk, HRESULT* /*phr*/, CCritSec* pLock)
    : CUnknown(pName, pUnk), m_pLock(pLock) {}

HRESULT CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSourceSeeking::GetCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  *pCapabilities = m_dwSeekingCaps;
  return S_OK;
}

HRESULT CSourceSeeking::CheckCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  // Keeps the bits that are asked for but not offered: with 0011 offered and 0101 asked for, 0100
  // remains and the answer is S_FALSE. Asking for nothing gives S_OK.
  return (~m_dwSeekingCaps & *pCapabilities) != 0 ? S_FALSE : S_OK;
}

HRESULT CSourceSeeking::IsFormatSupported(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CSourceSeeking::QueryPreferredFormat(GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CSourceSeeking::GetTimeFormat(GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CSourceSeeking::IsUsingTimeFormat(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

// Setting the format already in use succeeds and changes nothing; refusing the others is what lets
// GetTimeFormat answer with a constant.
HRESULT CSourceSeeking::SetTimeFormat(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CSourceSeeking::GetDuration(LONGLONG* pDuration) {
  if (pDuration == nullptr) return E_POINTER;
  // The lock keeps the 64-bit value whole on builds that read it in two halves. Until a derived
  // class sets a duration, the answer is INT64_MAX.
  CAutoLock lock(m_pLock);
  *pDuration = m_rtDuration;
  return S_OK;
}

HRESULT CSourceSeeking::GetStopPosition(LONGLONG* pStop) {
  if (pStop == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pStop = m_rtStop;
  return S_OK;
}

HRESULT CSourceSeeking::GetCurrentPosition(LONGLONG* /*pCurrent*/) { return E_NOTIMPL; }

HRESULT CSourceSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                          const GUID* pSourceFormat) {
  if (pTarget == nullptr) return E_POINTER;
  // NULL formats mean the current one, which is media time as well.
  const bool targetIsMediaTime = pTargetFormat == nullptr || *pTargetFormat == TIME_FORMAT_MEDIA_TIME;
  const bool sourceIsMediaTime = pSourceFormat == nullptr || *pSourceFormat == TIME_FORMAT_MEDIA_TIME;
  if (!targetIsMediaTime || !sourceIsMediaTime) return E_INVALIDARG;
  *pTarget = Source;
  return S_OK;
}

// All arguments are checked before anything is stored, so a refused call leaves both positions as
// they were. Flags of 0 leave that position alone, and its pointer may then be null.
HRESULT CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  const DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD startBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  if (dwStopFlags != 0) {
    if (pStop == nullptr) return E_POINTER;
    // Modifier bits outside the mask, such as AM_SEEKING_NoFlush, are refused on the stop. On the
    // start they are masked off and ignored, but they still need a positioning mode beside them.
    if (stopBits != dwStopFlags) return E_INVALIDARG;
  }
  if (dwCurrentFlags != 0) {
    if (pCurrent == nullptr) return E_POINTER;
    if (startBits != AM_SEEKING_AbsolutePositioning && startBits != AM_SEEKING_RelativePositioning)
      return E_INVALIDARG;
  }
  {
    CAutoLock lock(m_pLock);
    if (startBits == AM_SEEKING_AbsolutePositioning) m_rtStart = *pCurrent;
    else if (startBits == AM_SEEKING_RelativePositioning) m_rtStart += *pCurrent;

    // The start must be updated first, because an incremental stop counts from it: from start 10,
    // an absolute start of 50 with an incremental stop of 20 gives stop 70. A relative stop counts
    // from the old stop instead.
    if (stopBits == AM_SEEKING_AbsolutePositioning) m_rtStop = *pStop;
    else if (stopBits == AM_SEEKING_IncrementalPositioning) m_rtStop = m_rtStart + *pStop;
    else if (stopBits == AM_SEEKING_RelativePositioning) m_rtStop += *pStop;
  }
  // Both changes are made; the first failure is the answer.
  HRESULT hr = S_OK;
  // The stop hook runs before the start hook, and by then both new values are stored. A failing
  // ChangeStop does not keep ChangeStart from running.
  if (stopBits != 0) hr = ChangeStop();
  if (startBits != 0) {
    const HRESULT hrStart = ChangeStart();
    if (SUCCEEDED(hr)) hr = hrStart;
  }
  return hr;
}

HRESULT CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  // One lock covers both reads, so the pair cannot mix values from before and after a
  // SetPositions. The current value is the last start set, not how far the stream has played.
  CAutoLock lock(m_pLock);
  if (pCurrent != nullptr) *pCurrent = m_rtStart;
  if (pStop != nullptr) *pStop = m_rtStop;
  return S_OK;
}

HRESULT CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (pEarliest != nullptr) *pEarliest = 0;
  if (pLatest != nullptr) {
    CAutoLock lock(m_pLock);
    *pLatest = m_rtDuration;
  }
  return S_OK;
}

HRESULT CSourceSeeking::SetRate(double dRate) {
  {
    // The inner block ends the lock before ChangeRate is called.
    CAutoLock lock(m_pLock);
    m_dRateSeeking = dRate;
  }
  return ChangeRate();
}

HRESULT CSourceSeeking::GetRate(double* pdRate) {
  if (pdRate == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pdRate = m_dRateSeeking;
  return S_OK;
}

HRESULT CSourceSeeking::GetPreroll(LONGLONG* pllPreroll) {
  if (pllPreroll == nullptr) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}

/*
 * Repeats one picture that stays in the caller's memory: SetImage keeps only the pointer, so the
 * pixels must remain valid for as long as frames are filled.
 */
#include "filters/stillcast/StillcastSourceOutPin.h"

#include <cstring>

#include "platform/dshow/core/DShowErrors.h"

CStillcastSourceOutPin::CStillcastSourceOutPin(HRESULT* phr, CSource* pFilter)
    : CRgbSourcePin("Stillcast output pin", phr, pFilter, 24, 640, 480) {}

HRESULT CStillcastSourceOutPin::CustomInterface(REFIID riid, void** ppv) {
  if (riid == IID_IStillcast) return GetInterface(static_cast<IStillcast*>(this), ppv);
  return E_NOINTERFACE;
}

HRESULT CStillcastSourceOutPin::SetImage(BYTE* picture, const SIZE* size, int fps) {
  if (size == nullptr) return E_POINTER;
  CAutoLock lock(StateLock());
  if (Streaming()) return VFW_E_NOT_STOPPED;
  // A picture of no size would leave a type nobody can use, and a negative one a negative frame length.
  if (!ApplyFrameSize(size->cx, size->cy)) return E_INVALIDARG;
  // Stored only after the size is accepted, so a rejected call keeps the old pointer.
  m_picture = picture;
  ApplyFrameRate(fps);
  return S_OK;
}

HRESULT CStillcastSourceOutPin::ResetStreamTime() {
  CRgbSourcePin::ResetStreamTime();
  return S_OK;
}

HRESULT CStillcastSourceOutPin::FillBuffer(IMediaSample* pSample) {
  LONG length = 0;
  BYTE* data = StartFrame(pSample, &length);
  const BYTE* picture = m_picture;
  // The picture must hold at least length bytes; without one the sample goes out as StartFrame
  // left it.
  if (data != nullptr && picture != nullptr) std::memcpy(data, picture, static_cast<size_t>(length));
  return S_OK;
}

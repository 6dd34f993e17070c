#pragma once
// CStillcastSourceOutPin: the still-image source's "~Capture" pin. It repeats the caller's 24-bit
// bottom-up picture in every frame (black until one is set), 640 x 480 at 5 frames per second until the
// caller sets its picture. The picture is read without a lock on the streaming thread: the caller sets
// and changes it only while the graph is stopped.
#include <atomic>

#include "filters/common/RgbSourcePin.h"
#include "include/Stillcast.h"

class CStillcastSourceOutPin : public CRgbSourcePin, public IStillcast {
 public:
  CStillcastSourceOutPin(HRESULT* phr, CSource* pFilter);

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CRgbSourcePin::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CRgbSourcePin::AddRef(); }
  ULONG Release() override { return CRgbSourcePin::Release(); }

  // IStillcast
  HRESULT SetImage(BYTE* picture, const SIZE* size, int fps) override;
  HRESULT ResetStreamTime() override;

  // Clears the sample, then copies the picture into it (no more than the frame or the sample holds).
  HRESULT FillBuffer(IMediaSample* pSample) override;

 protected:
  HRESULT CustomInterface(REFIID riid, void** ppv) override;

 private:
  std::atomic<const BYTE*> m_picture{nullptr};
};

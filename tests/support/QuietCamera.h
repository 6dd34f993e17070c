#pragma once
// A virtual camera device for tests and benchmarks that only want the frames: it is never counted or asked
// for other interfaces, runs on no one's request, and asks for the sizes it is given. A derived camera says
// what becomes of each frame.
#include <atomic>

#include "include/VirtualCameraRows.h"

class CQuietCamera : public TVirtualCameraRows<> {
 public:
  // mask: the StandardFrameSizes bits it asks for.
  explicit CQuietCamera(DWORD mask = 0) : m_mask(mask) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT SetRunRequest(LONG value) override;
  HRESULT GetRunRequest(LONG* value) override;
  HRESULT GetRequestedSizes(DWORD* mask) override;

  // Asks for other sizes from the next frame on.
  void RequestSizes(DWORD mask) { m_mask.store(mask); }

 private:
  std::atomic<DWORD> m_mask;
};

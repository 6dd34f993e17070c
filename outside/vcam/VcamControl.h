#pragma once
// The device's control object: IVirtualCameraControl over one process's mapping of the device. Each
// PutFrame<W>x<H> copies the frame into the slot of its size during the call, so the caller may reuse its
// buffer at once.
#include <atomic>
#include <memory>

#include "include/VirtualCameraControl.h"
#include "outside/vcam/VirtualCameraDevice.h"

class CVcamControl final : public IVirtualCameraControl {
 public:
  // Maps the device and hands out the object queried for riid. VCAM_E_ABSENT when there is no device.
  static HRESULT CreateInstance(REFIID riid, void** ppv);

  explicit CVcamControl(std::shared_ptr<CVirtualCameraDevice> device) : m_device(std::move(device)) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  // No standard size reaches it: a frame of any other size has nowhere to go.
  HRESULT PutFrame(const BYTE*) override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT SetRunRequest(LONG value) override { return m_device->SetRunRequest(value); }
  HRESULT GetRunRequest(LONG* value) override { return m_device->GetRunRequest(value); }
  HRESULT PutFrame320x180(const BYTE* p) override { return Put(320, 180, p); }
  HRESULT PutFrame320x240(const BYTE* p) override { return Put(320, 240, p); }
  HRESULT PutFrame400x225(const BYTE* p) override { return Put(400, 225, p); }
  HRESULT PutFrame400x300(const BYTE* p) override { return Put(400, 300, p); }
  HRESULT PutFrame512x384(const BYTE* p) override { return Put(512, 384, p); }
  HRESULT PutFrame640x360(const BYTE* p) override { return Put(640, 360, p); }
  HRESULT PutFrame640x480(const BYTE* p) override { return Put(640, 480, p); }
  HRESULT PutFrame800x600(const BYTE* p) override { return Put(800, 600, p); }
  HRESULT PutFrame960x540(const BYTE* p) override { return Put(960, 540, p); }
  HRESULT PutFrame1024x768(const BYTE* p) override { return Put(1024, 768, p); }
  HRESULT PutFrame1280x720(const BYTE* p) override { return Put(1280, 720, p); }
  HRESULT PutFrame1280x960(const BYTE* p) override { return Put(1280, 960, p); }
  HRESULT PutFrame1400x1050(const BYTE* p) override { return Put(1400, 1050, p); }
  HRESULT PutFrame1600x900(const BYTE* p) override { return Put(1600, 900, p); }
  HRESULT PutFrame1600x1200(const BYTE* p) override { return Put(1600, 1200, p); }
  HRESULT PutFrame1920x1080(const BYTE* p) override { return Put(1920, 1080, p); }
  HRESULT PutFrame1920x1440(const BYTE* p) override { return Put(1920, 1440, p); }
  HRESULT PutFrame2048x1536(const BYTE* p) override { return Put(2048, 1536, p); }
  HRESULT GetRequestedSizes(DWORD* pMask) override { return m_device->GetRequestedSizes(pMask); }

 private:
  // Non-virtual and private: deleted only by the last Release.
  ~CVcamControl() = default;

  HRESULT Put(int width, int height, const BYTE* pFrame) {
    return m_device->PutFrame(VcamRowOf(width, height), pFrame);
  }

  std::atomic<ULONG> m_cRef{0};
  std::shared_ptr<CVirtualCameraDevice> m_device;
};

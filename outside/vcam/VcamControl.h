#pragma once
// The device's control object: IVirtualCameraControl over one process's mapping of the device. Each
// PutFrame<W>x<H> copies the frame into the slot of its size during the call, so the caller may reuse its
// buffer at once. It also lends the slots themselves (IVirtualCameraSlots), so that a caller can make
// its frame right where the device's clients read it, without that copy.
#include <atomic>
#include <memory>

#include "include/VirtualCameraRows.h"
#include "include/VirtualCameraSlots.h"
#include "outside/vcam/VirtualCameraDevice.h"

class CVcamControl final : public TVirtualCameraRows<>, public IVirtualCameraSlots {
 public:
  // Maps the device and hands out the object queried for riid. VCAM_E_ABSENT when there is no device.
  static HRESULT CreateInstance(REFIID riid, void** ppv);

  explicit CVcamControl(std::shared_ptr<CVirtualCameraDevice> device) : m_device(std::move(device)) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT SetRunRequest(LONG value) override { return m_device->SetRunRequest(value); }
  HRESULT GetRunRequest(LONG* value) override { return m_device->GetRunRequest(value); }
  HRESULT GetRequestedSizes(DWORD* pMask) override { return m_device->GetRequestedSizes(pMask); }

  HRESULT BeginFrame(int row, BYTE** ppPixels) override { return m_device->BeginFrame(row, ppPixels); }
  HRESULT EndFrame(int row, BOOL bWritten) override { return m_device->EndFrame(row, bWritten != FALSE); }

 private:
  // Non-virtual and private: deleted only by the last Release.
  ~CVcamControl() = default;

  HRESULT PutFrameOfRow(int row, const BYTE* pFrame) override { return m_device->PutFrame(row, pFrame); }

  std::atomic<ULONG> m_cRef{0};
  std::shared_ptr<CVirtualCameraDevice> m_device;
};

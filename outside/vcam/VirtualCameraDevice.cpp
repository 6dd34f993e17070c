#include "outside/vcam/VirtualCameraDevice.h"

#include <cstring>

#include "outside/vcam/VcamLock.h"
#include "outside/vcam/VcamShmName.h"

namespace {
// Long enough for a reader copying the largest frame on a loaded machine; short enough that a process
// stopped while holding a slot costs the streaming thread one dropped frame, not a hang.
constexpr unsigned kLockTimeoutMs = 200;
constexpr HRESULT kLockTimeout = HRESULT_FROM_WIN32(1460);  // ERROR_TIMEOUT

bool IsRow(int row) { return row >= 0 && row < kStandardFrameSizeCount; }
}  // namespace

std::shared_ptr<CVirtualCameraDevice> CVirtualCameraDevice::Open(HRESULT* phr) {
  HRESULT hr = S_OK;
  auto mapping = CVcamMapping::Open(VcamShmName(), &hr);
  if (phr) *phr = hr;
  if (!mapping) return nullptr;
  return std::shared_ptr<CVirtualCameraDevice>(new CVirtualCameraDevice(std::move(mapping)));
}

bool CVirtualCameraDevice::IsRemoved() const { return m_mapping->Header()->removed.load() != 0; }

HRESULT CVirtualCameraDevice::GetRequestedSizes(DWORD* pMask) const {
  if (!pMask) return E_POINTER;
  if (IsRemoved()) return VCAM_E_REMOVED;
  *pMask = m_mapping->Header()->requestedMask.load();
  return S_OK;
}

HRESULT CVirtualCameraDevice::SetRequestedSizes(DWORD mask) {
  if (IsRemoved()) return VCAM_E_REMOVED;
  m_mapping->Header()->requestedMask.store(mask);
  return S_OK;
}

HRESULT CVirtualCameraDevice::AddRequestedSizes(DWORD bits) {
  if (IsRemoved()) return VCAM_E_REMOVED;
  m_mapping->Header()->requestedMask.fetch_or(bits);
  return S_OK;
}

HRESULT CVirtualCameraDevice::RemoveRequestedSizes(DWORD bits) {
  if (IsRemoved()) return VCAM_E_REMOVED;
  m_mapping->Header()->requestedMask.fetch_and(~bits);
  return S_OK;
}

HRESULT CVirtualCameraDevice::GetRunRequest(LONG* pValue) const {
  if (!pValue) return E_POINTER;
  if (IsRemoved()) return VCAM_E_REMOVED;
  *pValue = m_mapping->Header()->runRequest.load();
  return S_OK;
}

HRESULT CVirtualCameraDevice::SetRunRequest(LONG value) {
  if (IsRemoved()) return VCAM_E_REMOVED;
  m_mapping->Header()->runRequest.store(value);
  return S_OK;
}

HRESULT CVirtualCameraDevice::GetFriendlyName(std::string* pName) const {
  if (!pName) return E_POINTER;
  if (IsRemoved()) return VCAM_E_REMOVED;
  VcamHeader* header = m_mapping->Header();
  CVcamLockGuard lock(&header->nameLock, kLockTimeoutMs);
  if (!lock.Locked()) return kLockTimeout;
  // Bounded: the object is writable by any process of the user, so a terminating NUL is not assumed.
  pName->assign(header->name, strnlen(header->name, kVcamNameCapacity - 1));
  return S_OK;
}

HRESULT CVirtualCameraDevice::SetFriendlyName(std::string_view name) {
  if (name.empty() || name.size() >= kVcamNameCapacity || name.find('\0') != std::string_view::npos) {
    return E_INVALIDARG;
  }
  if (IsRemoved()) return VCAM_E_REMOVED;
  VcamHeader* header = m_mapping->Header();
  CVcamLockGuard lock(&header->nameLock, kLockTimeoutMs);
  if (!lock.Locked()) return kLockTimeout;
  std::memset(header->name, 0, kVcamNameCapacity);
  std::memcpy(header->name, name.data(), name.size());
  return S_OK;
}

HRESULT CVirtualCameraDevice::PutFrame(int row, const BYTE* pFrame) {
  if (!IsRow(row)) return E_INVALIDARG;
  if (!pFrame) return E_POINTER;
  if (IsRemoved()) return VCAM_E_REMOVED;
  if (!m_mapping->ReserveSlot(row)) return E_OUTOFMEMORY;
  VcamSlotHeader* slot = m_mapping->Slot(row);
  CVcamLockGuard lock(&slot->lock, kLockTimeoutMs);
  if (!lock.Locked()) return kLockTimeout;
  std::memcpy(m_mapping->SlotPixels(row), pFrame, VcamFrameBytes(row));
  slot->frameCount.fetch_add(1);
  return S_OK;
}

HRESULT CVirtualCameraDevice::CopyLatestFrame(int row, std::vector<BYTE>* pPixels, std::uint64_t* pCount) const {
  if (!IsRow(row)) return E_INVALIDARG;
  if (!pPixels || !pCount) return E_POINTER;
  if (IsRemoved()) return VCAM_E_REMOVED;
  VcamSlotHeader* slot = m_mapping->Slot(row);
  CVcamLockGuard lock(&slot->lock, kLockTimeoutMs);
  if (!lock.Locked()) return kLockTimeout;
  const BYTE* pixels = m_mapping->SlotPixels(row);
  pPixels->assign(pixels, pixels + VcamFrameBytes(row));
  *pCount = slot->frameCount.load();
  return S_OK;
}

std::uint64_t CVirtualCameraDevice::GetFrameCount(int row) const {
  return IsRow(row) ? m_mapping->Slot(row)->frameCount.load() : 0;
}

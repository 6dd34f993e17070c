#include "outside/vcam/VirtualCameraDevice.h"

#include <cstring>

#include "outside/vcam/VcamLock.h"
#include "outside/vcam/VcamShmName.h"
#include "platform/ipc/RobustMutex.h"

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
  if (!pFrame) return E_POINTER;
  BYTE* pixels = nullptr;
  const HRESULT hr = BeginFrame(row, &pixels);
  if (FAILED(hr)) return hr;
  std::memcpy(pixels, pFrame, VcamFrameBytes(row));
  return EndFrame(row, true);
}

HRESULT CVirtualCameraDevice::BeginFrame(int row, BYTE** ppPixels) {
  if (!ppPixels) return E_POINTER;
  *ppPixels = nullptr;
  if (!IsRow(row)) return E_INVALIDARG;
  if (IsRemoved()) return VCAM_E_REMOVED;
  if (!m_mapping->ReserveSlot(row)) return E_OUTOFMEMORY;
  // A lock whose previous owner died is taken over: a half-written frame is something a camera can live with.
  const DWORD result = WaitRobustMutex(&m_mapping->Slot(row)->lock, kLockTimeoutMs);
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) return kLockTimeout;
  m_writers[row].store(std::this_thread::get_id());
  *ppPixels = m_mapping->SlotPixels(row);
  return S_OK;
}

HRESULT CVirtualCameraDevice::EndFrame(int row, bool bWritten) {
  if (!IsRow(row)) return E_INVALIDARG;
  std::thread::id writer = std::this_thread::get_id();
  // Only the thread that began the frame ends it; a second EndFrame finds the slot released already.
  if (!m_writers[row].compare_exchange_strong(writer, std::thread::id())) return E_UNEXPECTED;
  VcamSlotHeader* slot = m_mapping->Slot(row);
  // Counted before the lock goes, so a reader that sees the new count under the lock also sees its pixels.
  if (bWritten) slot->frameCount.fetch_add(1);
  pthread_mutex_unlock(&slot->lock);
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

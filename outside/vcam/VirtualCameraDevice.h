#pragma once
// One process's handle on the device's shared state: the requested-size mask, the run request, the
// friendly name and the latest frame of each standard size. Every process that maps the device sees the
// same values; frames are written in (copied, or made in place) and copied out under the slot's lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "outside/vcam/VcamMapping.h"
#include "platform/base/WinTypes.h"

// The result of every operation on a device that has been destroyed while this process still mapped it.
inline constexpr HRESULT VCAM_E_REMOVED = HRESULT_FROM_WIN32(55);  // ERROR_DEV_NOT_EXIST

class CVirtualCameraDevice {
 public:
  // Maps the device of this process's shm name. Null when it is absent (VCAM_E_ABSENT, after one
  // shm_open) or not a valid device.
  static std::shared_ptr<CVirtualCameraDevice> Open(HRESULT* phr = nullptr);

  bool IsRemoved() const;

  HRESULT GetRequestedSizes(DWORD* pMask) const;
  HRESULT SetRequestedSizes(DWORD mask);
  // Sets or clears some bits and leaves the others alone, so that several camera clients (and the bridge's
  // streams) can each hold their own sizes without a lock.
  HRESULT AddRequestedSizes(DWORD bits);
  HRESULT RemoveRequestedSizes(DWORD bits);
  HRESULT GetRunRequest(LONG* pValue) const;
  HRESULT SetRunRequest(LONG value);
  HRESULT GetFriendlyName(std::string* pName) const;
  // E_INVALIDARG for an empty name or one of kVcamNameCapacity bytes or more.
  HRESULT SetFriendlyName(std::string_view name);

  // Copies one frame of the row's size (24-bit, bottom row first) into the row's slot and counts it.
  HRESULT PutFrame(int row, const BYTE* pFrame);
  // A frame written in place, with no copy of the writer's: BeginFrame takes the row's slot (its lock, in
  // every process) and gives its pixels; EndFrame, on the same thread, counts the frame when bWritten and
  // releases the slot. Readers wait meanwhile, so nothing else may be waited for in between. EndFrame of a
  // slot this thread did not take through this object is refused (E_UNEXPECTED) and changes nothing.
  HRESULT BeginFrame(int row, BYTE** ppPixels);
  HRESULT EndFrame(int row, bool bWritten);
  // The latest frame of the row and the frame count it belongs to (0: none has arrived yet).
  HRESULT CopyLatestFrame(int row, std::vector<BYTE>* pPixels, std::uint64_t* pCount) const;
  std::uint64_t GetFrameCount(int row) const;

 private:
  explicit CVirtualCameraDevice(std::unique_ptr<CVcamMapping> mapping) : m_mapping(std::move(mapping)) {}

  std::unique_ptr<CVcamMapping> m_mapping;
  // The thread of this process that holds each slot between BeginFrame and EndFrame (none: a default id).
  // The slot locks themselves live in the shared memory; this only keeps EndFrame from releasing a lock
  // or counting a frame for a writer that never began one.
  std::array<std::atomic<std::thread::id>, kStandardFrameSizeCount> m_writers{};
};

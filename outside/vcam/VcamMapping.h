#pragma once
// A view of the device's shm object, checked before use: any process of the user can create an object of
// that name, and an object of an older layout may outlive an upgrade.
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "outside/vcam/VcamLayout.h"
#include "platform/base/WinTypes.h"

// The result for "the device does not exist".
inline constexpr HRESULT VCAM_E_ABSENT = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
// The result for "the object of that name is not a device of this layout".
inline constexpr HRESULT VCAM_E_BADLAYOUT = HRESULT_FROM_WIN32(13);  // ERROR_INVALID_DATA

class CVcamMapping {
 public:
  ~CVcamMapping();
  CVcamMapping(const CVcamMapping&) = delete;
  CVcamMapping& operator=(const CVcamMapping&) = delete;

  // Maps the object of that file (VcamShmName). Absent: null and VCAM_E_ABSENT, after exactly one open, so
  // that looking for a device that is not there stays cheap. Not a valid device: null and VCAM_E_BADLAYOUT.
  // Another user's object, or one of another mode: null and access denied.
  static std::unique_ptr<CVcamMapping> Open(const std::string& shmName, HRESULT* phr);

  VcamHeader* Header() const { return static_cast<VcamHeader*>(m_pBase); }
  VcamSlotHeader* Slot(int row) const;
  BYTE* SlotPixels(int row) const;

  // Makes sure the memory behind the row's pixels exists before anything is written there. The object is
  // sparse, and a write into a page that a full memory file system cannot supply kills the writer with SIGBUS; this
  // turns that into a false here. Cheap after the first success.
  bool ReserveSlot(int row);

 private:
  CVcamMapping(int fd, void* base, std::size_t size) : m_fd(fd), m_pBase(base), m_size(size) {}

  int m_fd;
  void* m_pBase;
  std::size_t m_size;
  std::array<std::atomic<bool>, kStandardFrameSizeCount> m_reserved{};
};

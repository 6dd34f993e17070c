#pragma once
// A named shared section: a memory-backed object that any process of the user can open by name (ShmName.h).
// Its size never changes under a reader: a section that must change size is replaced (the old name is
// unlinked and a new object created), and views of the old object keep it alive until they are unmapped.
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/base/WinTypes.h"

class CSharedSection {
 public:
  ~CSharedSection();
  CSharedSection(const CSharedSection&) = delete;
  CSharedSection& operator=(const CSharedSection&) = delete;

  // Unlinks whatever carries the name (a stale object, or one a reader still maps) and creates a new,
  // zero-filled object of size bytes, read-write, private to the user. Null on failure.
  static std::unique_ptr<CSharedSection> CreateNew(std::string_view name, std::size_t size);
  // Opens an existing object; null when none carries the name. Writable views need writable.
  static std::unique_ptr<CSharedSection> OpenExisting(std::string_view name, bool writable = false);

  // Maps length bytes from offset (a multiple of the page size) of the object; null on failure. The view
  // stays valid after this object is destroyed. Reading past RealSize() through a view raises SIGBUS,
  // so readers map no more than RealSize().
  BYTE* Map(std::size_t offset, std::size_t length, bool writable) const;
  // Unmaps a view returned by Map, with the length it was mapped with.
  static void Unmap(BYTE* view, std::size_t length);

  // The object's size as it stands now (it may be smaller than what its header claims); 0 on failure.
  std::size_t RealSize() const;

 private:
  explicit CSharedSection(int fd) : m_fd(fd) {}
  int m_fd;
};

#pragma once
// Small helpers for building media-type lists whose types own their format blocks (task memory).
#include <cstddef>
#include <vector>

#include "platform/dshow/core/AmMediaType.h"

// A type with a copy of the block (none when size is 0 or memory runs out: the type is then left without one).
AM_MEDIA_TYPE MakeMediaType(const GUID& major, const GUID& subtype, const GUID& format, const void* block,
                            std::size_t size);
// Replaces the type's block by a copy of these bytes.
void SetFormatBlock(AM_MEDIA_TYPE& mt, const void* block, std::size_t size);
// A deep copy.
AM_MEDIA_TYPE DuplicateMediaType(const AM_MEDIA_TYPE& mt);
// Frees every type's block and empties the list.
void ClearMediaTypes(std::vector<AM_MEDIA_TYPE>& types);

// A format block under construction: a header record followed by extra bytes.
class CFormatBlock {
 public:
  explicit CFormatBlock(std::size_t size) : m_bytes(size, 0) {}
  template <class T>
  T* As() {
    return reinterpret_cast<T*>(m_bytes.data());
  }
  BYTE* At(std::size_t offset) { return m_bytes.data() + offset; }
  std::size_t Size() const { return m_bytes.size(); }
  void Resize(std::size_t size) { m_bytes.resize(size, 0); }
  const BYTE* Data() const { return m_bytes.data(); }

 private:
  std::vector<BYTE> m_bytes;
};

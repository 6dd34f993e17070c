/*
 * Builds, copies and frees media types whose format block is task memory. SetFormatBlock does the
 * allocating for MakeMediaType, which passes it a zeroed type so that there is no old block to
 * free.
 */
#include "splitter/MediaTypeUtil.h"

#include <cstring>

#include "platform/com/TaskMemory.h"

AM_MEDIA_TYPE MakeMediaType(const GUID& major, const GUID& subtype, const GUID& format, const void* block,
                            std::size_t size) {
  AM_MEDIA_TYPE mt{};
  mt.majortype = major;
  mt.subtype = subtype;
  mt.formattype = format;
  SetFormatBlock(mt, block, size);
  return mt;
}

void SetFormatBlock(AM_MEDIA_TYPE& mt, const void* block, std::size_t size) {
  // The old block is freed before the copy, so `block` must not point into it.
  CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  if (size == 0 || block == nullptr) return;
  mt.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
  if (mt.pbFormat == nullptr) return;
  std::memcpy(mt.pbFormat, block, size);
  mt.cbFormat = static_cast<ULONG>(size);
}

AM_MEDIA_TYPE DuplicateMediaType(const AM_MEDIA_TYPE& mt) {
  AM_MEDIA_TYPE copy{};
  CopyMediaType(&copy, &mt);
  return copy;
}

void ClearMediaTypes(std::vector<AM_MEDIA_TYPE>& types) {
  for (AM_MEDIA_TYPE& mt : types) FreeMediaType(mt);
  types.clear();
}

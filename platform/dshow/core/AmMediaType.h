#pragma once
// AM_MEDIA_TYPE: the description of a stream that pins agree on. Its format block (pbFormat, cbFormat bytes)
// lives in task memory, so whichever module ends up holding a media type can free it.
//
// The platform's 32-bit record is 72 bytes; here pUnk and pbFormat are pointer-sized, which moves pUnk to
// byte 64 (after 4 bytes of padding), cbFormat to 72 and pbFormat to 80, for a size of 88 (the platform's own
// 64-bit layout). The GUIDs and flags before them keep their offsets.
#include <cstddef>

#include "platform/com/Unknown.h"

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;  // unused by the system; released with the type
  ULONG cbFormat;
  BYTE* pbFormat;
};
static_assert(sizeof(AM_MEDIA_TYPE) == 88);
static_assert(offsetof(AM_MEDIA_TYPE, subtype) == 16 && offsetof(AM_MEDIA_TYPE, lSampleSize) == 40);
static_assert(offsetof(AM_MEDIA_TYPE, formattype) == 44 && offsetof(AM_MEDIA_TYPE, pUnk) == 64);
static_assert(offsetof(AM_MEDIA_TYPE, cbFormat) == 72 && offsetof(AM_MEDIA_TYPE, pbFormat) == 80);

// Frees the format block and releases pUnk; leaves cbFormat 0 and both pointers NULL. The record itself
// stays (it is often on the stack).
void FreeMediaType(AM_MEDIA_TYPE& mt);
// FreeMediaType, then frees the record from task memory (the counterpart of CreateMediaType and of the
// types enumerators hand out). NULL is allowed.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Deep copy into *pmtTarget (whose previous content is overwritten, not freed): a new format block, and a
// reference on pUnk. E_OUTOFMEMORY leaves the target without a format block. A source that claims a format
// size with no block is copied without one.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// A deep copy in a record of its own from task memory; NULL when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);

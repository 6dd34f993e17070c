/*
 * Manages the two resources a media type owns, its format block and its pUnk reference: copying
 * duplicates the block and adds a reference, and freeing gives both back. The create and delete
 * pair wraps these in a record from task memory.
 */
#include "platform/dshow/core/AmMediaType.h"

#include <cstring>

#include "platform/com/TaskMemory.h"

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  // Freed whenever a block is there, even when cbFormat says 0, so a half-filled type does not leak.
  CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  SafeRelease(mt.pUnk);
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
  if (pmtTarget == nullptr || pmtSource == nullptr) return E_POINTER;
  if (pmtTarget == pmtSource) return S_OK;
  *pmtTarget = *pmtSource;
  // The struct assignment also copied the source's block pointer; clearing it before allocating
  // means a failed copy never leaves two types owning one block.
  pmtTarget->cbFormat = 0;
  pmtTarget->pbFormat = nullptr;
  if (pmtTarget->pUnk != nullptr) pmtTarget->pUnk->AddRef();
  if (pmtSource->cbFormat == 0 || pmtSource->pbFormat == nullptr) return S_OK;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
  if (block == nullptr) return E_OUTOFMEMORY;
  std::memcpy(block, pmtSource->pbFormat, pmtSource->cbFormat);
  pmtTarget->pbFormat = block;
  pmtTarget->cbFormat = pmtSource->cbFormat;
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
  if (pSrc == nullptr) return nullptr;
  auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (pmt == nullptr) return nullptr;
  if (FAILED(CopyMediaType(pmt, pSrc))) {
    // CopyMediaType filled the record before it failed, so this also returns the pUnk reference.
    DeleteMediaType(pmt);
    return nullptr;
  }
  return pmt;
}

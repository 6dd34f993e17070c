/*
 * Keeps a media type record that owns its format block in task memory. Copying constructors and
 * assignments go through CopyMediaType, so each object can free its own block in the destructor.
 * The format setters allocate the new block before they free the old one, and they change pbFormat
 * and cbFormat together. Comparison is either exact or against a partial type whose GUID_NULL
 * fields act as wildcards.
 */
#include "platform/dshow/core/MediaType.h"

#include <algorithm>
#include <cstring>

#include "platform/com/TaskMemory.h"

namespace {

// A non-zero length with no block behind it equals only another such record of the same length,
// which keeps memcmp away from NULL.
bool SameFormat(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  if (a.cbFormat != b.cbFormat) return false;
  if (a.cbFormat == 0) return true;
  if (a.pbFormat == nullptr || b.pbFormat == nullptr) return a.pbFormat == b.pbFormat;
  return std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

}  // namespace

// The base is zeroed first because InitMediaType frees the current format, and that must not be an
// indeterminate pointer.
CMediaType::CMediaType() : AM_MEDIA_TYPE{} { InitMediaType(); }

CMediaType::CMediaType(const GUID* type) : CMediaType() {
  if (type != nullptr) majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr) : AM_MEDIA_TYPE{} {
  const HRESULT hr = CopyMediaType(this, &rt);
  if (phr != nullptr) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr)
    : CMediaType(static_cast<const AM_MEDIA_TYPE&>(rt), phr) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& rt) {
  Set(rt);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt) {
  Set(rt);
  return *this;
}

bool CMediaType::operator==(const CMediaType& rt) const {
  return majortype == rt.majortype && subtype == rt.subtype && formattype == rt.formattype &&
         SameFormat(*this, rt);
}

HRESULT CMediaType::Set(const CMediaType& rt) { return Set(static_cast<const AM_MEDIA_TYPE&>(rt)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
  if (&rt == static_cast<const AM_MEDIA_TYPE*>(this)) return S_OK;
  // Copy before freeing: rt may share pUnk with this type.
  AM_MEDIA_TYPE copy{};
  const HRESULT hr = CopyMediaType(&copy, &rt);
  // The new block already exists here, so freeing the old one cannot disturb it. The struct
  // assignment that follows hands the block to this object; copy is a plain record and frees
  // nothing.
  FreeMediaType(*this);
  *static_cast<AM_MEDIA_TYPE*>(this) = copy;
  return hr;
}

void CMediaType::SetSampleSize(ULONG sz) {
  if (sz == 0) {
    // lSampleSize keeps its old value; GetSampleSize reports 0 because the flag is off.
    SetVariableSize();
    return;
  }
  bFixedSizeSamples = TRUE;
  lSampleSize = sz;
}

BOOL CMediaType::SetFormat(const BYTE* pFormat, ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return TRUE;
  }
  if (pFormat == nullptr) {
    ResetFormatBuffer();
    return FALSE;
  }
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) {
    ResetFormatBuffer();
    return FALSE;
  }
  std::memcpy(block, pFormat, length);  // pFormat may be the block being replaced
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == 0) return nullptr;
  // A block that already has the right size comes back with its old bytes, not zeroed.
  if (cbFormat == length && pbFormat != nullptr) return pbFormat;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, length);
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  if (length == 0) return nullptr;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, length);
  // Growing from 4 to 10 bytes copies 4 and leaves 6 zero; shrinking from 10 to 4 copies the first
  // 4.
  if (pbFormat != nullptr) std::memcpy(block, pbFormat, std::min(cbFormat, length));
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return pbFormat;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

void CMediaType::InitMediaType() {
  FreeMediaType(*this);
  *static_cast<AM_MEDIA_TYPE*>(this) = AM_MEDIA_TYPE{};
  lSampleSize = 1;
  bFixedSizeSamples = TRUE;
}

BOOL CMediaType::MatchesPartial(const CMediaType* pPartial) const {
  if (pPartial == nullptr) return FALSE;
  if (pPartial->majortype != GUID_NULL && majortype != pPartial->majortype) return FALSE;
  if (pPartial->subtype != GUID_NULL && subtype != pPartial->subtype) return FALSE;
  if (pPartial->formattype != GUID_NULL) {
    if (formattype != pPartial->formattype) return FALSE;
    // A partial type with a format type but no format bytes matches only a type whose cbFormat is
    // also 0.
    if (!SameFormat(*this, *pPartial)) return FALSE;
  }
  return TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const {
  return (majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL) ? TRUE : FALSE;
}

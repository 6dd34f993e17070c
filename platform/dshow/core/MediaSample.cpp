/*
 * Implements a counted media sample: a view of a buffer it does not own, with times, flags and an
 * optional media type of its own. The bits in m_dwFlags say which stored values count, so setters
 * change a value and its bit together and getters test the bit first. When the last reference
 * goes, Release wipes the per-use state and gives the sample back to its allocator, or deletes it
 * if it has none. GetProperties and SetProperties move the same state as one record. The count is
 * atomic; the other fields have no lock here.
 */
#include "platform/dshow/core/MediaSample.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/core/BaseAllocator.h"

namespace {

// True when the bytes of a field lie wholly within the first cb bytes of the record.
constexpr bool Contains(std::size_t offset, std::size_t size, DWORD cb) { return offset + size <= cb; }
// Lets a caller pass just the front of the record. With cb 12, dwSampleFlags at bytes 8 to 11 is
// in, while lActual at 12 to 15 is out and stays untouched.
#define SAMPLE_PROP_IN(field, cb) \
  Contains(offsetof(AM_SAMPLE2_PROPERTIES, field), sizeof(AM_SAMPLE2_PROPERTIES::field), cb)

}  // namespace

// A negative length becomes an empty sample, reported through phr if there is one; on success phr
// is left as it was. The data length starts out equal to the whole buffer.
CMediaSample::CMediaSample(const char* pName, CBaseAllocator* pAllocator, HRESULT* phr, BYTE* pBuffer,
                           LONG length)
    : m_pName(pName),
      m_pBuffer(pBuffer),
      m_lActual(length < 0 ? 0 : length),
      m_cbBuffer(length < 0 ? 0 : length),
      m_pAllocator(pAllocator) {
  if (phr != nullptr && length < 0) *phr = VFW_E_BUFFER_OVERFLOW;
}

// Frees the type copy alone; the buffer and the allocator belong to others.
CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // The three ids get the same pointer, which also keeps the identity that COM demands of
  // IUnknown.
  if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown) {
    *ppv = static_cast<IMediaSample2*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(m_cRef.fetch_add(1, std::memory_order_relaxed) + 1); }

ULONG CMediaSample::Release() {
  // fetch_sub returns the old count, so an old value of 1 means this was the last reference. The
  // acquire-release order makes writes by earlier holders visible before the clean-up below.
  const LONG left = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return static_cast<ULONG>(left);
  // The next user gets a clean sample: a type or a flag left over would describe the wrong data.
  if (m_dwFlags & Sample_TypeChanged) SetMediaType(nullptr);
  // Clearing the bits is enough to void both pairs of times; their old values stay behind unread
  // by GetTime and GetMediaTime. The data length is not reset, so the next user must set it.
  m_dwFlags = 0;
  m_dwTypeSpecificFlags = 0;
  m_dwStreamId = AM_STREAM_MEDIA;
  if (m_pAllocator != nullptr) {
    // The allocator may delete this sample (its last reference may go with a deferred decommit): nothing
    // of the object is touched after this call.
    m_pAllocator->ReleaseBuffer(this);
  } else {
    // A sample without an allocator must therefore have been created with new.
    delete this;
  }
  // A constant, because the object may no longer exist to be asked for its count.
  return 0;
}

// Swaps in another buffer without freeing the old one and counts all of it as data.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
  if (cBytes < 0) return E_INVALIDARG;
  m_pBuffer = ptr;
  m_cbBuffer = cBytes;
  m_lActual = cBytes;
  return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** ppBuffer) {
  if (ppBuffer == nullptr) return E_POINTER;
  *ppBuffer = m_pBuffer;
  return S_OK;
}

LONG CMediaSample::GetSize() { return m_cbBuffer; }

// A sample with a start but no stop reports one unit of length: start 400000 gives end 400001 with
// VFW_S_NO_STOP_TIME, which passes SUCCEEDED. With no start set, the outputs are not written.
HRESULT CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
  if (!(m_dwFlags & Sample_TimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *pTimeStart = m_Start;
  if (!(m_dwFlags & Sample_StopValid)) {
    *pTimeEnd = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *pTimeEnd = m_End;
  return S_OK;
}

// A null start clears both times, even if an end is given. A start alone also voids an earlier
// stop, so a stale end is not paired with the new start. The order of the two is not checked.
HRESULT CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (pTimeStart == nullptr) {
    m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
    return S_OK;
  }
  m_Start = *pTimeStart;
  m_dwFlags |= Sample_TimeValid;
  if (pTimeEnd == nullptr) {
    m_dwFlags &= ~Sample_StopValid;
  } else {
    m_End = *pTimeEnd;
    m_dwFlags |= Sample_StopValid;
  }
  return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
  SetFlag(Sample_SyncPoint, bIsSyncPoint);
  return S_OK;
}

HRESULT CMediaSample::IsPreroll() { return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetPreroll(BOOL bIsPreroll) {
  SetFlag(Sample_Preroll, bIsPreroll);
  return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return m_lActual; }

HRESULT CMediaSample::SetActualDataLength(LONG lLen) {
  if (lLen < 0 || lLen > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = lLen;
  return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  if (ppMediaType == nullptr) return E_POINTER;
  *ppMediaType = nullptr;
  // S_FALSE with a null pointer means the type has not changed since the previous sample.
  // Otherwise the caller gets its own copy to free with DeleteMediaType.
  if (!(m_dwFlags & Sample_TypeChanged) || m_pMediaType == nullptr) return S_FALSE;
  *ppMediaType = CreateMediaType(m_pMediaType);
  return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
  // Copy first: pMediaType may be the type this sample holds.
  AM_MEDIA_TYPE* copy = nullptr;
  if (pMediaType != nullptr) {
    copy = CreateMediaType(pMediaType);
    // Nothing has been freed yet, so the sample keeps its former type when memory runs out.
    if (copy == nullptr) return E_OUTOFMEMORY;
  }
  DeleteMediaType(m_pMediaType);
  m_pMediaType = copy;
  SetFlag(Sample_TypeChanged, copy != nullptr);
  return S_OK;
}

HRESULT CMediaSample::IsDiscontinuity() { return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
  SetFlag(Sample_Discontinuity, bDiscontinuity);
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
  if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
  *pTimeStart = m_MediaStart;
  *pTimeEnd = m_MediaEnd;
  return S_OK;
}

// Unlike SetTime, a start without an end is refused, since one bit covers the pair.
HRESULT CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (pTimeStart == nullptr) {
    m_dwFlags &= ~Sample_MediaTimeValid;
    return S_OK;
  }
  if (pTimeEnd == nullptr) return E_POINTER;
  m_MediaStart = *pTimeStart;
  m_MediaEnd = *pTimeEnd;
  m_dwFlags |= Sample_MediaTimeValid;
  return S_OK;
}

HRESULT CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
  if (cbProperties == 0) return S_OK;
  if (pbProperties == nullptr) return E_POINTER;
  AM_SAMPLE2_PROPERTIES props{};
  // The caller's size caps the copy, and cbData reports how many bytes were filled in.
  props.cbData = std::min<DWORD>(cbProperties, sizeof(props));
  props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
  // The media times are not part of the record, so neither is their flag.
  props.dwSampleFlags = m_dwFlags & ~Sample_MediaTimeValid;
  props.lActual = m_lActual;
  props.tStart = m_Start;
  props.tStop = m_End;
  props.dwStreamId = m_dwStreamId;
  // This is the sample's own type, not a copy: the caller must not free it, nor use it once the
  // type is replaced or the sample released.
  props.pMediaType = (m_dwFlags & Sample_TypeChanged) ? m_pMediaType : nullptr;
  props.pbBuffer = m_pBuffer;
  props.cbBuffer = m_cbBuffer;
  std::memcpy(pbProperties, &props, props.cbData);
  return S_OK;
}

// Applies the fields that lie fully inside cbProperties; the record's own cbData is not consulted.
HRESULT CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
  if (cbProperties == 0) return S_OK;
  if (pbProperties == nullptr) return E_POINTER;
  AM_SAMPLE2_PROPERTIES props{};
  std::memcpy(&props, pbProperties, std::min<DWORD>(cbProperties, sizeof(props)));
  const DWORD cb = cbProperties;

  // Check everything before changing anything.
  if (SAMPLE_PROP_IN(pbBuffer, cb) && props.pbBuffer != nullptr && props.pbBuffer != m_pBuffer) return E_INVALIDARG;
  // The buffer cannot be replaced here. Zero or the present size passes, as a null or unchanged
  // pointer does above, so a record from GetProperties can be handed straight back.
  if (SAMPLE_PROP_IN(cbBuffer, cb) && props.cbBuffer != 0 && props.cbBuffer != m_cbBuffer) return E_INVALIDARG;
  // Zero has no special meaning here: it is a valid length and empties the sample.
  if (SAMPLE_PROP_IN(lActual, cb) && (props.lActual < 0 || props.lActual > m_cbBuffer)) return VFW_E_BUFFER_OVERFLOW;
  const bool typeGiven = SAMPLE_PROP_IN(dwSampleFlags, cb) && (props.dwSampleFlags & Sample_TypeChanged) &&
                         SAMPLE_PROP_IN(pMediaType, cb) && props.pMediaType != nullptr;
  // A record that includes the flags but brings no type clears the present one; a record too short
  // for the flags leaves it alone.
  if (SAMPLE_PROP_IN(dwSampleFlags, cb)) {
    // The one step that can still fail runs before the other fields are written, so an error
    // leaves the sample as it was.
    const HRESULT hr = SetMediaType(typeGiven ? props.pMediaType : nullptr);
    if (FAILED(hr)) return hr;
  }

  if (SAMPLE_PROP_IN(dwTypeSpecificFlags, cb)) m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
  if (SAMPLE_PROP_IN(dwSampleFlags, cb)) {
    // The type bit follows the type just set; the media-time bit is not the record's to change.
    const DWORD keep = m_dwFlags & (Sample_TypeChanged | Sample_MediaTimeValid);
    // Bits a sample does not keep (end of stream) are dropped.
    const DWORD settable = Sample_ValidFlags & ~(Sample_TypeChanged | Sample_MediaTimeValid);
    m_dwFlags = (props.dwSampleFlags & settable) | keep;
  }
  if (SAMPLE_PROP_IN(lActual, cb)) m_lActual = props.lActual;
  // Times are stored whatever the flags say; the validity bits taken over above decide whether
  // GetTime reports them.
  if (SAMPLE_PROP_IN(tStart, cb)) m_Start = props.tStart;
  if (SAMPLE_PROP_IN(tStop, cb)) m_End = props.tStop;
  if (SAMPLE_PROP_IN(dwStreamId, cb)) m_dwStreamId = props.dwStreamId;
  return S_OK;
}

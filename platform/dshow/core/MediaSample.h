#pragma once
// CMediaSample: a buffer with its stream properties (times, flags, media type), handed from an allocator
// to the pin that fills it and on downstream. The last Release does not delete it: the sample clears its
// per-use properties and goes back to its allocator's free list. Its fields are open to subclasses
// (samples that point at memory they do not own set m_pBuffer/m_cbBuffer/m_lActual themselves).
#include <atomic>

#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/SampleInterfaces.h"

class CBaseAllocator;

// Stream id of ordinary media data.
inline constexpr DWORD AM_STREAM_MEDIA = 0;

class CMediaSample : public IMediaSample2 {
 public:
  // pName is for diagnostics only. pBuffer/length may be NULL/0 and set later with SetPointer. A sample
  // without an allocator deletes itself on its last Release.
  CMediaSample(const char* pName, CBaseAllocator* pAllocator, HRESULT* phr, BYTE* pBuffer = nullptr,
               LONG length = 0);
  virtual ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  // IUnknown: IMediaSample and IMediaSample2. The count is atomic.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  // At 0: the media type (when one was set), the flags and the stream id are cleared and the sample goes
  // back to its allocator. Times and the data length stay until the next user sets them.
  ULONG Release() override;

  // Points the sample at a buffer of cBytes, all of which count as data. E_INVALIDARG for a negative size.
  HRESULT SetPointer(BYTE* ptr, LONG cBytes);

  // IMediaSample
  HRESULT GetPointer(BYTE** ppBuffer) override;
  LONG GetSize() override;
  // S_OK with start and stop; VFW_S_NO_STOP_TIME with start and start + 1 when only a start was set;
  // VFW_E_SAMPLE_TIME_NOT_SET without times.
  HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  // NULL start clears both times; NULL end sets the start alone.
  HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL bIsSyncPoint) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL bIsPreroll) override;
  LONG GetActualDataLength() override;
  // VFW_E_BUFFER_OVERFLOW for a length below 0 or above the buffer size.
  HRESULT SetActualDataLength(LONG lLen) override;
  // S_FALSE and NULL when the type did not change with this sample; otherwise a copy the caller deletes
  // with DeleteMediaType.
  HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
  // A copy of the type travels with the sample and marks it type-changed; NULL clears both.
  HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL bDiscontinuity) override;
  HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
  // NULL start clears the media times; a start needs an end.
  HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

  // IMediaSample2. GetProperties fills the first cbProperties bytes of an AM_SAMPLE2_PROPERTIES (its
  // pMediaType stays owned by the sample). SetProperties applies the fields that lie within cbProperties;
  // the buffer fields may only repeat the sample's own buffer (E_INVALIDARG otherwise), and nothing
  // changes when any field is refused.
  HRESULT GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
  HRESULT SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

  // The allocator's free list links samples through m_pNext.
  CMediaSample* m_pNext = nullptr;
  // Public as on the platform: allocators set it to 1 when they hand a sample out.
  std::atomic<LONG> m_cRef{0};

 protected:
  friend class CBaseAllocator;

  // Bits of m_dwFlags; the same values as the AM_SAMPLE_* bits of AM_SAMPLE2_PROPERTIES.
  enum : DWORD {
    Sample_SyncPoint = AM_SAMPLE_SPLICEPOINT,
    Sample_Preroll = AM_SAMPLE_PREROLL,
    Sample_Discontinuity = AM_SAMPLE_DATADISCONTINUITY,
    Sample_TypeChanged = AM_SAMPLE_TYPECHANGED,
    Sample_TimeValid = AM_SAMPLE_TIMEVALID,
    Sample_MediaTimeValid = AM_SAMPLE_MEDIATIMEVALID,
    Sample_TimeDiscontinuity = AM_SAMPLE_TIMEDISCONTINUITY,
    Sample_StopValid = AM_SAMPLE_STOPVALID,
    Sample_ValidFlags = 0x1FF,
  };

  void SetFlag(DWORD flag, BOOL on) { m_dwFlags = on ? (m_dwFlags | flag) : (m_dwFlags & ~flag); }

  const char* m_pName;
  DWORD m_dwFlags = 0;
  DWORD m_dwTypeSpecificFlags = 0;
  BYTE* m_pBuffer;
  LONG m_lActual;
  LONG m_cbBuffer;
  CBaseAllocator* m_pAllocator;
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONGLONG m_MediaEnd = 0;
  AM_MEDIA_TYPE* m_pMediaType = nullptr;  // owned; set only while Sample_TypeChanged is
  DWORD m_dwStreamId = AM_STREAM_MEDIA;
};

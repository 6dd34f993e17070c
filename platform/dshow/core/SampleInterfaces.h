#pragma once
// Samples, allocators and the reference clock: the interfaces through which pins hand buffers to each other
// and renderers time their presentation. Pure abstract structs, methods in the platform's slot order, with
// the platform's IIDs (modules built apart from this library call them through the vtable).
#include <cstddef>
#include <cstdint>

#include "platform/com/Unknown.h"
#include "platform/dshow/core/AmMediaType.h"

using DWORD_PTR = std::uintptr_t;
// What AdviseTime signals: the address of a CEvent (platform/base/Event.h), as CAMEvent::Handle() gives it.
using HEVENT = DWORD_PTR;
// What AdvisePeriodic releases once per period: the address of a CSemaphore (platform/dshow/core/Semaphore.h).
using HSEMAPHORE = DWORD_PTR;

inline constexpr IID IID_IReferenceClock = MakeGuid("56A86897-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMediaSample = MakeGuid("56A8689A-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMemAllocator = MakeGuid("56A8689C-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMediaSample2 = MakeGuid("36B73884-C2C8-11CF-8B46-00805F6CEF60");
inline constexpr IID IID_IMemAllocatorCallbackTemp = MakeGuid("379A0CF0-C1DE-11D2-ABF5-00A0C905F375");
inline constexpr IID IID_IMemAllocatorNotifyCallbackTemp = MakeGuid("92980B30-C1DE-11D2-ABF5-00A0C905F375");

// Sample flag bits (AM_SAMPLE2_PROPERTIES::dwSampleFlags).
inline constexpr DWORD AM_SAMPLE_SPLICEPOINT = 0x1;  // a sync point
inline constexpr DWORD AM_SAMPLE_PREROLL = 0x2;
inline constexpr DWORD AM_SAMPLE_DATADISCONTINUITY = 0x4;
inline constexpr DWORD AM_SAMPLE_TYPECHANGED = 0x8;
inline constexpr DWORD AM_SAMPLE_TIMEVALID = 0x10;
inline constexpr DWORD AM_SAMPLE_MEDIATIMEVALID = 0x20;
inline constexpr DWORD AM_SAMPLE_TIMEDISCONTINUITY = 0x40;
inline constexpr DWORD AM_SAMPLE_FLUSH_ON_PAUSE = 0x80;
inline constexpr DWORD AM_SAMPLE_STOPVALID = 0x100;
inline constexpr DWORD AM_SAMPLE_ENDOFSTREAM = 0x200;

// GetBuffer flags.
inline constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 0x1;
inline constexpr DWORD AM_GBF_NOTASYNCPOINT = 0x2;
inline constexpr DWORD AM_GBF_NOWAIT = 0x4;  // fail with VFW_E_TIMEOUT instead of waiting for a free sample
inline constexpr DWORD AM_GBF_NODDSURFACELOCK = 0x8;

struct IMediaSample : IUnknown {
  virtual HRESULT GetPointer(BYTE** ppBuffer) = 0;                                         // 3
  virtual LONG GetSize() = 0;                                                              // 4
  virtual HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;       // 5
  virtual HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;       // 6
  virtual HRESULT IsSyncPoint() = 0;                                                       // 7
  virtual HRESULT SetSyncPoint(BOOL bIsSyncPoint) = 0;                                     // 8
  virtual HRESULT IsPreroll() = 0;                                                         // 9
  virtual HRESULT SetPreroll(BOOL bIsPreroll) = 0;                                         // 10
  virtual LONG GetActualDataLength() = 0;                                                  // 11
  virtual HRESULT SetActualDataLength(LONG lLen) = 0;                                      // 12
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;                           // 13
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;                             // 14
  virtual HRESULT IsDiscontinuity() = 0;                                                   // 15
  virtual HRESULT SetDiscontinuity(BOOL bDiscontinuity) = 0;                               // 16
  virtual HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;              // 17
  virtual HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;              // 18
};

// Everything about a sample in one record; GetProperties fills the first cbProperties bytes of it.
struct AM_SAMPLE2_PROPERTIES {
  DWORD cbData;               // the size of the record the caller passes
  DWORD dwTypeSpecificFlags;
  DWORD dwSampleFlags;        // AM_SAMPLE_* bits
  LONG lActual;
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStreamId;
  AM_MEDIA_TYPE* pMediaType;  // owned by the sample; valid while the caller holds it
  BYTE* pbBuffer;
  LONG cbBuffer;
};
static_assert(offsetof(AM_SAMPLE2_PROPERTIES, tStart) == 16 && offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) == 32);
static_assert(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) == 40 && offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer) == 56);
static_assert(sizeof(AM_SAMPLE2_PROPERTIES) == 64);

struct IMediaSample2 : IMediaSample {
  virtual HRESULT GetProperties(DWORD cbProperties, BYTE* pbProperties) = 0;        // 19
  virtual HRESULT SetProperties(DWORD cbProperties, const BYTE* pbProperties) = 0;  // 20
};

struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16);

struct IMemAllocator : IUnknown {
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) = 0;  // 3
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;                                   // 4
  virtual HRESULT Commit() = 0;                                                                      // 5
  virtual HRESULT Decommit() = 0;                                                                    // 6
  virtual HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                            DWORD dwFlags) = 0;                                                      // 7
  virtual HRESULT ReleaseBuffer(IMediaSample* pBuffer) = 0;                                          // 8
};

struct IMemAllocatorNotifyCallbackTemp : IUnknown {
  virtual HRESULT NotifyRelease() = 0;  // 3: a sample went back to the free list
};

struct IMemAllocatorCallbackTemp : IMemAllocator {
  virtual HRESULT SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) = 0;  // 9
  virtual HRESULT GetFreeCount(LONG* plBuffersFree) = 0;                    // 10
};

struct IReferenceClock : IUnknown {
  virtual HRESULT GetTime(REFERENCE_TIME* pTime) = 0;  // 3
  // Signals hEvent once at baseTime + streamTime.
  virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                             DWORD_PTR* pdwAdviseCookie) = 0;  // 4
  // Releases hSemaphore at startTime and every periodTime after it, until Unadvise.
  virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                 DWORD_PTR* pdwAdviseCookie) = 0;  // 5
  virtual HRESULT Unadvise(DWORD_PTR dwAdviseCookie) = 0;          // 6
};

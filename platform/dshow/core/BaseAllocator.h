#pragma once
// CBaseAllocator: the sample pool that an output pin fills and the input pin downstream gives back.
// It keeps the free list, the agreed count, size, alignment and prefix, and the committed state; a
// subclass makes the samples (Alloc) and disposes of them (Free).
//
// Commit runs Alloc and holds a reference on the allocator while committed. Decommit refuses further
// GetBuffer calls at once (threads waiting in GetBuffer wake with VFW_E_NOT_COMMITTED), but Free runs only
// when every sample is back: until then the decommit is "in progress" and the last ReleaseBuffer completes
// it, dropping the reference Commit took. GetBuffer waits on a semaphore for a free sample (AM_GBF_NOWAIT
// gives VFW_E_TIMEOUT instead); ReleaseBuffer wakes the waiters and tells the IMemAllocatorCallbackTemp
// client, when one is set.
#include "platform/com/CUnknown.h"
#include "platform/dshow/core/CritSec.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/MediaSample.h"
#include "platform/dshow/core/SampleInterfaces.h"
#include "platform/dshow/core/Semaphore.h"

// Alignments are checked against this allocation granularity, as the platform does: an alignment whose
// mask (alignment - 1) has a bit in common with it is refused.
inline constexpr LONG kAllocationGranularity = 65536;

class CBaseAllocator : public CUnknown, public IMemAllocatorCallbackTemp, public CCritSec {
 public:
  // pName for diagnostics; pUnk the outer object or NULL. bEvent is accepted for the platform's signature:
  // the semaphore always exists, so waiting always works. fEnableReleaseCallback lets clients query
  // IMemAllocatorCallbackTemp.
  CBaseAllocator(const char* pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent = TRUE,
                 BOOL fEnableReleaseCallback = FALSE);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  // IMemAllocator, and IMemAllocatorCallbackTemp when the release callback is enabled.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // E_POINTER without pActual. VFW_E_ALREADY_COMMITTED while committed, VFW_E_BUFFERS_OUTSTANDING while
  // samples are out. Otherwise the request is taken as it is (subclasses check and round it) and the
  // changed flag is set.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  // VFW_E_SIZENOTSET before SetProperties; Alloc's failure; S_OK when committed (also when it already was).
  HRESULT Commit() override;
  // S_OK; the samples are freed now or when the last one comes back.
  HRESULT Decommit() override;
  // VFW_E_NOT_COMMITTED when not committed (also for a thread that was waiting when Decommit came).
  // pStartTime, pEndTime are not used.
  HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                    DWORD dwFlags) override;
  // Called by a sample's last Release; puts it back on the free list.
  HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

  // IMemAllocatorCallbackTemp. The notify client is called on the releasing thread, outside the lock.
  HRESULT SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) override;
  HRESULT GetFreeCount(LONG* plBuffersFree) override;

  // Wakes every thread waiting in GetBuffer. Called under the lock.
  void NotifySample();
  // Counts one more waiter. Called under the lock by a thread about to wait on the semaphore.
  void SetWaiting() { ++m_lWaiting; }

 protected:
  // A singly linked list through CMediaSample::m_pNext.
  class CSampleList {
   public:
    CMediaSample* Head() const { return m_List; }
    static CMediaSample* Next(const CMediaSample* pSample) { return pSample->m_pNext; }
    int GetCount() const { return m_nOnList; }
    void Add(CMediaSample* pSample);
    CMediaSample* RemoveHead();
    // Takes pSample out wherever it is; false when it is not on the list.
    bool Remove(CMediaSample* pSample);

   private:
    CMediaSample* m_List = nullptr;
    int m_nOnList = 0;
  };

  // Frees the samples and their memory; called under the lock when a decommit completes. Subclasses may
  // keep the memory for the next Commit instead.
  virtual void Free() = 0;
  // Makes the samples; called under the lock by Commit. The base checks the settings: VFW_E_SIZENOTSET
  // when count, size or alignment is not positive; S_FALSE when nothing changed since the last Alloc
  // (the existing samples stay); S_OK when the subclass must make them.
  virtual HRESULT Alloc();

  CSampleList m_lFree;
  CSemaphore m_hSem{0, 0x7FFFFFFF};
  LONG m_lWaiting = 0;
  LONG m_lCount = 0;      // samples asked for
  LONG m_lAllocated = 0;  // samples that exist
  LONG m_lSize = 0;
  LONG m_lAlignment = 0;
  LONG m_lPrefix = 0;
  BOOL m_bChanged = FALSE;
  BOOL m_bCommitted = FALSE;
  BOOL m_bDecommitInProgress = FALSE;
  IMemAllocatorNotifyCallbackTemp* m_pNotify = nullptr;
  BOOL m_fEnableReleaseCallback;

 private:
  // Runs Free when a decommit is pending and every sample is back. True when it did (the caller then
  // drops the reference that Commit took, outside the lock).
  bool CompleteDecommitIfIdle();
};

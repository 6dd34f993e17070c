#include "platform/dshow/core/BaseAllocator.h"

void CBaseAllocator::CSampleList::Add(CMediaSample* pSample) {
  pSample->m_pNext = m_List;
  m_List = pSample;
  ++m_nOnList;
}

CMediaSample* CBaseAllocator::CSampleList::RemoveHead() {
  CMediaSample* pSample = m_List;
  if (pSample != nullptr) {
    m_List = pSample->m_pNext;
    pSample->m_pNext = nullptr;
    --m_nOnList;
  }
  return pSample;
}

bool CBaseAllocator::CSampleList::Remove(CMediaSample* pSample) {
  for (CMediaSample** link = &m_List; *link != nullptr; link = &(*link)->m_pNext) {
    if (*link != pSample) continue;
    *link = pSample->m_pNext;
    pSample->m_pNext = nullptr;
    --m_nOnList;
    return true;
  }
  return false;
}

CBaseAllocator::CBaseAllocator(const char* pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL /*bEvent*/,
                               BOOL fEnableReleaseCallback)
    : CUnknown(pName, pUnk, phr), m_fEnableReleaseCallback(fEnableReleaseCallback) {}

CBaseAllocator::~CBaseAllocator() { SafeRelease(m_pNotify); }

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  if (riid == IID_IMemAllocatorCallbackTemp && m_fEnableReleaseCallback) {
    return GetInterface(static_cast<IMemAllocatorCallbackTemp*>(this), ppv);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (pRequest == nullptr || pActual == nullptr) return E_POINTER;
  CAutoLock lock(this);
  const ALLOCATOR_PROPERTIES request = *pRequest;  // pRequest and pActual may be the same record
  *pActual = ALLOCATOR_PROPERTIES{};
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // Samples still out would keep pointing at memory a new Alloc replaces.
  if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;
  m_lCount = request.cBuffers;
  m_lSize = request.cbBuffer;
  m_lAlignment = request.cbAlign;
  m_lPrefix = request.cbPrefix;
  m_bChanged = TRUE;
  *pActual = request;
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
  if (pProps == nullptr) return E_POINTER;
  CAutoLock lock(this);
  pProps->cBuffers = m_lCount;
  pProps->cbBuffer = m_lSize;
  pProps->cbAlign = m_lAlignment;
  pProps->cbPrefix = m_lPrefix;
  return S_OK;
}

HRESULT CBaseAllocator::Alloc() {
  if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
  return m_bChanged ? S_OK : S_FALSE;
}

HRESULT CBaseAllocator::Commit() {
  CAutoLock lock(this);
  if (m_bCommitted) return S_OK;
  if (m_bDecommitInProgress) {
    // The samples never went away and the reference Commit took is still held: just take them up again.
    m_bDecommitInProgress = FALSE;
    m_bCommitted = TRUE;
    return S_OK;
  }
  const HRESULT hr = Alloc();
  if (FAILED(hr)) return hr;
  m_bCommitted = TRUE;
  // Keeps the allocator alive until the decommit completes, however late the last sample comes back.
  AddRef();
  return S_OK;
}

bool CBaseAllocator::CompleteDecommitIfIdle() {
  if (!m_bDecommitInProgress || m_lFree.GetCount() != m_lAllocated) return false;
  m_bDecommitInProgress = FALSE;
  Free();
  return true;
}

HRESULT CBaseAllocator::Decommit() {
  bool release = false;
  {
    CAutoLock lock(this);
    if (!m_bCommitted) return S_OK;  // never committed, or a decommit is already pending
    m_bCommitted = FALSE;
    m_bDecommitInProgress = TRUE;
    release = CompleteDecommitIfIdle();
    NotifySample();  // threads waiting in GetBuffer return VFW_E_NOT_COMMITTED
  }
  // Outside the lock: this may be the last reference, which deletes the allocator and its lock.
  if (release) Release();
  return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* /*pStartTime*/,
                                  REFERENCE_TIME* /*pEndTime*/, DWORD dwFlags) {
  if (ppBuffer == nullptr) return E_POINTER;
  *ppBuffer = nullptr;
  CMediaSample* pSample = nullptr;
  for (;;) {
    {
      CAutoLock lock(this);
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      pSample = m_lFree.RemoveHead();
      if (pSample == nullptr) {
        if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
        SetWaiting();
      }
    }
    if (pSample != nullptr) break;
    // A ReleaseBuffer or Decommit after the unlock above still counts: the semaphore keeps it.
    m_hSem.Wait(INFINITE);
  }
  pSample->m_cRef = 1;
  *ppBuffer = pSample;
  return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
  if (pBuffer == nullptr) return E_POINTER;
  auto* pSample = static_cast<CMediaSample*>(pBuffer);
  IMemAllocatorNotifyCallbackTemp* pNotify = nullptr;
  bool release = false;
  {
    CAutoLock lock(this);
    m_lFree.Add(pSample);
    NotifySample();
    release = CompleteDecommitIfIdle();
    pNotify = m_pNotify;
    if (pNotify != nullptr) pNotify->AddRef();
  }
  // The client is called outside the lock, so it may call back into the allocator from any thread.
  if (pNotify != nullptr) {
    pNotify->NotifyRelease();
    pNotify->Release();
  }
  if (release) Release();
  return S_OK;
}

HRESULT CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) {
  IMemAllocatorNotifyCallbackTemp* pOld = nullptr;
  {
    CAutoLock lock(this);
    if (pNotify != nullptr) pNotify->AddRef();
    pOld = m_pNotify;
    m_pNotify = pNotify;
  }
  if (pOld != nullptr) pOld->Release();
  return S_OK;
}

HRESULT CBaseAllocator::GetFreeCount(LONG* plBuffersFree) {
  if (plBuffersFree == nullptr) return E_POINTER;
  CAutoLock lock(this);
  *plBuffersFree = m_lFree.GetCount();
  return S_OK;
}

void CBaseAllocator::NotifySample() {
  if (m_lWaiting == 0) return;
  m_hSem.Release(m_lWaiting);
  m_lWaiting = 0;
}

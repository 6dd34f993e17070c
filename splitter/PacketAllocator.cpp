/*
 * Lends out samples that point at packets, under the base allocator's commit rules. SetProperties
 * records count, size and alignment, Alloc rebuilds the free list to that count, and GetBuffer
 * takes from the list or adds to it while committed. m_lAllocated counts the free and the lent
 * samples together, so each place that makes or deletes one must adjust it under the allocator's
 * lock.
 */
#include "splitter/PacketAllocator.h"

#include <new>

#include "splitter/MediaPacketSample.h"

CPacketAllocator::CPacketAllocator(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator("CPacketAllocator", pUnk, phr, TRUE, TRUE) {}

CPacketAllocator::~CPacketAllocator() { DeleteFreeSamples(); }

HRESULT CPacketAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IOrnDynamicAllocator) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = static_cast<IOrnDynamicAllocator*>(this);
    AddRef();
    return S_OK;
  }
  return CBaseAllocator::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPacketAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (pActual == nullptr || pRequest == nullptr) return E_POINTER;
  CAutoLock lock(this);
  *pActual = ALLOCATOR_PROPERTIES{};
  if (pRequest->cbAlign <= 0 || ((pRequest->cbAlign - 1) & kAllocationGranularity) != 0) return VFW_E_BADALIGN;
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // Fewer free samples than allocated ones means a client still holds some.
  if (m_lFree.GetCount() < m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
  const long long align = pRequest->cbAlign;
  // Summed in 64 bits so that large requests cannot overflow. With cbBuffer 1000, cbPrefix 4 and
  // cbAlign 16 the total becomes 1008, which leaves a size of 1004.
  const long long whole = (static_cast<long long>(pRequest->cbBuffer) + pRequest->cbPrefix + align - 1) / align * align;
  m_lSize = static_cast<LONG>(whole - pRequest->cbPrefix);
  m_lCount = pRequest->cBuffers;
  m_lAlignment = pRequest->cbAlign;
  m_lPrefix = pRequest->cbPrefix;
  m_bChanged = TRUE;
  pActual->cBuffers = m_lCount;
  pActual->cbBuffer = m_lSize;
  pActual->cbAlign = m_lAlignment;
  pActual->cbPrefix = m_lPrefix;
  return S_OK;
}

void CPacketAllocator::DeleteFreeSamples() {
  while (CMediaSample* pSample = m_lFree.RemoveHead()) {
    delete pSample;
    --m_lAllocated;
  }
}

HRESULT CPacketAllocator::Alloc() {
  CAutoLock lock(this);
  const HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  // S_FALSE ends the call early and keeps the samples already on the free list.
  if (hr == S_FALSE) return S_OK;
  DeleteFreeSamples();
  if (m_lSize < 0 || m_lPrefix < 0 || m_lCount < 0) return E_OUTOFMEMORY;
  // Samples still counted after the clean-up take up part of the count: with m_lCount 4 and one
  // left, three are made.
  while (m_lAllocated < m_lCount) {
    HRESULT hrSample = S_OK;
    auto* pSample = new (std::nothrow) CMediaPacketSample(this, &hrSample);
    if (pSample == nullptr) return E_OUTOFMEMORY;
    m_lFree.Add(pSample);
    ++m_lAllocated;
  }
  m_bChanged = FALSE;
  return S_OK;
}

HRESULT CPacketAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags) {
  if (ppBuffer == nullptr) return E_POINTER;
  *ppBuffer = nullptr;
  for (;;) {
    CMediaSample* pSample = nullptr;
    {
      CAutoLock lock(this);
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      pSample = m_lFree.RemoveHead();
      if (pSample == nullptr) {
        HRESULT hr = S_OK;
        pSample = new (std::nothrow) CMediaPacketSample(this, &hr);
        if (pSample != nullptr) ++m_lAllocated;
      }
      if (pSample != nullptr) {
        // The caller receives this single reference, set directly because the sample comes off the
        // list or is new.
        pSample->m_cRef = 1;
        *ppBuffer = pSample;
        return S_OK;
      }
      // Out of memory: wait for a sample to come back. The waiter is counted before the lock goes, so a
      // release in between still wakes it.
      if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      SetWaiting();
    }
    // The lock is released by now, so a sample can be returned meanwhile. After waking, the loop
    // tests m_bCommitted again.
    m_hSem.Wait(INFINITE);
  }
}

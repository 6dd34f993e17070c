#include "platform/dshow/core/MemAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// The size granted for a request: rounded up so that size + prefix fills whole alignment units.
LONG RoundedSize(LONG size, LONG prefix, LONG alignment) {
  const std::int64_t unit = alignment;
  const std::int64_t total = ((static_cast<std::int64_t>(size) + prefix + unit - 1) / unit) * unit;
  return static_cast<LONG>(total - prefix);
}

}  // namespace

CMemAllocator::CMemAllocator(const char* pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr, TRUE, TRUE) {}

CMemAllocator::~CMemAllocator() { ReallyFree(); }

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  HRESULT hr = S_OK;
  CUnknown* pObject = new (std::nothrow) CMemAllocator("CMemAllocator", pUnk, &hr);
  if (pObject == nullptr) hr = E_OUTOFMEMORY;
  if (phr != nullptr) *phr = hr;
  return pObject;
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (pRequest == nullptr || pActual == nullptr) return E_POINTER;
  CAutoLock lock(this);
  ALLOCATOR_PROPERTIES request = *pRequest;
  *pActual = ALLOCATOR_PROPERTIES{};
  if (request.cbAlign <= 0 || ((request.cbAlign - 1) & kAllocationGranularity) != 0) return VFW_E_BADALIGN;
  // Negative sizes are kept as asked and refused by Commit, as the platform does.
  if (request.cbBuffer >= 0 && request.cbPrefix >= 0) {
    if (static_cast<std::int64_t>(request.cbBuffer) + request.cbPrefix + request.cbAlign >
        std::numeric_limits<LONG>::max()) {
      return E_OUTOFMEMORY;  // the rounded size would not fit the record
    }
    request.cbBuffer = RoundedSize(request.cbBuffer, request.cbPrefix, request.cbAlign);
  }
  return CBaseAllocator::SetProperties(&request, pActual);
}

void CMemAllocator::Free() {}

HRESULT CMemAllocator::Alloc() {
  CAutoLock lock(this);
  const HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return S_OK;  // same properties: the samples made last time serve again
  ReallyFree();

  if (m_lSize < 0 || m_lPrefix < 0 || m_lCount < 0) return E_OUTOFMEMORY;
  const std::size_t stride = static_cast<std::size_t>(m_lSize) + static_cast<std::size_t>(m_lPrefix);
  const std::size_t align = static_cast<std::size_t>(m_lAlignment);
  // One spare alignment unit lets the first buffer (after its prefix) start on an aligned address.
  const std::size_t bytes = stride * static_cast<std::size_t>(m_lCount) + align;
  m_pBuffer = static_cast<BYTE*>(std::malloc(bytes));
  if (m_pBuffer == nullptr) return E_OUTOFMEMORY;

  const auto base = reinterpret_cast<std::uintptr_t>(m_pBuffer) + static_cast<std::uintptr_t>(m_lPrefix);
  BYTE* pNext = m_pBuffer + (align - base % align) % align + m_lPrefix;
  for (; m_lAllocated < m_lCount; ++m_lAllocated, pNext += stride) {
    auto* pSample = new (std::nothrow) CMediaSample("Default memory media sample", this, nullptr, pNext, m_lSize);
    if (pSample == nullptr) return E_OUTOFMEMORY;  // the samples made so far go with ReallyFree
    m_lFree.Add(pSample);
  }
  m_bChanged = FALSE;
  return S_OK;
}

void CMemAllocator::ReallyFree() {
  CAutoLock lock(this);
  while (CMediaSample* pSample = m_lFree.RemoveHead()) delete pSample;
  m_lAllocated = 0;
  std::free(m_pBuffer);
  m_pBuffer = nullptr;
}

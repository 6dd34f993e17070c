/*
 * Proposes media types to a downstream pin and hands it packets as samples. The pin reads the list
 * through its pointer to the filter, so it offers and accepts exactly the types given to Create.
 * Push then takes a buffer from the pin's allocator, fills it and delivers it, which needs a
 * connected pin.
 */
#include "tests/outside/decoders/PacketSource.h"

#include <cstdint>
#include <cstring>

#include "platform/dshow/core/DShowErrors.h"

namespace {
constexpr LONG kPacketBuffer = 4 << 20;  // larger than any packet of the small test files
}

CPacketSourcePin::CPacketSourcePin(CPacketSource* pSource, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin("Packet source output", pSource, pLock, phr, u"Out"), m_pSource(pSource) {}

HRESULT CPacketSourcePin::CheckMediaType(const CMediaType* pmt) {
  for (const CMediaType& type : m_pSource->Types()) {
    if (type == *pmt) return S_OK;
  }
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPacketSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  // A success code ends the enumeration: with two types, positions 0 and 1 are filled and 2 stops.
  if (static_cast<size_t>(iPosition) >= m_pSource->Types().size()) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_pSource->Types()[static_cast<size_t>(iPosition)];
  return S_OK;
}

HRESULT CPacketSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
  pProperties->cBuffers = 2;
  pProperties->cbBuffer = kPacketBuffer;
  ALLOCATOR_PROPERTIES actual{};
  return pAlloc->SetProperties(pProperties, &actual);
}

CPacketSource::CPacketSource(std::vector<CMediaType> types)
    : CBaseFilter("Packet source", nullptr, &m_csFilter, CLSID_TestPacketSource),
      m_types(std::move(types)),
      m_pin(this, &m_csFilter, nullptr) {}

CGraphRef<CPacketSource> CPacketSource::Create(std::vector<CMediaType> types) {
  return CGraphRef<CPacketSource>::Share(new CPacketSource(std::move(types)));
}

HRESULT CPacketSource::Push(const BYTE* data, int size, REFERENCE_TIME start, bool syncPoint,
                            const CMediaType& typeChange) {
  // Same limit as the buffer size requested in DecideBufferSize: 4194304 bytes pass, one more is
  // refused before a sample is taken.
  if (size < 0 || size > kPacketBuffer) return E_INVALIDARG;
  IMediaSample* pSample = nullptr;
  HRESULT hr = m_pin.GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* dst = nullptr;
  pSample->GetPointer(&dst);
  if (size > 0) std::memcpy(dst, data, static_cast<size_t>(size));
  pSample->SetActualDataLength(size);
  if (start != INT64_MIN) pSample->SetTime(&start, nullptr);
  pSample->SetSyncPoint(syncPoint ? TRUE : FALSE);
  if (typeChange.IsValid()) pSample->SetMediaType(const_cast<CMediaType*>(&typeChange));
  hr = m_pin.Deliver(pSample);
  // Drops the reference from GetDeliveryBuffer whether or not delivery succeeded; kept samples
  // would use up the two buffers requested.
  pSample->Release();
  return hr;
}

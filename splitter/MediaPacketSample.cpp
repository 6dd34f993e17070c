/*
 * Lends a demuxed packet's bytes to a media sample. SetPacket points the base class's buffer
 * fields at the packet's payload, and DropPacket deletes the packet and clears those fields
 * together, so the pointer does not outlive the bytes. SetPacket, the last Release and the
 * destructor all go through DropPacket.
 */
#include "splitter/MediaPacketSample.h"

#include "platform/dshow/core/BaseAllocator.h"

CMediaPacketSample::CMediaPacketSample(CBaseAllocator* pAllocator, HRESULT* phr)
    : CMediaSample("", pAllocator, phr, nullptr, 0) {}

CMediaPacketSample::~CMediaPacketSample() { DropPacket(); }

HRESULT CMediaPacketSample::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IOrnMediaSample) {
    *ppv = static_cast<IOrnMediaSample*>(this);
  } else if (riid == IID_IMediaSideData) {
    *ppv = static_cast<IMediaSideData*>(this);
  } else {
    return CMediaSample::QueryInterface(riid, ppv);
  }
  AddRef();
  return S_OK;
}

ULONG CMediaPacketSample::Release() {
  // fetch_sub returns the count before the decrement: a count of 1 gives 0 here, so a single
  // thread goes on to the cleanup.
  const LONG left = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return static_cast<ULONG>(left);
  if (m_dwFlags & Sample_TypeChanged) SetMediaType(nullptr);
  m_dwFlags = 0;
  m_dwTypeSpecificFlags = 0;
  m_dwStreamId = AM_STREAM_MEDIA;
  DropPacket();
  // The allocator may delete this sample now: nothing of it is touched afterwards.
  if (m_pAllocator != nullptr) {
    m_pAllocator->ReleaseBuffer(this);
  } else {
    delete this;
  }
  return 0;
}

void CMediaPacketSample::DropPacket() {
  delete m_pPacket;
  m_pPacket = nullptr;
  m_pBuffer = nullptr;
  m_cbBuffer = 0;
  m_lActual = 0;
  m_pSideData.reset();
}

HRESULT CMediaPacketSample::SetPacket(Packet* pPacket) {
  DropPacket();
  m_pPacket = pPacket;
  if (pPacket == nullptr) return S_OK;
  m_pBuffer = pPacket->GetData();
  m_cbBuffer = m_lActual = pPacket->GetDataSize();
  if (pPacket->packet != nullptr && pPacket->packet->side_data_elems > 0) {
    // Built from the packet's own side-data pointer, so it is dropped with the packet. If this
    // allocation fails, SetPacket still succeeds and GetSideData answers E_INVALIDARG.
    m_pSideData.reset(new (std::nothrow)
                          MediaSideDataFFMpeg{pPacket->packet->side_data, pPacket->packet->side_data_elems});
  }
  return S_OK;
}

HRESULT CMediaPacketSample::GetSideData(GUID guidType, const BYTE** pData, size_t* pSize) {
  if (guidType != IID_MediaSideDataFFMpeg || !m_pSideData || pData == nullptr || pSize == nullptr) {
    return E_INVALIDARG;
  }
  *pData = reinterpret_cast<const BYTE*>(m_pSideData.get());
  *pSize = sizeof(MediaSideDataFFMpeg);
  return S_OK;
}

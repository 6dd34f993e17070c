#pragma once
// CMediaPacketSample: a media sample without a buffer of its own. It shows the payload of the demuxed packet
// it holds, so the bytes reach the downstream filter without a copy, and frees the packet when the last
// reference goes, before it returns to its allocator.
#include <memory>

#include "include/MediaSideData.h"
#include "platform/dshow/core/MediaSample.h"
#include "splitter/SplitterInterfaces.h"

class CMediaPacketSample : public CMediaSample, public IOrnMediaSample, public IMediaSideData {
 public:
  CMediaPacketSample(CBaseAllocator* pAllocator, HRESULT* phr);
  ~CMediaPacketSample() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return CMediaSample::AddRef(); }
  // At 0 the packet goes with the sample's per-use state, then the sample returns to its allocator.
  ULONG Release() override;

  // IOrnMediaSample: frees a packet already held; a packet without payload shows a null buffer of length 0.
  HRESULT SetPacket(Packet* pPacket) override;

  // IMediaSideData
  HRESULT SetSideData(GUID, const BYTE*, size_t) override { return E_NOTIMPL; }
  // The library packet's side data as a MediaSideDataFFMpeg record; E_INVALIDARG for another type or none.
  HRESULT GetSideData(GUID guidType, const BYTE** pData, size_t* pSize) override;

 private:
  void DropPacket();

  Packet* m_pPacket = nullptr;
  std::unique_ptr<MediaSideDataFFMpeg> m_pSideData;
};

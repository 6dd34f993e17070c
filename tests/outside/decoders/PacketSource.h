#pragma once
// CPacketSource: a source filter for decoder tests that offers a list of media types (as the splitter's
// output pin offers a stream's list, best first) and delivers the packets the test pushes, on the test's
// own thread, with their times and key-frame flags.
#include <cstdint>
#include <vector>

#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/base/BaseOutputPin.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaType.h"

inline constexpr CLSID CLSID_TestPacketSource = MakeGuid("6F1D0C20-0000-4000-8000-0000000000D1");

class CPacketSource;

class CPacketSourcePin : public CBaseOutputPin {
 public:
  CPacketSourcePin(CPacketSource* pSource, CCritSec* pLock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;

 private:
  CPacketSource* m_pSource;
};

class CPacketSource : public CBaseFilter {
 public:
  static CGraphRef<CPacketSource> Create(std::vector<CMediaType> types);

  DECLARE_IUNKNOWN
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  IPin* OutputPin() { return &m_pin; }
  const std::vector<CMediaType>& Types() const { return m_types; }

  // start INT64_MIN (the demuxer's "no time"): the sample goes without a time.
  // A valid typeChange goes with the sample, as the splitter sends in-band parameter changes.
  HRESULT Push(const BYTE* data, int size, REFERENCE_TIME start, bool syncPoint, const CMediaType& typeChange);
  HRESULT EndOfStream() { return m_pin.DeliverEndOfStream(); }
  HRESULT BeginFlush() { return m_pin.DeliverBeginFlush(); }
  HRESULT EndFlush() { return m_pin.DeliverEndFlush(); }
  // A segment from that place of the stream on, as the splitter starts one after a seek.
  HRESULT NewSegment(REFERENCE_TIME start) { return m_pin.DeliverNewSegment(start, INT64_MAX, 1.0); }

 private:
  explicit CPacketSource(std::vector<CMediaType> types);

  CCritSec m_csFilter;
  std::vector<CMediaType> m_types;
  CPacketSourcePin m_pin;
};

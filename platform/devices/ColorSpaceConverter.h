#pragma once
// CColorSpaceConverter: the system's colour space converter (CLSID_Colour). It takes uncompressed video
// (RGB24, RGB32, YUY2, UYVY, I420/IYUV, NV12) and gives the same frames as RGB32 or RGB24 of the same size,
// bottom-up as bitmaps are, so that a grabber or renderer that wants RGB can follow any camera or decoder.
// Its filter mapper entry lets intelligent connect put it between pins that refuse each other's types; the
// entry is made by the first intelligent connect of a process (unless the program registered or
// unregistered the filter itself before).
#include "platform/dshow/base/TransformFilter.h"
#include "platform/dshow/core/SwsFrameConverter.h"

inline constexpr CLSID CLSID_Colour = MakeGuid("1643E180-90F5-11CE-97D5-00AA0055595A");

class CColorSpaceConverter : public CTransformFilter {
 public:
  static HRESULT Create(IUnknown* pUnkOuter, REFIID riid, void** ppv);
  // Lists the filter with the filter mapper ("Color Space Converter", merit MERIT_UNLIKELY, so that it is
  // only tried after direct connections), as the system's set-up does; Unregister removes the entry.
  static HRESULT RegisterWithMapper();
  static HRESULT UnregisterFromMapper();

  DECLARE_IUNKNOWN
  using CTransformFilter::Transform;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) override;
  // 0: RGB32, 1: RGB24, both bottom-up at the input's size.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  // A sample shorter than its type's frame is dropped rather than read past its end.
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  HRESULT StopStreaming() override;

 private:
  CColorSpaceConverter();

  CSwsFrameConverter m_converter;  // used on the streaming thread, under m_csReceive
};

/*
 * Turns video frames into RGB32 or RGB24 frames of the same size, as a transform filter in a
 * graph. Static initialization registers its creator and its mapper entry. While pins connect,
 * CheckInputType, GetMediaType and CheckTransform settle the types, and DecideBufferSize makes
 * room for an output frame. Transform then converts sample by sample through m_converter, which
 * StopStreaming resets. Frame layouts are derived again from the media types wherever they are
 * needed, not cached here.
 */
#include "platform/devices/ColorSpaceConverter.h"

#include <algorithm>

#include "platform/com/ClassTable.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/FilterMapper.h"

namespace {
const bool kRegistered = [] {
  RegisterBuiltinClass(CLSID_Colour, &CColorSpaceConverter::Create);
  // Listed with the mapper as the platform's own converter, so intelligent connect finds it unasked.
  AddSystemFilterRegistration(CLSID_Colour, &CColorSpaceConverter::RegisterWithMapper);
  return true;
}();

bool IsRgb(PixelLayout layout) { return layout == PixelLayout::RGB24 || layout == PixelLayout::RGB32; }

CGraphRef<IFilterMapper2> NewMapper(HRESULT* phr) {
  CGraphRef<IFilterMapper2> mapper;
  *phr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.put_void());
  return mapper;
}
}  // namespace

CColorSpaceConverter::CColorSpaceConverter() : CTransformFilter("Color Space Converter", nullptr, CLSID_Colour) {}

HRESULT CColorSpaceConverter::Create(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  auto* converter = new CColorSpaceConverter();
  // A successful query gives the caller the filter's first reference. After a failed one no
  // reference exists whose Release could destroy the filter, so it is deleted directly.
  const HRESULT hr = converter->NonDelegatingQueryInterface(riid, ppv);
  if (FAILED(hr)) delete converter;  // never referenced
  return hr;
}

HRESULT CColorSpaceConverter::RegisterWithMapper() {
  static const REGPINTYPES inputTypes[] = {
      {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}, {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY},
      {&MEDIATYPE_Video, &MEDIASUBTYPE_I420}, {&MEDIATYPE_Video, &MEDIASUBTYPE_IYUV},
      {&MEDIATYPE_Video, &MEDIASUBTYPE_NV12}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
      {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
  };
  static const REGPINTYPES outputTypes[] = {
      {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
      {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
  };
  const REGFILTERPINS pins[] = {
      {u"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, std::size(inputTypes), inputTypes},
      {u"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, std::size(outputTypes), outputTypes},
  };
  // The 2 is the length of pins and must change with it. MERIT_UNLIKELY keeps the filter eligible
  // for intelligent connect, but behind filters of higher merit.
  const REGFILTER2 record{1, MERIT_UNLIKELY, 2, pins};
  HRESULT hr = S_OK;
  CGraphRef<IFilterMapper2> mapper = NewMapper(&hr);
  if (FAILED(hr)) return hr;
  return mapper->RegisterFilter(CLSID_Colour, u"Color Space Converter", nullptr, &CLSID_LegacyAmFilterCategory,
                                nullptr, &record);
}

HRESULT CColorSpaceConverter::UnregisterFromMapper() {
  HRESULT hr = S_OK;
  CGraphRef<IFilterMapper2> mapper = NewMapper(&hr);
  if (FAILED(hr)) return hr;
  // Category, instance and class id must be the ones RegisterWithMapper used, so that they name
  // the same entry.
  return mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_Colour);
}

HRESULT CColorSpaceConverter::CheckInputType(const CMediaType* mtIn) {
  VideoFrameLayout in;
  return VideoFrameLayoutFromType(*mtIn, &in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// For a 640x480 YUY2 input, RGB32 at 640x480 passes, while RGB32 at 320x240 or NV12 at 640x480 is
// refused.
HRESULT CColorSpaceConverter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  VideoFrameLayout in;
  VideoFrameLayout out;
  if (!VideoFrameLayoutFromType(*mtIn, &in) || !VideoFrameLayoutFromType(*mtOut, &out)) return VFW_E_TYPE_NOT_ACCEPTED;
  // The converter changes colours, never sizes: a renderer that wants another size must scale itself.
  if (!IsRgb(out.layout) || out.width != in.width || out.height != in.height) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CColorSpaceConverter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  // Position 0 offers RGB32 and position 1 RGB24; past them this success code ends the
  // enumeration.
  if (iPosition > 1) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& input = m_pInput->CurrentMediaType();
  VideoFrameLayout in;
  if (!VideoFrameLayoutFromType(input, &in)) return E_UNEXPECTED;
  // Starting from the input's header carries over the fields not overwritten below, such as the
  // frame duration.
  VIDEOINFOHEADER vih = *reinterpret_cast<const VIDEOINFOHEADER*>(input.Format());
  const bool rgb32 = iPosition == 0;
  // DIB rows are padded to four bytes: an RGB24 row 10 pixels wide takes 32 bytes, not 30, and the
  // image size has to count that padding.
  const VideoFrameLayout out{rgb32 ? PixelLayout::RGB32 : PixelLayout::RGB24, in.width, in.height, true,
                             DibRowBytes(in.width, rgb32 ? 32 : 24)};
  vih.rcSource = RECT{};
  vih.rcTarget = RECT{};
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biHeight = in.height;  // positive: bottom row first
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = rgb32 ? 32 : 24;
  vih.bmiHeader.biCompression = BI_RGB;
  vih.bmiHeader.biSizeImage = static_cast<DWORD>(out.FrameBytes());
  pMediaType->InitMediaType();
  pMediaType->SetType(&MEDIATYPE_Video);
  pMediaType->SetSubtype(rgb32 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
  pMediaType->SetFormatType(&FORMAT_VideoInfo);
  pMediaType->SetTemporalCompression(FALSE);
  pMediaType->SetSampleSize(vih.bmiHeader.biSizeImage);
  return pMediaType->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CColorSpaceConverter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) {
  VideoFrameLayout out;
  if (!VideoFrameLayoutFromType(m_pOutput->CurrentMediaType(), &out)) return E_UNEXPECTED;
  pProp->cBuffers = std::max<LONG>(pProp->cBuffers, 1);
  // The incoming request is a minimum: a 640x480 RGB32 frame needs 640 * 480 * 4 = 1228800 bytes,
  // and a larger cbBuffer already in pProp is kept.
  pProp->cbBuffer = std::max<LONG>(pProp->cbBuffer, static_cast<LONG>(out.FrameBytes()));
  pProp->cbAlign = std::max<LONG>(pProp->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAllocator->SetProperties(pProp, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant less than was asked, so the size it reports is checked against a whole
  // frame.
  return actual.cbBuffer < static_cast<LONG>(out.FrameBytes()) ? E_FAIL : S_OK;
}

HRESULT CColorSpaceConverter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  VideoFrameLayout in;
  VideoFrameLayout out;
  if (!VideoFrameLayoutFromType(m_pInput->CurrentMediaType(), &in) ||
      !VideoFrameLayoutFromType(m_pOutput->CurrentMediaType(), &out))
    return E_UNEXPECTED;
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(pIn->GetPointer(&src)) || FAILED(pOut->GetPointer(&dst))) return E_POINTER;
  const LONG inBytes = pIn->GetActualDataLength();
  const LONG outBytes = pOut->GetSize();
  // The sign is tested first because a negative length cast to size_t would look huge. A short
  // frame, say 600000 of the 614400 bytes of 640x480 YUY2, is skipped: in DirectShow's transform
  // filters S_FALSE drops the sample without stopping the stream.
  if (inBytes < 0 || static_cast<size_t>(inBytes) < in.FrameBytes()) return S_FALSE;
  if (outBytes < 0 || !m_converter.Convert(src, static_cast<size_t>(inBytes), in, dst, static_cast<size_t>(outBytes), out))
    return E_FAIL;
  // The buffer can be larger than the frame, so this length tells the next filter where the
  // picture ends.
  pOut->SetActualDataLength(static_cast<LONG>(out.FrameBytes()));
  return S_OK;
}

HRESULT CColorSpaceConverter::StopStreaming() {
  m_converter.Reset();
  return S_OK;
}

#include "outside/decoders/OrnVideoDecoder.h"

#include <new>
#include <utility>

#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

constexpr int kOutputBuffers = 3;

bool OutputBits(const CMediaType& mt, int* pBits) {
  if (*mt.Subtype() == MEDIASUBTYPE_RGB32) *pBits = 32;
  else if (*mt.Subtype() == MEDIASUBTYPE_RGB24) *pBits = 24;
  else return false;
  return true;
}

}  // namespace

CUnknown* COrnVideoDecoder::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  auto* filter = new (std::nothrow) COrnVideoDecoder(pUnk);
  if (filter == nullptr) *phr = E_OUTOFMEMORY;
  return filter;
}

COrnVideoDecoder::COrnVideoDecoder(LPUNKNOWN pUnk)
    : CDecoderFilter("OrnVideoDecoder", pUnk, CLSID_OrnVideoDecoder) {}

HRESULT COrnVideoDecoder::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IOrnVideoSettings) return GetInterface(static_cast<IOrnVideoSettings*>(this), ppv);
  return CDecoderFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT COrnVideoDecoder::SetInputFormat(int format, BOOL enabled) {
  m_callLog.Record(11, {format, enabled});
  return S_OK;
}

HRESULT COrnVideoDecoder::SetAcceleration(int mode) {
  m_callLog.Record(21, {mode});
  return S_OK;
}

HRESULT COrnVideoDecoder::SetOutputFormat(int format, BOOL enabled) {
  m_callLog.Record(23, {format, enabled});
  return S_OK;
}

HRESULT COrnVideoDecoder::SetOutputOption(int option) {
  m_callLog.Record(43, {option});
  return S_OK;
}

HRESULT COrnVideoDecoder::CheckInputType(const CMediaType* mtIn) {
  VideoInputFormat format;
  return ParseVideoInputType(*mtIn, &format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT COrnVideoDecoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  VideoInputFormat in;
  int bits = 0;
  if (!ParseVideoInputType(*mtIn, &in) || *mtOut->Type() != MEDIATYPE_Video || !OutputBits(*mtOut, &bits))
    return VFW_E_TYPE_NOT_ACCEPTED;
  if (*mtOut->FormatType() != FORMAT_VideoInfo || mtOut->FormatLength() < sizeof(VIDEOINFOHEADER))
    return VFW_E_TYPE_NOT_ACCEPTED;
  // A new input type in the middle of the stream (a size change) keeps the connected output: pictures are
  // scaled to it.
  if (m_pOutput != nullptr && m_pOutput->IsConnected() && *mtOut == m_pOutput->CurrentMediaType()) return S_OK;
  // Otherwise only what GetMediaType offers: the source's size, bottom-up, packed rows of that bit count.
  const BITMAPINFOHEADER& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(mtOut->Format())->bmiHeader;
  if (bmi.biWidth != in.width || bmi.biHeight != in.height || bmi.biBitCount != bits) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT COrnVideoDecoder::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 1) return VFW_S_NO_MORE_ITEMS;
  VideoInputFormat in;
  if (!ParseVideoInputType(m_pInput->CurrentMediaType(), &in)) return E_UNEXPECTED;
  const int bits = iPosition == 0 ? 32 : 24;
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = in.frameTime;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = in.width;
  vih.bmiHeader.biHeight = in.height;  // positive: the bottom row comes first
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = static_cast<WORD>(bits);
  vih.bmiHeader.biCompression = BI_RGB;
  vih.bmiHeader.biSizeImage = static_cast<DWORD>(PackedRgbFrameBytes(in.width, in.height, bits));
  pMediaType->InitMediaType();
  pMediaType->SetType(&MEDIATYPE_Video);
  pMediaType->SetSubtype(bits == 32 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
  pMediaType->SetFormatType(&FORMAT_VideoInfo);
  pMediaType->SetTemporalCompression(FALSE);
  pMediaType->SetSampleSize(vih.bmiHeader.biSizeImage);
  return pMediaType->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih) ? S_OK : E_OUTOFMEMORY;
}

HRESULT COrnVideoDecoder::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  if (direction == PINDIR_INPUT) return ParseVideoInputType(*pmt, &m_input) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  // CheckTransform has made sure the type is ours: the input's size, packed RGB.
  if (!OutputBits(*pmt, &m_outputBits)) return VFW_E_TYPE_NOT_ACCEPTED;
  m_outputWidth = m_input.width;
  m_outputHeight = m_input.height;
  return S_OK;
}

HRESULT COrnVideoDecoder::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) {
  // Room past the frame lets the writer convert straight into the sample; the samples still carry one frame.
  const std::size_t frame = PackedRgbFrameBytes(m_outputWidth, m_outputHeight, m_outputBits);
  return SetBuffers(pAllocator, pProp, kOutputBuffers, static_cast<LONG>(frame + kRgbFrameSlack));
}

HRESULT COrnVideoDecoder::OpenCodec() {
  m_rtNext = 0;
  return OpenSession();
}

HRESULT COrnVideoDecoder::OpenSession() {
  if (m_input.IsRaw()) {
    m_session.Close();
    return S_OK;
  }
  const VideoInputFormat& in = m_input;
  return m_session.Open(in.codec, in.extradata, [&in](AVCodecContext& ctx) {
    ctx.width = in.width;
    ctx.height = in.height;
  });
}

void COrnVideoDecoder::ChangeInputType(const AM_MEDIA_TYPE& mt) {
  VideoInputFormat changed;
  if (!ParseVideoInputType(mt, &changed)) return;
  // New parameters (size, private data) in the stream: a fresh codec; pictures keep the output's size.
  m_input = std::move(changed);
  OpenSession();
}

HRESULT COrnVideoDecoder::DecodeSample(IMediaSample* pSample) {
  return m_input.IsRaw() ? DecodeRaw(pSample) : CDecoderFilter::DecodeSample(pSample);
}

HRESULT COrnVideoDecoder::DecodeRaw(IMediaSample* pSample) {
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data))) return S_OK;
  PicturePlanes picture;
  picture.format = m_input.rawFormat;
  picture.width = m_input.width;
  picture.height = m_input.height;
  // A sample shorter than its frame is dropped rather than read past its end.
  const int needed = av_image_get_buffer_size(picture.format, picture.width, picture.height, 1);
  if (needed <= 0 || pSample->GetActualDataLength() < needed) return S_OK;
  std::uint8_t* planes[4] = {};
  av_image_fill_arrays(planes, picture.linesize, data, picture.format, picture.width, picture.height, 1);
  if (m_input.swapChroma) {
    std::swap(planes[1], planes[2]);
    std::swap(picture.linesize[1], picture.linesize[2]);
  }
  for (int i = 0; i < 4; ++i) picture.data[i] = planes[i];
  return DeliverPicture(picture, SampleTime(pSample));
}

HRESULT COrnVideoDecoder::DeliverFrame(const AVFrame& frame) {
  PicturePlanes picture;
  for (int i = 0; i < 4; ++i) {
    picture.data[i] = frame.data[i];
    picture.linesize[i] = frame.linesize[i];
  }
  picture.format = static_cast<AVPixelFormat>(frame.format);
  picture.width = frame.width;
  picture.height = frame.height;
  return DeliverPicture(picture, frame.best_effort_timestamp);
}

HRESULT COrnVideoDecoder::DeliverPicture(const PicturePlanes& picture, std::int64_t time) {
  // After a seek the splitter starts at the key frame before the target: the pictures up to the target are
  // decoded to reach it but come before the new segment's start, and are not shown.
  if (time != AV_NOPTS_VALUE && time < 0 && SegmentStartsInside()) return S_OK;
  IMediaSample* pOut = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* dst = nullptr;
  pOut->GetPointer(&dst);
  const std::size_t bytes = PackedRgbFrameBytes(m_outputWidth, m_outputHeight, m_outputBits);
  if (!m_writer.Write(picture, dst, static_cast<std::size_t>(pOut->GetSize()), m_outputWidth, m_outputHeight,
                      m_outputBits)) {
    pOut->Release();
    return S_OK;  // a picture the scaler cannot take is skipped; the stream goes on
  }
  const REFERENCE_TIME start = time != AV_NOPTS_VALUE ? time : m_rtNext;
  const REFERENCE_TIME stop = start + (m_input.frameTime > 0 ? m_input.frameTime : 1);
  m_rtNext = stop;
  return DeliverOutput(pOut, start, stop, static_cast<LONG>(bytes));
}

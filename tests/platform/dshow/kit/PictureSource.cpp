/*
 * Turns a caller's picture function into a video stream. The source filter creates one stream pin,
 * whose worker thread calls FillBuffer once per frame, with m_next giving both the picture number
 * and the sample times. Media type, buffer size and frame duration all come from the same config
 * format, so they agree. QuadrantPicture stands apart: it paints an image that such a picture
 * function can return.
 */
#include "tests/platform/dshow/kit/PictureSource.h"

#include <algorithm>
#include <cstring>

namespace {
const CLSID CLSID_PictureSource = MakeGuid("6F1D0C20-0000-4000-8000-0000000000A7");
}  // namespace

CPictureStream::CPictureStream(HRESULT* phr, CSource* pFilter, PictureSourceConfig config)
    : CSourceStream("picture stream", phr, pFilter, u"Out"), m_config(std::move(config)) {}

HRESULT CPictureStream::OnThreadCreate() {
  m_next = 0;  // every run starts again at frame 0
  return S_OK;
}

HRESULT CPictureStream::GetMediaType(CMediaType* pmt) {
  *pmt = MakeVideoType(m_config.format);
  return S_OK;
}

HRESULT CPictureStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  // Requests from downstream are only ever raised: at least two buffers, each able to hold a whole
  // frame.
  pProps->cBuffers = std::max<LONG>(pProps->cBuffers, 2);
  pProps->cbBuffer = std::max(pProps->cbBuffer, m_config.format.FrameBytes());
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(pProps, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed yet grant less than was asked, so the actual size decides.
  return actual.cbBuffer < m_config.format.FrameBytes() ? E_FAIL : S_OK;
}

HRESULT CPictureStream::FillBuffer(IMediaSample* pSample) {
  // S_FALSE makes the base class end the stream: with a frameCount of 3, frames 0 to 2 go out and
  // the fourth call stops.
  if (m_config.frameCount > 0 && m_next >= m_config.frameCount) return S_FALSE;
  const std::vector<BYTE> picture = m_config.picture(m_next);
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  const std::size_t bytes = std::min<std::size_t>(picture.size(), static_cast<std::size_t>(pSample->GetSize()));
  std::memcpy(data, picture.data(), bytes);
  pSample->SetActualDataLength(static_cast<LONG>(bytes));
  // With an offset of -100 and a duration of 40, frame 2 runs from -20 to 20.
  REFERENCE_TIME start = m_config.timeOffset + m_next * m_config.format.frameDuration;
  REFERENCE_TIME stop = start + m_config.format.frameDuration;
  pSample->SetTime(&start, &stop);
  pSample->SetSyncPoint(TRUE);
  ++m_next;
  return S_OK;
}

CPictureSource::CPictureSource(PictureSourceConfig config) : CSource("picture source", nullptr, CLSID_PictureSource) {
  HRESULT hr = S_OK;
  m_pStream = new CPictureStream(&hr, this, std::move(config));
}

CGraphRef<CPictureSource> CPictureSource::Create(PictureSourceConfig config) {
  return CGraphRef<CPictureSource>::Share(new CPictureSource(std::move(config)));
}

IPin* CPictureSource::OutputPin() { return static_cast<IPin*>(m_pStream); }

std::vector<BYTE> QuadrantPicture(const TestVideoFormat& format, Bgr topLeft, Bgr topRight, Bgr bottomLeft,
                                  Bgr bottomRight) {
  const LONG w = format.width;
  const LONG h = format.height < 0 ? -format.height : format.height;
  const int bpp = format.bitCount / 8;
  // Five pixels at 24 bits take 15 bytes, rounded up to a stride of 16.
  const std::size_t stride = (static_cast<std::size_t>(w) * bpp + 3) / 4 * 4;
  std::vector<BYTE> bytes(stride * h, 0);
  for (LONG y = 0; y < h; ++y) {
    const LONG stored = format.height > 0 ? h - 1 - y : y;
    BYTE* row = &bytes[static_cast<std::size_t>(stored) * stride];
    for (LONG x = 0; x < w; ++x) {
      const bool top = y < h / 2;
      const bool left = x < w / 2;
      const Bgr c = top ? (left ? topLeft : topRight) : (left ? bottomLeft : bottomRight);
      BYTE* px = row + static_cast<std::size_t>(x) * bpp;
      px[0] = c.b;
      px[1] = c.g;
      px[2] = c.r;
      if (bpp == 4) px[3] = 0xFF;
    }
  }
  return bytes;
}

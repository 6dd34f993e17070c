#include "filters/insetmix/InsetmixTransform.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <opencv2/imgproc.hpp>

#include "filters/insetmix/InsetmixOutputPin.h"
#include "filters/insetmix/LiveInsetmix.h"
#include "filters/insetmix/SecondFrame.h"
#include "filters/insetmix/SecondFrameCallbacks.h"
#include "include/ResizeMethodTable.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {
struct FrameFormat {
  int kind = 0;  // 1 RGB24, 2 RGB32
  int width = 0;
  int height = 0;
};

// RGB24 or RGB32 with a whole video-info block and a bottom-up picture whose 32-bit frame bytes fit a
// buffer size; kind 0 for anything else. A top-down (negative) height would make every size negative.
FrameFormat ReadFrameFormat(const CMediaType* pmt) {
  if (pmt == nullptr || *pmt->FormatType() != FORMAT_VideoInfo) return {};
  if (pmt->Format() == nullptr || pmt->FormatLength() < sizeof(VIDEOINFOHEADER)) return {};
  const int kind = *pmt->Subtype() == MEDIASUBTYPE_RGB24 ? 1 : *pmt->Subtype() == MEDIASUBTYPE_RGB32 ? 2 : 0;
  const BITMAPINFOHEADER& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->Format())->bmiHeader;
  if (kind == 0 || PackedFrameBytes(bmi.biWidth, bmi.biHeight, 4) == 0) return {};
  return {kind, bmi.biWidth, bmi.biHeight};
}

int ChannelsOf(int kind) { return kind == 1 ? 3 : 4; }

// Times, media times and flags as the input sample has them; an untimed input gives an untimed output.
void CopySampleProperties(IMediaSample* pIn, IMediaSample* pOut) {
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = pIn->GetTime(&start, &stop);
  if (timed == S_OK)
    pOut->SetTime(&start, &stop);
  else if (timed == VFW_S_NO_STOP_TIME)
    pOut->SetTime(&start, nullptr);
  else
    pOut->SetTime(nullptr, nullptr);
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (pIn->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
    pOut->SetMediaTime(&mediaStart, &mediaStop);
  else
    pOut->SetMediaTime(nullptr, nullptr);
  pOut->SetSyncPoint(pIn->IsSyncPoint() == S_OK);
  pOut->SetPreroll(pIn->IsPreroll() == S_OK);
  pOut->SetDiscontinuity(pIn->IsDiscontinuity() == S_OK);
}
}  // namespace

CUnknown* CInsetmixTransform::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CInsetmixTransform(pUnk, phr);
  if (filter == nullptr) *phr = E_OUTOFMEMORY;
  return filter;
}

CInsetmixTransform::CInsetmixTransform(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransInPlaceFilter("Ornvis PiP Filter", pUnk, CLSID_OrnInsetmixFilter, phr) {
  // Offered as the output type until an input type is set: empty, with a zeroed video-info block.
  m_mtInput.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
  RecordLiveInsetmix(this);
}

CInsetmixTransform::~CInsetmixTransform() { ForgetLiveInsetmix(this); }

HRESULT CInsetmixTransform::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IInsetmix) return GetInterface(static_cast<IInsetmix*>(this), ppv);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

CTransformOutputPin* CInsetmixTransform::MakeOutputPin(HRESULT* phr) {
  return new (std::nothrow) CInsetmixOutputPin(this, phr);
}

HRESULT CInsetmixTransform::CheckInputType(const CMediaType* mtIn) {
  return ReadFrameFormat(mtIn).kind != 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CInsetmixTransform::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  const FrameFormat in = ReadFrameFormat(mtIn);
  const FrameFormat out = ReadFrameFormat(mtOut);
  // The output buffers hold input frames copied byte for byte, so the output must describe exactly
  // those frames: another pixel format or size would have the inset drawn past the buffer's end.
  const bool same = in.kind == out.kind && in.width == out.width && in.height == out.height;
  return in.kind != 0 && same ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CInsetmixTransform::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  // The state follows the types actually set, not the last one a check was asked about.
  const FrameFormat format = ReadFrameFormat(pmt);
  if (format.kind == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  CAutoLock lock(&m_csInset);
  if (direction == PINDIR_OUTPUT) {
    m_nOutputKind = format.kind;
    return S_OK;
  }
  m_nInputKind = format.kind;
  m_nFrameWidth = format.width;
  m_nFrameHeight = format.height;
  m_mtInput = *pmt;
  return S_OK;
}

HRESULT CInsetmixTransform::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  CAutoLock lock(&m_csInset);
  *pMediaType = m_mtInput;
  return S_OK;
}

HRESULT CInsetmixTransform::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  LONG bytes = 0;
  {
    CAutoLock lock(&m_csInset);
    bytes = static_cast<LONG>(PackedFrameBytes(m_nFrameWidth, m_nFrameHeight, ChannelsOf(m_nInputKind)));
  }
  pProp->cBuffers = 1;
  pProp->cbBuffer = bytes;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAllocator->SetProperties(pProp, &actual);
  if (FAILED(hr)) return hr;
  return actual.cBuffers < pProp->cBuffers || actual.cbBuffer < pProp->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CInsetmixTransform::Receive(IMediaSample* pSample) {
  // The in-place base would refuse an input longer than an output buffer and stop the stream; the
  // copying road cuts the copy short instead.
  if (UsingDifferentAllocators()) return CTransformFilter::Receive(pSample);
  return CTransInPlaceFilter::Receive(pSample);
}

HRESULT CInsetmixTransform::Transform(IMediaSample* pSample) {
  BYTE* frame = nullptr;
  const HRESULT hr = pSample->GetPointer(&frame);
  if (FAILED(hr)) return hr;
  MixInset(frame, pSample->GetSize());
  return S_OK;
}

HRESULT CInsetmixTransform::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  BYTE* input = nullptr;
  BYTE* output = nullptr;
  HRESULT hr = pIn->GetPointer(&input);
  if (FAILED(hr)) return hr;
  hr = pOut->GetPointer(&output);
  if (FAILED(hr)) return hr;

  // A converter the connect put upstream, or padded rows, can make the input longer than our buffers.
  const LONG copied = std::clamp(pIn->GetActualDataLength(), LONG{0}, pOut->GetSize());
  std::memcpy(output, input, static_cast<std::size_t>(copied));
  pOut->SetActualDataLength(copied);
  MixInset(output, pOut->GetSize());
  CopySampleProperties(pIn, pOut);
  return S_OK;
}

void CInsetmixTransform::MixInset(BYTE* frame, LONG frameSize) {
  CAutoLock lock(&m_csInset);
  try {
    if (m_pFrameHeader == nullptr) StartFirstFrame();
    TakeNextInset();
    DrawInset(frame, frameSize);
  } catch (const std::exception&) {
    // OpenCV refused or ran out of memory: this frame goes on without its inset.
  }
}

void CInsetmixTransform::StartFirstFrame() {
  // The queue is still empty: the intake queues nothing before this frame has placed the inset.
  m_pFrameHeader = std::make_unique<cv::Mat>();
  m_placement = PlaceInset(m_nInsetX, m_nInsetTop, m_nInsetWidth, m_nInsetHeight, m_nFrameWidth, m_nFrameHeight);
}

std::size_t CInsetmixTransform::QueueBound() const {
  // A fifth of a second of main frames; none below 5 frames per second.
  return static_cast<std::size_t>(std::max(m_nFrameRate.load() / 5, 0));
}

void CInsetmixTransform::TakeNextInset() {
  if (m_queInset.empty()) return;  // a slower second source: the last image is drawn again
  if (m_queInset.size() > QueueBound() && m_queInset.size() > 1) {
    // The bound was lowered while images waited: catch up to the newest.
    m_pCurrentInset = m_queInset.back();
    m_queInset.clear();
    return;
  }
  m_pCurrentInset = m_queInset.front();
  m_queInset.pop_front();
}

void CInsetmixTransform::DrawInset(BYTE* output, LONG outputSize) {
  const int channels = OutputChannels();
  const std::size_t frameBytes = PackedFrameBytes(m_nFrameWidth, m_nFrameHeight, channels);
  if (m_nOutputKind == 0 || frameBytes == 0 || frameBytes > static_cast<std::size_t>(outputSize)) return;
  *m_pFrameHeader = cv::Mat(m_nFrameHeight, m_nFrameWidth, CV_8UC(channels), output);

  const InsetPlacement& p = m_placement;
  // The image must fit the place exactly and lie inside this frame, which a reconnection may have made
  // smaller than the first one; anything else is skipped rather than drawn past the frame.
  const bool fits = !p.Empty() && p.x + p.width <= m_nFrameWidth && p.row + p.height <= m_nFrameHeight &&
                    m_pCurrentInset.cols == p.width && m_pCurrentInset.rows == p.height &&
                    m_pCurrentInset.type() == m_pFrameHeader->type();
  if (!fits) return;
  m_pCurrentInset.copyTo((*m_pFrameHeader)(cv::Rect(p.x, p.row, p.width, p.height)));
}

void CInsetmixTransform::TakeSecondFrame24(BYTE* data, int size, const SIZE* frameSize) {
  if (frameSize == nullptr) return;
  TakeSecondFrame(data, size, frameSize->cx, frameSize->cy, 3);
}

void CInsetmixTransform::TakeSecondFrame32(BYTE* data, LONG length) {
  const SIZE source = m_szSource;
  TakeSecondFrame(data, length, source.cx, source.cy, 4);
}

void CInsetmixTransform::TakeSecondFrame(BYTE* data, long long length, int width, int height, int sourceChannels) {
  // The size comes from the caller or from SetSourceSize, not from the buffer: a second source that
  // negotiated another size than the one set would otherwise be read past its end.
  const std::size_t bytes = PackedFrameBytes(width, height, sourceChannels);
  if (data == nullptr || bytes == 0 || length < static_cast<long long>(bytes)) return;
  try {
    CAutoLock lock(&m_csInset);
    const int target = m_nOutputKind == 0 ? 0 : OutputChannels();
    const cv::Mat frame = SecondFrameImage(data, width, height, sourceChannels, target, m_pConvertBuffer);
    QueueInset(frame);
    m_szLastFrame = SIZE{width, height};
    m_nLastFrameChannels = frame.channels();
    // Sized by every frame: the second source may change its size while running.
    m_pLastFrame.assign(frame.datastart, frame.dataend);
  } catch (const std::exception&) {
    // The frame is dropped; the second source's thread must never see an exception.
  }
}

void CInsetmixTransform::QueueInset(const cv::Mat& frame) {
  // Before the first main frame the inset has no place yet, and whatever would wait would be thrown
  // away by that frame; an inset with no part inside the frame is never drawn.
  if (m_pFrameHeader == nullptr || m_placement.Empty()) return;
  cv::Mat image;
  // A code the program does not offer (a damaged setting) falls back to the default, rather than having
  // every second frame refused by the resize.
  cv::resize(frame, image, cv::Size(m_placement.width, m_placement.height), 0, 0,
             ValidResizeMethod(m_nInterpolation));
  m_queInset.push_back(std::move(image));
  while (m_queInset.size() > QueueBound()) m_queInset.pop_front();
}

HRESULT CInsetmixTransform::SetInsetRect(RECT rect) {
  m_nInsetX = rect.left;
  m_nInsetTop = rect.top;
  // In 64 bits: an inverted or huge rectangle must come out as empty or clipped, never as a wrapped int.
  m_nInsetWidth = static_cast<int>(std::clamp<long long>(static_cast<long long>(rect.right) - rect.left, 0, INT32_MAX));
  m_nInsetHeight =
      static_cast<int>(std::clamp<long long>(static_cast<long long>(rect.bottom) - rect.top, 0, INT32_MAX));
  return S_OK;
}

HRESULT CInsetmixTransform::SetInterpolation(int code) {
  m_nInterpolation = code;
  return S_OK;
}

HRESULT CInsetmixTransform::SetFrameRate(int fps) {
  m_nFrameRate = fps;
  return S_OK;
}

void* CInsetmixTransform::GetCallbackContext() { return this; }

GrabberFrameCallback CInsetmixTransform::GetCallback24() { return SecondFrameCallback24; }

GrabberFrameCallback CInsetmixTransform::GetCallback() { return SecondFrameCallback; }

SampleBufferCallback CInsetmixTransform::GetCallback32() { return SecondFrameCallback32; }

HRESULT CInsetmixTransform::SetSourceSize(int width, int height) {
  m_szSource = SIZE{width, height};
  return S_OK;
}

int CInsetmixTransform::GetBitCount() {
  CAutoLock lock(&m_csInset);
  return m_nInputKind == 1 ? 24 : m_nInputKind == 2 ? 32 : 0;
}

int CInsetmixTransform::GetFrameRate() { return m_nFrameRate; }

BOOL CInsetmixTransform::GetSourceFrameSize(int* width, int* height) {
  CAutoLock lock(&m_csInset);
  if (width != nullptr) *width = m_szLastFrame.cx;
  if (height != nullptr) *height = m_szLastFrame.cy;
  return m_szLastFrame.cx != 0 && m_szLastFrame.cy != 0;
}

int CInsetmixTransform::CopySourceFrame(BYTE* buffer) {
  CAutoLock lock(&m_csInset);
  if (m_nInputKind == 0) return -2;
  const std::size_t bytes = PackedFrameBytes(m_szLastFrame.cx, m_szLastFrame.cy, 3);
  if (buffer == nullptr || bytes == 0) return -1;
  std::memset(buffer, 0, bytes);
  if (m_nLastFrameChannels != 4) {
    std::memcpy(buffer, m_pLastFrame.data(), std::min(bytes, m_pLastFrame.size()));
    return 0;
  }
  // The last frame took the main video's 4 channels; the copy has 3 per pixel, so each pixel loses its
  // fourth byte rather than the rows running into each other.
  const std::size_t pixels = std::min(bytes / 3, m_pLastFrame.size() / 4);
  for (std::size_t i = 0; i < pixels; ++i) std::memcpy(buffer + 3 * i, m_pLastFrame.data() + 4 * i, 3);
  return 0;
}

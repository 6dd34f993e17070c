/*
 * Negotiates one uncompressed RGB format for both pins, then copies each frame from input to
 * output, with an optional zoom and a callback on the way. The picture size has to be set through
 * SetInputSize, and the pixel format chosen through SetRGB32, before the input pin connects,
 * because type checking compares against them. The accepted input header then drives buffer
 * sizing, the zoom source and the byte count of each frame. Transform leaves the last start time
 * and duration behind, from which the time and frame rate queries answer.
 */
#include "filters/framecatch/FramecatchFilter.h"

#include <cstring>
#include <new>

#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

// Frames per second from a frame's duration in 100-ns units; 0 when unknown or slower than one a second.
int EstimateFps(REFERENCE_TIME duration) {
  const double seconds = static_cast<double>(duration) / kUnitsPerSecond;
  if (seconds <= 0 || seconds > 1) return 0;
  // Adding a half before truncation rounds to the nearest rate: a duration of 333667 gives 29.97
  // and so 30.
  return static_cast<int>(1 / seconds + 0.5);
}
}  // namespace

CUnknown* CFramecatchFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  // The non-throwing new turns a failed allocation into a null return with E_OUTOFMEMORY, so no
  // exception crosses the COM boundary.
  auto* filter = new (std::nothrow) CFramecatchFilter(pUnk, phr);
  if (filter == nullptr) *phr = E_OUTOFMEMORY;
  return filter;
}

CFramecatchFilter::CFramecatchFilter(LPUNKNOWN pUnk, HRESULT* /*phr*/)
    : CTransformFilter("Ornvis Video Grabber", pUnk, CLSID_OrnFramecatchFilter) {}

CFramecatchFilter::~CFramecatchFilter() = default;

HRESULT CFramecatchFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // The cast picks the IFramecatch base of an object with several bases; handing out plain this
  // would give the caller the wrong vtable.
  if (riid == IID_IFramecatch) return GetInterface(static_cast<IFramecatch*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

bool CFramecatchFilter::IsAcceptedType(const CMediaType* pmt) const {
  // Read once, so the subtype and bit count tests below agree even if SetRGB32 runs on another
  // thread meanwhile.
  const bool rgb32 = m_bRGB32 != 0;
  if (pmt == nullptr || *pmt->Type() != MEDIATYPE_Video) return false;
  if (*pmt->Subtype() != (rgb32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24)) return false;
  if (*pmt->FormatType() != FORMAT_VideoInfo || pmt->Format() == nullptr) return false;
  // The length test has to come before the cast, as the header fields below are read straight from
  // the format block.
  if (pmt->FormatLength() < sizeof(VIDEOINFOHEADER)) return false;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->Format());
  const BITMAPINFOHEADER& bmi = vih->bmiHeader;
  return bmi.biSize == sizeof(BITMAPINFOHEADER) && bmi.biPlanes == 1 && bmi.biBitCount == (rgb32 ? 32 : 24) &&
         bmi.biCompression == BI_RGB;
}

// The size must equal the one already in m_vihIn. On a match the whole header replaces it, which
// also brings in the biSizeImage that DecideBufferSize reads.
HRESULT CFramecatchFilter::CheckInputType(const CMediaType* mtIn) {
  if (!IsAcceptedType(mtIn)) return VFW_E_TYPE_NOT_ACCEPTED;
  CAutoLock lock(&m_csFramecatch);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mtIn->Format());
  if (vih->bmiHeader.biWidth != m_vihIn.bmiHeader.biWidth || vih->bmiHeader.biHeight != m_vihIn.bmiHeader.biHeight) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  m_vihIn = *vih;
  return S_OK;
}

// Judges each type on its own; that the output equals the input is enforced in SetMediaType.
HRESULT CFramecatchFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  return IsAcceptedType(mtIn) && IsAcceptedType(mtOut) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFramecatchFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  if (direction == PINDIR_INPUT) {
    if (!IsAcceptedType(pmt)) return VFW_E_TYPE_NOT_ACCEPTED;
    m_mtInput = *pmt;
    return S_OK;
  }
  // The output type must equal the stored input type, so the input has to be set first. Transform
  // relies on this when it copies bytes without converting them.
  return pmt != nullptr && *pmt == m_mtInput ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers a single output type, the one stored for the input.
HRESULT CFramecatchFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_mtInput;
  return S_OK;
}

HRESULT CFramecatchFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  if (pProp->cbAlign == 0) pProp->cbAlign = 1;
  if (pProp->cBuffers == 0) pProp->cBuffers = 1;
  // biSizeImage may legally be 0 for uncompressed frames; the transform writes a whole frame regardless.
  if (pProp->cbBuffer == 0) pProp->cbBuffer = static_cast<LONG>(m_vihIn.bmiHeader.biSizeImage);
  // Raises a buffer size that is too small to one whole frame: 1920 by 1080 in RGB24 needs 6220800
  // bytes.
  if (pProp->cbBuffer < FrameBytes()) pProp->cbBuffer = FrameBytes();
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAllocator->SetProperties(pProp, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer == pProp->cbBuffer ? S_OK : E_FAIL;
}

// Computed in 64 bits so that a large size is caught instead of wrapping. A zero or negative
// product, as from a negative height, or one above the int range gives 0, which makes Transform
// skip the frame.
int CFramecatchFilter::FrameBytes() const {
  const long long bytes = static_cast<long long>(m_vihIn.bmiHeader.biWidth) * m_vihIn.bmiHeader.biHeight * BytesPerPixel();
  return bytes > 0 && bytes <= 0x7FFFFFFF ? static_cast<int>(bytes) : 0;
}

ZoomFrameSource CFramecatchFilter::ZoomSource() const {
  return {m_vihIn.bmiHeader.biWidth, m_vihIn.bmiHeader.biHeight, m_bRGB32 != 0};
}

void CFramecatchFilter::CopyTimes(IMediaSample* pIn, IMediaSample* pOut, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (pIn->GetMediaTime(&mediaStart, &mediaStop) == S_OK) pOut->SetMediaTime(&mediaStart, &mediaStop);

  *start = 0;
  *stop = 0;
  const bool timed = SUCCEEDED(pIn->GetTime(start, stop));
  // An untimed sample ends up with start and stop both equal to the offset: with an offset of 2
  // seconds the callback is told 2.0, and the stored duration is 0, so the next frame rate is 0
  // (unknown).
  if (!timed) *start = *stop = 0;
  *start += m_rtTimeOffset;
  *stop += m_rtTimeOffset;
  if (timed) pOut->SetTime(start, stop);
}

HRESULT CFramecatchFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  const int fps = GetFrameRate();  // from the previous frame's duration
  CAutoLock lock(&m_csFramecatch);

  BYTE* input = nullptr;
  HRESULT hr = pIn->GetPointer(&input);
  if (FAILED(hr)) return hr;
  const int size = FrameBytes();
  // The copy and the zoom read a whole frame of the set size; a shorter sample would be read past its end.
  if (size == 0 || pIn->GetActualDataLength() < size) return S_FALSE;

  REFERENCE_TIME start = 0, stop = 0;
  CopyTimes(pIn, pOut, &start, &stop);

  BYTE* output = nullptr;
  hr = pOut->GetPointer(&output);
  if (FAILED(hr)) return hr;
  hr = pOut->SetActualDataLength(size);
  if (FAILED(hr)) return hr;

  // The size or the pixel format changed since the zoom was set up (a reconnection): the zoom ends
  // rather than resize a frame of the old shape out of this buffer.
  if (m_zoom.Active() && !m_zoom.MadeFor(ZoomSource())) m_zoom.Reset(ZoomSource());
  // The returned pointer feeds both the output copy and the callback, so both get the same
  // picture. With the copy disabled the callback still runs, but the output buffer is left
  // unwritten.
  BYTE* frame = m_zoom.Apply(input);
  if (!m_bNoOutputCopy) std::memcpy(output, frame, static_cast<size_t>(size));
  m_rtLastDuration = stop - start;
  m_rtLastStart = start;

  // Needs both a function and a context; a callback registered with a null context is not called.
  if (m_pCallback != nullptr && m_pContext != nullptr) {
    SIZE frameSize{m_vihIn.bmiHeader.biWidth, m_vihIn.bmiHeader.biHeight};
    m_pCallback(m_pContext, static_cast<double>(start) / kUnitsPerSecond, frame, size, &frameSize, fps);
  }
  return hr;
}

// Transform calls the callback under this same lock, so once this returns no other thread is still
// inside the old callback with the old context. The context is not owned here.
void CFramecatchFilter::SetCallback(GrabberFrameCallback callback, void* context) {
  CAutoLock lock(&m_csFramecatch);
  m_pCallback = callback;
  m_pContext = context;
}

void CFramecatchFilter::SetFlag(BOOL flag) { m_bFlag = flag ? 1 : 0; }

void CFramecatchFilter::SetOutputSize(int width, int height) {
  CAutoLock lock(&m_csFramecatch);
  m_vihOut.bmiHeader.biWidth = width;
  m_vihOut.bmiHeader.biHeight = height;
}

// Takes effect at once on FrameBytes, and so on which samples Transform accepts. The other header
// fields keep their values.
void CFramecatchFilter::SetInputSize(int width, int height) {
  CAutoLock lock(&m_csFramecatch);
  m_vihIn.bmiHeader.biWidth = width;
  m_vihIn.bmiHeader.biHeight = height;
}

void CFramecatchFilter::GetInputSize(SIZE* size) {
  if (size == nullptr) return;
  CAutoLock lock(&m_csFramecatch);
  *size = SIZE{m_vihIn.bmiHeader.biWidth, m_vihIn.bmiHeader.biHeight};
}

double CFramecatchFilter::GetTime() {
  CAutoLock lock(&m_csFramecatch);
  return static_cast<double>(m_rtLastStart / kUnitsPerSecond);
}

CEvent* CFramecatchFilter::GetEvent() { return &m_event; }

int CFramecatchFilter::GetFrameRate() {
  CAutoLock lock(&m_csFramecatch);
  const int fps = EstimateFps(m_rtLastDuration);
  if (fps != 0) m_nLastFps = fps;
  return fps;
}

CCriticalSection* CFramecatchFilter::GetLock() { return &m_csFramecatch; }

void CFramecatchFilter::EnableOutputCopy() {
  CAutoLock lock(&m_csFramecatch);
  m_bNoOutputCopy = 0;
}

void CFramecatchFilter::DisableOutputCopy() {
  CAutoLock lock(&m_csFramecatch);
  m_bNoOutputCopy = 1;
}

void CFramecatchFilter::SetRGB32(BOOL rgb32) { m_bRGB32 = rgb32 ? 1 : 0; }

// In 64 bits: the product of an int and ten million overflows 32 bits past 214 seconds.
void CFramecatchFilter::SetTimeOffset(int seconds) { m_rtTimeOffset = static_cast<REFERENCE_TIME>(seconds) * kUnitsPerSecond; }

// The zoom is tied to the current frame size and pixel format; Transform resets it when these no
// longer match.
void CFramecatchFilter::Zoom(int x, int y, int interpolation, BOOL zoomIn) {
  CAutoLock lock(&m_csFramecatch);
  m_zoom.Zoom(ZoomSource(), x, y, interpolation, zoomIn != FALSE);
}

void CFramecatchFilter::Pan(int direction) {
  CAutoLock lock(&m_csFramecatch);
  m_zoom.Pan(direction);
}

/*
 * Keeps one uncompressed RGB media type in step with the pin's frame size, bit depth and frame
 * duration, and answers the graph's format questions from it. ApplyFrameSize and ApplyFrameRate
 * change those members and rebuild m_mtCurrent. CheckMediaType measures proposals against the same
 * members, while GetStreamCaps hands out an adjusted copy of the type. A size change therefore
 * also changes which types are accepted from then on. While streaming, StartFrame prepares each
 * sample before the picture is drawn into it.
 */
#include "filters/common/RgbSourcePin.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {
constexpr LONG kLongMax = std::numeric_limits<LONG>::max();
// In units of 100 nanoseconds: 333333 is about 30 frames per second and 10000000 is one, the same
// two rates from which GetStreamCaps works out its bit rate bounds.
constexpr REFERENCE_TIME kMinFrameInterval = 333333;
constexpr REFERENCE_TIME kMaxFrameInterval = 10000000;

// A bit rate of frames of that many bits at the given rate, clamped to the record's 32-bit field (large
// screens overflow it: 2560 x 1440 x 32 x 30 is above 2^31).
LONG ClampedBitRate(int width, int height, int bitCount, int framesPerSecond) {
  // The cast on the first factor carries the whole product in 64 bits. The example above comes to
  // 3538944000 and is returned as 2147483647.
  const std::int64_t rate = static_cast<std::int64_t>(width) * height * bitCount * framesPerSecond;
  return rate > kLongMax ? kLongMax : static_cast<LONG>(rate);
}

// A row's bytes rounded up to whole 32-bit words, as bitmaps store them.
std::int64_t BitmapStride(int width, int bitCount) {
  // Five pixels at 24 bits are 120 bits: (120 + 31) / 32 gives 4 words, so 16 bytes where the
  // packed row has 15.
  return (static_cast<std::int64_t>(width) * bitCount + 31) / 32 * 4;
}

// Both the bitmap and the packed frame of that size fit the type's and the buffers' 32-bit sizes.
bool FitsFrameSizes(int width, int height, int bitCount) {
  // Dividing the limit avoids a product that could itself overflow, and the tests for positive
  // values come first so that height is never a zero divisor. A packed row is no longer than the
  // padded one, so this single comparison covers both layouts.
  return width > 0 && height > 0 && BitmapStride(width, bitCount) <= kLongMax / height;
}

const GUID& SubtypeFor(WORD bitCount) { return bitCount == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32; }
}  // namespace

CRgbSourcePin::CRgbSourcePin(const char* pObjectName, HRESULT* phr, CSource* pFilter, WORD bitCount, int width,
                             int height)
    : CCapturePin(pObjectName, phr, pFilter), m_bitCount(bitCount), m_width(0), m_height(0) {
  if (!ApplyFrameSize(width, height)) ApplyFrameSize(640, 480);  // no screen found: still a usable pin
}

bool CRgbSourcePin::FrameSizeFits(int width, int height) const {
  return FitsFrameSizes(width, height, m_bitCount);
}

bool CRgbSourcePin::ApplyFrameSize(int width, int height) {
  if (!FrameSizeFits(width, height)) return false;
  m_width = width;
  m_height = height;
  // Packed rows without padding. The int product cannot overflow, because FrameSizeFits has just
  // bounded the padded size, which is at least as large.
  m_imageSize = width * height * (m_bitCount / 8);
  BuildCurrentType();
  return true;
}

void CRgbSourcePin::ApplyFrameRate(int fps) {
  if (fps <= 0) return;
  // At 30 frames per second 1000 / 30 gives 33 ms, so the duration is 330000 and not 333333.
  m_frameDuration = static_cast<REFERENCE_TIME>(1000 / fps) * 10000;
  BuildCurrentType();
}

void CRgbSourcePin::BuildCurrentType() {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&SubtypeFor(m_bitCount));
  type.SetFormatType(&FORMAT_VideoInfo);
  type.SetTemporalCompression(FALSE);
  // The packed size goes in here and in biSizeImage below, and CheckMediaType compares biSizeImage
  // with the same member.
  type.SetSampleSize(static_cast<ULONG>(m_imageSize));
  VIDEOINFOHEADER vih{};
  vih.rcSource = vih.rcTarget = RECT{0, 0, m_width, m_height};
  vih.AvgTimePerFrame = m_frameDuration;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = m_width;
  vih.bmiHeader.biHeight = m_height;  // positive: bottom row first
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = m_bitCount;
  vih.bmiHeader.biCompression = BI_RGB;
  vih.bmiHeader.biSizeImage = static_cast<DWORD>(m_imageSize);
  type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  m_mtCurrent = type;
}

HRESULT CRgbSourcePin::QueryFilterInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMStreamConfig || riid == IID_IKsPropertySet || riid == IID_IQualityControl) {
    return QueryInterface(riid, ppv);
  }
  return CustomInterface(riid, ppv);
}

HRESULT CRgbSourcePin::CheckMediaType(const CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  if (pMediaType->majortype != MEDIATYPE_Video || pMediaType->subtype != SubtypeFor(m_bitCount) ||
      pMediaType->formattype != FORMAT_VideoInfo || pMediaType->Format() == nullptr ||
      pMediaType->FormatLength() < sizeof(VIDEOINFOHEADER)) {
    return E_INVALIDARG;
  }
  // The cast relies on the tests above: the format block exists, is of the VIDEOINFOHEADER kind
  // and is long enough to hold one.
  const BITMAPINFOHEADER& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(pMediaType->Format())->bmiHeader;
  // Each field must match exactly. A biSizeImage of 0 is refused, and so is a negative height,
  // which would mean top row first. The frame duration and the rectangles are not compared, so a
  // type that differs only there passes.
  const bool exact = bmi.biBitCount == m_bitCount && bmi.biCompression == BI_RGB &&
                     bmi.biSize == sizeof(BITMAPINFOHEADER) && bmi.biPlanes == 1 &&
                     bmi.biSizeImage == static_cast<DWORD>(m_imageSize) && bmi.biWidth == m_width &&
                     bmi.biHeight == m_height;
  return exact ? S_OK : E_INVALIDARG;
}

HRESULT CRgbSourcePin::SetMediaType(const CMediaType* pMediaType) {
  // Any refusal becomes E_INVALIDARG here, even the E_POINTER that CheckMediaType gives for a null
  // type.
  if (CheckMediaType(pMediaType) != S_OK) return E_INVALIDARG;
  return CCapturePin::SetMediaType(pMediaType);
}

HRESULT CRgbSourcePin::OnThreadCreate() {
  ResetStreamTime();
  return S_OK;
}

HRESULT CRgbSourcePin::SetFormat(AM_MEDIA_TYPE* pmt) {
  // A null type asks for nothing in particular and counts as accepted, without a reconnect.
  if (pmt == nullptr) return S_OK;
  const CMediaType type(*pmt);
  {
    CAutoLock lock(StateLock());  // the size checked against is the setters'
    if (CheckMediaType(&type) != S_OK) return VFW_E_INVALIDMEDIATYPE;
  }
  // Outside the state lock: the graph takes its own lock first and the filters' after it.
  IFilterGraph* graph = m_pFilter->GetFilterGraph();
  // The result of Reconnect is not looked at: S_OK tells the caller that the type is acceptable,
  // not that the connection was renewed.
  if (IsConnected() && graph != nullptr) graph->Reconnect(static_cast<IPin*>(this));
  return S_OK;
}

HRESULT CRgbSourcePin::GetNumberOfCapabilities(int* piCount, int* piSize) {
  if (piCount == nullptr || piSize == nullptr) return E_POINTER;
  *piCount = 1;
  *piSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT CRgbSourcePin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  if (iIndex < 0) return E_INVALIDARG;
  // The index is judged before the pointers, so a caller that counts upwards gets S_FALSE at 1 as
  // the end of the list, whatever pointers it passes.
  if (iIndex > 0) return S_FALSE;
  if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
  // A copy, so that the changes below leave m_mtCurrent as CheckMediaType and the connection
  // expect it.
  CMediaType type(m_mtCurrent);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.Format());
  // m_mtCurrent always carries a format block once built, so a null one here means that the copy
  // could not be allocated.
  if (vih == nullptr) return E_OUTOFMEMORY;
  // Empty rectangles stand for the whole picture in a VIDEOINFOHEADER.
  vih->rcSource = vih->rcTarget = RECT{0, 0, 0, 0};
  vih->bmiHeader.biSizeImage = static_cast<DWORD>(BitmapStride(m_width, m_bitCount) * m_height);
  type.SetSampleSize(vih->bmiHeader.biSizeImage);
  // Has to follow SetSampleSize, which marks the samples as fixed in size when given a size other
  // than 0.
  type.SetVariableSize();
  *ppmt = CreateMediaType(&type);
  if (*ppmt == nullptr) return E_OUTOFMEMORY;

  // Minimum and maximum sizes are equal throughout, which tells the caller that the pin neither
  // crops nor scales.
  VIDEO_STREAM_CONFIG_CAPS caps{};
  caps.guid = FORMAT_VideoInfo;
  caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = SIZE{m_width, m_height};
  caps.MinOutputSize = caps.MaxOutputSize = SIZE{m_width, m_height};
  caps.OutputGranularityX = 8;
  caps.OutputGranularityY = 1;
  caps.MinFrameInterval = kMinFrameInterval;
  caps.MaxFrameInterval = kMaxFrameInterval;
  caps.MinBitsPerSecond = ClampedBitRate(m_width, m_height, m_bitCount, 1);
  caps.MaxBitsPerSecond = ClampedBitRate(m_width, m_height, m_bitCount, 30);
  // pSCC is a plain byte pointer; the caller must provide as many bytes as GetNumberOfCapabilities
  // reports in piSize.
  std::memcpy(pSCC, &caps, sizeof caps);
  return S_OK;
}

BYTE* CRgbSourcePin::StartFrame(IMediaSample* pSample, LONG* pcbData) {
  // The wait comes before the stamp and the clearing, so the caller draws its picture after the
  // pause and not before it.
  LibraryFramePacer().Pace(m_frameDuration, m_clock);
  StampSample(pSample);
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  // Without a data pointer the size counts as 0: nothing is cleared, *pcbData becomes 0 and the
  // returned pointer is null, so callers must check before drawing.
  const LONG size = data != nullptr ? pSample->GetSize() : 0;
  // Clears the whole sample, not just the picture. With 640 x 480 at 24 bits the length set below
  // is 921600, and any bytes of a larger sample beyond that are zero as well.
  if (size > 0) std::memset(data, 0, static_cast<size_t>(size));
  *pcbData = size < m_imageSize ? size : m_imageSize;
  pSample->SetActualDataLength(*pcbData);
  return data;
}

// The camera pin's IAMStreamConfig: its 19 capabilities and the format a consumer sets.
#include <cstring>

#include "filters/feedgate/FeedgateSourceOutPin.h"
#include "filters/feedgate/FeedgateTypes.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {
constexpr LONG kLargestStandardWidth = 2048;
constexpr LONG kLargestStandardHeight = 1536;
// In 100 ns units: 333333 is about 30 frames per second, 10000000 is one frame per second.
constexpr REFERENCE_TIME kMinFrameInterval = 333333;
constexpr REFERENCE_TIME kMaxFrameInterval = 10000000;
// Bits per second per pixel at 1 and at 30 frames per second.
constexpr int kMinBitsPerPixel = 24;
constexpr int kMaxBitsPerPixel = 720;

// Keeps biSizeImage and the sample size equal, which AdjustFormat compares. bmi must be the header
// inside type's own format block, and its size must have passed Rgb24SizeFits, or the cast to
// DWORD would cut the value.
void RecomputeSizes(CMediaType& type, BITMAPINFOHEADER& bmi) {
  bmi.biSizeImage = static_cast<DWORD>(Rgb24ImageSize(bmi.biWidth, bmi.biHeight));
  type.SetSampleSize(bmi.biSizeImage);
}
}  // namespace

// Repairs the type in place, and may have changed it even when it returns false, so SetFormat
// hands it a local type and stores that only on success.
bool CFeedgateSourceOutPin::AdjustFormat(CMediaType& type) const {
  if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_RGB24 || VideoInfoOf(type) == nullptr) {
    return false;
  }
  BITMAPINFOHEADER& bmi = reinterpret_cast<VIDEOINFOHEADER*>(type.Format())->bmiHeader;
  // A size of 0 or below (or a top-down frame) would turn the copy lengths negative: never accepted.
  if (bmi.biWidth <= 0 || bmi.biHeight <= 0) return false;
  bmi.biBitCount = 24;
  bmi.biCompression = BI_RGB;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biPlanes = 1;
  const SIZE output = OutputSize();
  // Differing size fields are taken as not filled in: a side that is too large is replaced on its
  // own, then both fields are recomputed. With a 320 x 240 output, 4096 x 1000 becomes 320 x 1000
  // and 960000 bytes.
  if (bmi.biSizeImage != type.lSampleSize) {
    if (bmi.biWidth > kLargestStandardWidth) bmi.biWidth = output.cx;
    if (bmi.biHeight > kLargestStandardHeight) bmi.biHeight = output.cy;
    if (Rgb24SizeFits(bmi.biWidth, bmi.biHeight)) RecomputeSizes(type, bmi);
  }
  // Reached with an unusable size, or with size fields that agree with each other but not with the
  // frame. The whole output size is then taken: 4096 x 1000 with both fields 0 becomes 320 x 240
  // and 230400 bytes.
  if (!Rgb24SizeFits(bmi.biWidth, bmi.biHeight) ||
      static_cast<std::int64_t>(bmi.biSizeImage) != Rgb24ImageSize(bmi.biWidth, bmi.biHeight)) {
    bmi.biWidth = output.cx;
    bmi.biHeight = output.cy;
    RecomputeSizes(type, bmi);
  }
  return Rgb24SizeFits(bmi.biWidth, bmi.biHeight);
}

HRESULT CFeedgateSourceOutPin::SetFormat(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  {
    CAutoLock lock(StateLock());
    if (Streaming()) return VFW_E_NOT_STOPPED;  // FillBuffer reads the current type and the output size
    CMediaType type(*pmt);
    if (type.subtype == MEDIASUBTYPE_UYVY) return VFW_E_INVALIDMEDIATYPE;
    // A type that passes CheckMediaType is stored unchanged; AdjustFormat runs only for the
    // others.
    if (CheckMediaType(&type) != S_OK && !AdjustFormat(type)) return VFW_E_INVALIDMEDIATYPE;
    m_mtCurrent = type;
    const BITMAPINFOHEADER& bmi = VideoInfoOf(type)->bmiHeader;
    // An adjusted size need not be one of the standard sizes. This call puts it in capability 0,
    // so CheckMediaType accepts it when the pin reconnects.
    SetOutputSize(bmi.biWidth, bmi.biHeight);
  }
  // Outside the state lock: the graph takes its own lock first and the filters' after it.
  IFilterGraph* graph = m_pFilter->GetFilterGraph();
  // An existing connection was agreed on the earlier type, so the graph is asked to negotiate
  // again. S_OK tells the caller that the type was stored, whatever Reconnect returns.
  if (IsConnected() && graph != nullptr) graph->Reconnect(static_cast<IPin*>(this));
  return S_OK;
}

HRESULT CFeedgateSourceOutPin::GetNumberOfCapabilities(int* piCount, int* piSize) {
  if (piCount == nullptr || piSize == nullptr) return E_POINTER;
  *piCount = kCapabilityCount;
  *piSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

// The index is tested before the pointers, so a caller counting upwards gets S_FALSE at index 19
// as the end of the list. Index 0 is the current output size. On success the caller owns *ppmt and
// must free it.
HRESULT CFeedgateSourceOutPin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  if (iIndex < 0) return E_INVALIDARG;
  if (iIndex >= kCapabilityCount) return S_FALSE;
  if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
  const SIZE size = m_capabilities[iIndex];
  CMediaType type(m_mtCurrent);
  type.SetType(&MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_RGB24);
  type.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih{};
  // Fields not overwritten below, the frame interval among them, come from the current type.
  // GetMediaType differs here: its standard sizes carry the default interval.
  if (const VIDEOINFOHEADER* current = VideoInfoOf(m_mtCurrent)) vih = *current;
  vih.rcSource = vih.rcTarget = RECT{0, 0, 0, 0};
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = size.cx;
  vih.bmiHeader.biHeight = size.cy;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 24;
  vih.bmiHeader.biCompression = BI_RGB;
  vih.bmiHeader.biSizeImage = static_cast<DWORD>(Rgb24ImageSize(size.cx, size.cy));
  if (!type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih)) return E_OUTOFMEMORY;
  type.SetSampleSize(vih.bmiHeader.biSizeImage);
  type.SetVariableSize();
  type.SetTemporalCompression(FALSE);
  *ppmt = CreateMediaType(&type);
  if (*ppmt == nullptr) return E_OUTOFMEMORY;

  VIDEO_STREAM_CONFIG_CAPS caps{};
  caps.guid = FORMAT_VideoInfo;
  // Minimum and maximum are equal because a capability stands for exactly one size; another size
  // means another index.
  caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = size;
  caps.MinOutputSize = caps.MaxOutputSize = size;
  caps.OutputGranularityX = 8;
  caps.OutputGranularityY = 1;
  caps.MinFrameInterval = kMinFrameInterval;
  caps.MaxFrameInterval = kMaxFrameInterval;
  // For 320 x 240 this gives 1843200 and 55296000 bits per second.
  caps.MinBitsPerSecond = ClampedBitRate(size.cx, size.cy, kMinBitsPerPixel);
  caps.MaxBitsPerSecond = ClampedBitRate(size.cx, size.cy, kMaxBitsPerPixel);
  // pSCC must have room for the byte count that GetNumberOfCapabilities reports. Copying bytes
  // asks no alignment of it.
  std::memcpy(pSCC, &caps, sizeof caps);
  return S_OK;
}

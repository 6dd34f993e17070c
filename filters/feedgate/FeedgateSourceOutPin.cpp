#include "filters/feedgate/FeedgateSourceOutPin.h"

#include <algorithm>

#include "filters/feedgate/FeedgatePacer.h"
#include "filters/feedgate/FeedgateSource.h"
#include "filters/feedgate/FeedgateTypes.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {
constexpr int kDefaultWidth = 320;
constexpr int kDefaultHeight = 240;
constexpr REFERENCE_TIME kDefaultInterval = 400000;  // 25 frames per second
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
constexpr DWORD kUyvy = MakeFourcc('U', 'Y', 'V', 'Y');
}  // namespace

CFeedgateSourceOutPin::CFeedgateSourceOutPin(HRESULT* phr, CFeedgateSource* pFilter)
    : CCapturePin("Ornvis output pin", phr, pFilter),
      CResizer(3),
      m_reader(pFilter->Reader()),
      m_placeholder(FeedgateModuleDirectory()) {
  for (int i = 1; i < kCapabilityCount; ++i) {
    m_capabilities[i] = SIZE{StandardFrameSizes[i - 1].width, StandardFrameSizes[i - 1].height};
  }
  // A camera opened while the program publishes starts at the published size and rate.
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  SIZE published{};
  int fps = 0;
  if (m_reader.ReadFormat(published, fps) && Rgb24SizeFits(published.cx, published.cy)) {
    width = published.cx;
    height = published.cy;
    m_rtDefaultInterval = fps > 0 ? kUnitsPerSecond / fps : kDefaultInterval;
  }
  m_mtCurrent = MakeRgb24Type(width, height, m_rtDefaultInterval);
  SetOutputSize(width, height);
}

void CFeedgateSourceOutPin::SetOutputSize(int width, int height) {
  m_nOutputWidth = width;
  m_nOutputHeight = height;
  m_capabilities[0] = SIZE{width, height};
}

bool CFeedgateSourceOutPin::IsCapabilitySize(LONG width, LONG height) const {
  return std::any_of(std::begin(m_capabilities), std::end(m_capabilities),
                     [&](const SIZE& size) { return size.cx == width && size.cy == height; });
}

HRESULT CFeedgateSourceOutPin::CustomInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFeedgate) return GetInterface(static_cast<IFeedgate*>(this), ppv);
  return E_NOINTERFACE;
}

HRESULT CFeedgateSourceOutPin::SetFrameSize(int width, int height) {
  CAutoLock lock(StateLock());
  if (Streaming()) return VFW_E_NOT_STOPPED;  // FillBuffer reads the current type and the output size
  // A size of 0 or below would make every later copy length negative, i.e. huge.
  if (!Rgb24SizeFits(width, height)) return E_INVALIDARG;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(m_mtCurrent.Format());
  if (vih == nullptr || m_mtCurrent.FormatLength() < sizeof(VIDEOINFOHEADER)) return E_UNEXPECTED;
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biSizeImage = static_cast<DWORD>(Rgb24ImageSize(width, height));
  SetOutputSize(width, height);
  return S_OK;
}

HRESULT CFeedgateSourceOutPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition >= kCapabilityCount) return VFW_S_NO_MORE_ITEMS;
  if (iPosition == 0) {
    *pMediaType = m_mtCurrent;
  } else {
    const SIZE size = m_capabilities[iPosition];
    *pMediaType = MakeRgb24Type(size.cx, size.cy, m_rtDefaultInterval);
  }
  return S_OK;
}

HRESULT CFeedgateSourceOutPin::CheckMediaType(const CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  const VIDEOINFOHEADER* vih = VideoInfoOf(*pMediaType);
  if (vih == nullptr || !IsCapabilitySize(vih->bmiHeader.biWidth, vih->bmiHeader.biHeight)) return E_INVALIDARG;
  if (IsConsistentVideoType(*pMediaType, MEDIASUBTYPE_UYVY, 16, kUyvy)) return S_FALSE;
  if (IsConsistentVideoType(*pMediaType, MEDIASUBTYPE_RGB24, 24, BI_RGB)) return S_OK;
  return E_INVALIDARG;
}

HRESULT CFeedgateSourceOutPin::SetMediaType(const CMediaType* pMediaType) {
  if (CheckMediaType(pMediaType) != S_OK) return E_INVALIDARG;
  const HRESULT hr = CCapturePin::SetMediaType(pMediaType);
  if (FAILED(hr)) return hr;
  // The connection's type is the one the buffers and samples follow from now on.
  m_mtCurrent = *pMediaType;
  const BITMAPINFOHEADER& bmi = VideoInfoOf(*pMediaType)->bmiHeader;
  SetOutputSize(bmi.biWidth, bmi.biHeight);
  return S_OK;
}

HRESULT CFeedgateSourceOutPin::OnThreadCreate() {
  // A new run maps the section afresh (the writer may have replaced it while we were stopped) and starts
  // its sample times at 0 with the graph's new stream clock.
  m_reader.Remap();
  ResetStreamTime();
  // Decoded here, before the start returns to the program, never while the program may be ending.
  m_placeholder.PrepareAhead(m_nOutputWidth, m_nOutputHeight);
  return S_OK;
}

void CFeedgateSourceOutPin::ReadSection(int& interpolation) {
  interpolation = 0;
  switch (m_reader.Read(m_copy)) {
    case CFrameSectionReader::Result::NewFrame:
      interpolation = m_copy.interpolation;
      break;
    case CFrameSectionReader::Result::Unchanged:
      break;  // the writer held the mutex too long: the previous copy is served again
    case CFrameSectionReader::Result::NoFrame:
    case CFrameSectionReader::Result::Refused:
      // A header that does not hold up describes no frame we could show: the placeholder until one comes.
      m_copy.pixels.clear();
      break;
  }
}

void CFeedgateSourceOutPin::Render(BYTE* buffer, std::size_t size, int interpolation) {
  const int W = m_nOutputWidth;
  const int H = m_nOutputHeight;
  if (m_copy.pixels.empty()) {
    m_placeholder.Render(buffer, size, W, H, interpolation);
    return;
  }
  // Equal sizes are a plain copy; any other size is letterboxed into black.
  ResizeFrame(m_copy.pixels.data(), m_copy.pixels.size(), m_copy.width, m_copy.height, buffer, size, W, H,
              interpolation);
}

HRESULT CFeedgateSourceOutPin::FillBuffer(IMediaSample* pSample) {
  if (pSample == nullptr || m_nOutputWidth <= 0 || m_nOutputHeight <= 0) return S_FALSE;
  LibraryFeedgatePacer().Pace(FeedgateIntervalMs(m_reader.PacingFps()), m_clock);
  StampSample(pSample);
  BYTE* buffer = nullptr;
  if (FAILED(pSample->GetPointer(&buffer)) || buffer == nullptr) return E_POINTER;
  const LONG size = pSample->GetSize();
  if (size <= 0) return S_OK;
  int interpolation = 0;
  ReadSection(interpolation);
  Render(buffer, static_cast<std::size_t>(size), interpolation);
  const VIDEOINFOHEADER* format = CurrentFormat();
  const LONG image = format != nullptr ? static_cast<LONG>(format->bmiHeader.biSizeImage) : size;
  pSample->SetActualDataLength(std::min(size, image));
  return S_OK;
}

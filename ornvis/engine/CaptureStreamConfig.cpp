// The capture graph's stream configuration: the capture pin's format and frame interval.
#include <cstring>
#include <vector>

#include "ornvis/engine/CaptureGraph.h"
#include "ornvis/engine/OwnedMediaType.h"
#include "ornvis/engine/WebcamResolutions.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/GraphPinCategory.h"

namespace {
constexpr size_t kFrameIntervalOffset = 40;  // AvgTimePerFrame in every video format record

// The format records whose frame interval sits at byte 40, each with the smallest block that holds it.
bool HasFrameInterval(const AM_MEDIA_TYPE& mt) {
  // Pairing every layout with a minimum length lets SetFrameRate write eight bytes at offset 40
  // without overrunning a short block.
  struct Kind {
    const GUID* formatType;
    ULONG minimumSize;
  };
  static const Kind kKinds[] = {
      {&FORMAT_VideoInfo, 88}, {&FORMAT_MPEGVideo, 104}, {&FORMAT_MPEG2Video, 136}, {&FORMAT_VideoInfo2, 112}};
  for (const Kind& kind : kKinds) {
    // A format GUID that matches with too short a block, or with none, is treated like an unknown
    // layout and ends in false.
    if (mt.formattype == *kind.formatType && mt.cbFormat >= kind.minimumSize && mt.pbFormat != nullptr) return true;
  }
  return false;
}
}  // namespace

// Fetches the interface once and keeps it in m_pAMStreamConfig, so later calls return at the first
// test. A missing builder gives E_POINTER without a message; a failed lookup is told after the
// second try.
HRESULT CCaptureGraph::CheckAMStreamConfigInterfaceVideo() {
  if (m_pAMStreamConfig != nullptr) return S_OK;
  if (m_pCaptureBuilder == nullptr) return E_POINTER;
  HRESULT hr = m_pCaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pSource,
                                                IID_IAMStreamConfig, reinterpret_cast<void**>(&m_pAMStreamConfig));
  if (FAILED(hr)) {
    // Some sources do not say which media type their pin carries.
    hr = m_pCaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, m_pSource, IID_IAMStreamConfig,
                                          reinterpret_cast<void**>(&m_pAMStreamConfig));
  }
  if (FAILED(hr)) ShowError(CaptureText::StreamConfig, hr);
  return hr;
}

// Patches the picture fields of the pin's current format instead of sending pFormat whole, so the
// frame interval already set on the pin carries over. pFormat is read without a null test, so
// callers must pass a real header.
HRESULT CCaptureGraph::SetVideoResolutionCore(const VIDEOINFOHEADER* pFormat, const GUID& subtype) {
  HRESULT hr = CheckAMStreamConfigInterfaceVideo();
  if (FAILED(hr)) return hr;
  OwnedMediaType current;
  hr = m_pAMStreamConfig->GetFormat(&current.pmt);
  if (FAILED(hr) || current.pmt == nullptr) {
    ShowError(CaptureText::ResolutionGetFormat, FAILED(hr) ? hr : E_POINTER);
    return FAILED(hr) ? hr : E_POINTER;
  }
  AM_MEDIA_TYPE& mt = *current.pmt;
  VIDEOINFOHEADER* vih = current.VideoInfo();
  // hr still holds GetFormat's success here: a current format that is not video is left as it is
  // and the caller sees no failure.
  if (mt.majortype != MEDIATYPE_Video || vih == nullptr) return hr;
  mt.subtype = subtype;
  // Empty rectangles stand for the whole picture; ones kept from the former size could crop or
  // scale the new one.
  vih->rcSource = RECT{};
  vih->rcTarget = RECT{};
  vih->bmiHeader.biBitCount = pFormat->bmiHeader.biBitCount;
  vih->bmiHeader.biPlanes = pFormat->bmiHeader.biPlanes;
  vih->bmiHeader.biCompression = pFormat->bmiHeader.biCompression;
  vih->bmiHeader.biWidth = pFormat->bmiHeader.biWidth;
  vih->bmiHeader.biHeight = pFormat->bmiHeader.biHeight;
  vih->bmiHeader.biSizeImage = pFormat->bmiHeader.biSizeImage;
  hr = m_pAMStreamConfig->SetFormat(&mt);
  if (FAILED(hr)) {
    LogText(CaptureText::ResolutionSetFormat, hr,
            {static_cast<long long>(pFormat->bmiHeader.biWidth), static_cast<long long>(pFormat->bmiHeader.biHeight)});
  }
  return hr;
}

// Rewrites the frame interval in a copy of the current format and hands that back to the pin.
// Unlike CheckAMStreamConfigInterfaceVideo, the lookup here asks just for a video-typed pin, but
// it fills the same cached member.
bool CCaptureGraph::SetFrameRate(int fps) {
  // A rate of 0 comes from settings or a clip that says nothing; it must not divide.
  if (fps <= 0) {
    ShowError(CaptureText::RateNone, 0, {static_cast<long long>(fps)});
    return false;
  }
  if (m_pAMStreamConfig == nullptr && m_pCaptureBuilder != nullptr) {
    HRESULT hr = m_pCaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pSource,
                                                  IID_IAMStreamConfig, reinterpret_cast<void**>(&m_pAMStreamConfig));
    if (FAILED(hr)) {
      ShowError(CaptureText::RateFindInterface, hr);
      return false;
    }
  }
  if (m_pAMStreamConfig == nullptr) {
    ShowError(CaptureText::RateFindInterface, E_POINTER);
    return false;
  }
  OwnedMediaType current;
  HRESULT hr = m_pAMStreamConfig->GetFormat(&current.pmt);
  if (FAILED(hr) || current.pmt == nullptr) {
    ShowError(CaptureText::RateGetFormat, FAILED(hr) ? hr : E_POINTER);
    return false;
  }
  if (!HasFrameInterval(*current.pmt)) {
    ShowError(CaptureText::RateUnknownFormat);
    return false;
  }
  // Whole-number division in 100-ns units: 25 frames per second give 400000, 30 give 333333.
  REFERENCE_TIME interval = 10000000 / fps;
  std::memcpy(current.pmt->pbFormat + kFrameIntervalOffset, &interval, sizeof interval);
  // The new interval so far exists just in the local copy, so returning here leaves the pin's
  // format unchanged.
  if (m_nState == kRunning) {
    ShowError(CaptureText::RateRunning);
    return false;
  }
  hr = m_pAMStreamConfig->SetFormat(current.pmt);
  if (FAILED(hr)) {
    ShowError(CaptureText::RateSetFormat, hr);
    return false;
  }
  return true;
}

// On success the caller owns the media type in *ppmt. The caps bytes are discarded, but
// GetStreamCaps needs room for them, which is why both callers first compare the reported size
// with kVideoCapabilitySize. They also test m_pAMStreamConfig, which is used here unchecked.
bool CCaptureGraph::ReadCapability(int i, AM_MEDIA_TYPE** ppmt) {
  BYTE caps[kVideoCapabilitySize];
  if (SUCCEEDED(m_pAMStreamConfig->GetStreamCaps(i, ppmt, caps)) && *ppmt != nullptr) return true;
  ShowError(CaptureText::CapabilityRead);
  return false;
}

// Takes a capability just as the device offers it, frame interval included. Heights are compared
// with their sign, so a top-down entry of -480 does not match 480. The interface must have been
// fetched before; this method does not look it up.
bool CCaptureGraph::SetExactRgbResolution(int width, int height) {
  if (m_pAMStreamConfig == nullptr) return false;
  int count = 0, size = 0;
  if (FAILED(m_pAMStreamConfig->GetNumberOfCapabilities(&count, &size)) || size != kVideoCapabilitySize) return false;
  for (int i = 0; i < count; ++i) {
    OwnedMediaType mt;
    if (!ReadCapability(i, &mt.pmt)) return false;  // a capability that cannot be read ends the search
    const VIDEOINFOHEADER* vih = mt.VideoInfo();
    if (vih != nullptr && mt.pmt->subtype == MEDIASUBTYPE_RGB24 && vih->bmiHeader.biWidth == width &&
        vih->bmiHeader.biHeight == height && vih->bmiHeader.biCompression == BI_RGB) {
      // A refused match does not end the search, as a later capability may have the same size.
      if (SUCCEEDED(m_pAMStreamConfig->SetFormat(mt.pmt))) return true;
    }
  }
  return false;
}

void CCaptureGraph::SetClosestResolution(int width, int height) {
  if (m_pAMStreamConfig == nullptr) return;
  int count = 0, size = 0;
  if (FAILED(m_pAMStreamConfig->GetNumberOfCapabilities(&count, &size)) || size != kVideoCapabilitySize) return;
  std::vector<Resolution> entries;
  for (int i = 0; i < count; ++i) {
    OwnedMediaType mt;
    // An unreadable entry stops the search when m_bError is set; otherwise the loop goes on to the
    // next index.
    if (!ReadCapability(i, &mt.pmt) && m_bError) return;
    const VIDEOINFOHEADER* vih = mt.VideoInfo();
    // An entry without a picture size keeps its place and is never chosen.
    entries.push_back(vih != nullptr ? Resolution{vih->bmiHeader.biWidth, vih->bmiHeader.biHeight}
                                     : Resolution{1 << 30, 1 << 30});
  }
  // The result is used directly as a capability index, so entries must hold one element per
  // capability, in the same order.
  int best = ClosestResolution(entries, {width, height});
  if (best < 0) return;
  // The loop's media types ended with their rounds, so the chosen one is read again.
  OwnedMediaType mt;
  if (!ReadCapability(best, &mt.pmt)) return;
  if (const VIDEOINFOHEADER* vih = mt.VideoInfo()) SetVideoResolutionCore(vih, mt.pmt->subtype);
}

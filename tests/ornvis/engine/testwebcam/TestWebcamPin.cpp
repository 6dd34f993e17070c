/*
 * Offers a kind's formats as media types and streams one still picture in the chosen format.
 * TypeOf builds the types for listing, matching and the current choice, so the three agree. A
 * caller lists the formats, passes one to SetFormat and then connects. When streaming starts,
 * OnThreadCreate encodes the picture once, and FillBuffer copies it into samples at the pace of
 * the frame interval.
 */
#include "tests/ornvis/engine/testwebcam/TestWebcamPin.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/FormatRecords.h"
#include "tests/ornvis/engine/testwebcam/TestWebcamPicture.h"

namespace {
constexpr REFERENCE_TIME kDefaultInterval = 333333;  // 30 frames per second

CMediaType TypeOf(const TestWebcamFormat& format, REFERENCE_TIME interval) {
  const DWORD capacity = TestWebcamFrameCapacity(format.code, format.width, format.height);
  CMediaType type(&MEDIATYPE_Video);
  // The RGB24 code is 0 and not a four-character code, so it needs the platform's own subtype; the
  // others carry their code in the GUID's first field.
  const GUID subtype = format.code == kFourccRgb24 ? MEDIASUBTYPE_RGB24 : FourccSubtype(format.code);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  type.SetTemporalCompression(FALSE);
  type.SetSampleSize(capacity);
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = interval;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = format.width;
  vih.bmiHeader.biHeight = format.height;  // RGB24: bottom row first
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = format.code == kFourccYuy2 || format.code == kFourccYvyu ? 16 : 24;
  vih.bmiHeader.biCompression = format.code;
  vih.bmiHeader.biSizeImage = capacity;
  type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  return type;
}

// Checks format type, length and pointer before the cast, since the type may come from a caller.
// The result points into mt's format block and lives only as long as that does.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER) || mt.pbFormat == nullptr)
    return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}
}  // namespace

CTestWebcamPin::CTestWebcamPin(HRESULT* phr, CSource* pFilter, const TestWebcamKind& kind)
    : CCapturePin("test webcam pin", phr, pFilter), m_kind(kind) {
  // The first listed format is the default, so a kind must list at least one.
  m_mtCurrent = TypeOf(kind.formats.front(), kDefaultInterval);
}

// Returns the first index whose subtype, width, height and compression match, or -1. Frame
// interval and bit count are not compared. Height keeps its sign, so top-down RGB24 at -480 does
// not match 480. The first test webcam lists RGB24 640x480 at indexes 1 and 6; the answer is 1.
int CTestWebcamPin::FindFormat(const AM_MEDIA_TYPE& mt) const {
  const VIDEOINFOHEADER* vih = VideoInfoOf(mt);
  if (vih == nullptr || mt.majortype != MEDIATYPE_Video) return -1;
  for (size_t i = 0; i < m_kind.formats.size(); ++i) {
    const TestWebcamFormat& f = m_kind.formats[i];
    const CMediaType type = TypeOf(f, kDefaultInterval);
    if (mt.subtype == type.subtype && vih->bmiHeader.biWidth == f.width && vih->bmiHeader.biHeight == f.height &&
        vih->bmiHeader.biCompression == f.code) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

HRESULT CTestWebcamPin::SetFormat(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  const int index = FindFormat(*pmt);
  if (index < 0) return VFW_E_INVALIDMEDIATYPE;
  // Held to the end, so that the filter's state cannot change between the check and the new
  // format.
  CAutoLock lock(m_pFilter->pStateLock());
  if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
  // The program sets its format before it connects; a reconnect is not what these tests look at.
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  // VideoInfoOf cannot return null here, because FindFormat has already accepted the same type.
  const REFERENCE_TIME interval = VideoInfoOf(*pmt)->AvgTimePerFrame;
  // The type is rebuilt from the list, and only the interval is taken from the caller; zero or a
  // negative one becomes the default.
  m_mtCurrent = TypeOf(m_kind.formats[static_cast<size_t>(index)], interval > 0 ? interval : kDefaultInterval);
  return S_OK;
}

HRESULT CTestWebcamPin::GetNumberOfCapabilities(int* piCount, int* piSize) {
  if (piCount == nullptr || piSize == nullptr) return E_POINTER;
  *piCount = static_cast<int>(m_kind.formats.size());
  *piSize = m_kind.capsSize;
  return S_OK;
}

// The caller owns the type returned in *ppmt. pSCC must have room for a whole
// VIDEO_STREAM_CONFIG_CAPS, whatever size GetNumberOfCapabilities reports.
HRESULT CTestWebcamPin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
  *ppmt = nullptr;
  if (iIndex < 0) return E_INVALIDARG;
  // Past the end is S_FALSE and not an error, with *ppmt left null.
  if (iIndex >= static_cast<int>(m_kind.formats.size())) return S_FALSE;
  const TestWebcamFormat& f = m_kind.formats[static_cast<size_t>(iIndex)];
  const CMediaType type = TypeOf(f, kDefaultInterval);
  *ppmt = CreateMediaType(&type);
  if (*ppmt == nullptr) return E_OUTOFMEMORY;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  caps.guid = FORMAT_VideoInfo;
  caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = SIZE{f.width, f.height};
  caps.MinOutputSize = caps.MaxOutputSize = SIZE{f.width, f.height};
  // Intervals count units of 100 ns, so the range runs from 30 frames per second down to one,
  // 10000000 being a full second.
  caps.MinFrameInterval = kDefaultInterval;
  caps.MaxFrameInterval = 10000000;
  std::memcpy(pSCC, &caps, sizeof caps);
  return S_OK;
}

HRESULT CTestWebcamPin::OnThreadCreate() {
  ResetStreamTime();
  const VIDEOINFOHEADER* vih = CurrentFormat();
  if (vih == nullptr) return E_UNEXPECTED;
  const BITMAPINFOHEADER& bmi = vih->bmiHeader;
  // The picture does not move, so one encoding serves the whole run.
  m_frame = TestWebcamFrame(bmi.biCompression, bmi.biWidth, bmi.biHeight);
  // A format the library cannot draw sends black frames of full size.
  if (m_frame.empty()) m_frame.assign(bmi.biSizeImage, 0);
  m_nextFrame = std::chrono::steady_clock::now();
  return S_OK;
}

HRESULT CTestWebcamPin::FillBuffer(IMediaSample* pSample) {
  const VIDEOINFOHEADER* vih = CurrentFormat();
  const REFERENCE_TIME interval = vih != nullptr && vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : kDefaultInterval;
  std::this_thread::sleep_until(m_nextFrame);
  // Steps from the previous due time and not from now, so time spent on delivery does not slow the
  // rate; after a delay, frames follow without sleeping until the schedule is caught up. Dividing
  // by 10 turns 100 ns units into microseconds: 333333 becomes 33333.
  m_nextFrame += std::chrono::microseconds(interval / 10);
  StampSample(pSample);
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  // Never copies more than the sample holds. A negative size becomes 0 before the cast, which
  // would otherwise make it huge.
  const size_t length = std::min(m_frame.size(), static_cast<size_t>(std::max<LONG>(pSample->GetSize(), 0)));
  if (data != nullptr) std::memcpy(data, m_frame.data(), length);
  // Tells the receiver where the data ends, as a JPEG can be shorter than the buffer.
  pSample->SetActualDataLength(static_cast<LONG>(length));
  return S_OK;
}

#include "ornvis/engine/VideoCapture.h"

#include <utility>
#include <vector>

#include "include/Feedgate.h"
#include "ornvis/engine/OwnedMediaType.h"
#include "ornvis/engine/WebcamResolutions.h"
#include "platform/base/Unicode.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {

CCaptureTexts VideoCaptureTexts() {
  CCaptureTexts texts("CVideoCapture", "StartCapture", "Video");
  texts.Override(CaptureText::GraphNull, "Can not create {K} graph");
  texts.Override(CaptureText::RotRegister, "pROT->Register() failed: 0x%08X\n");
  // Here a refused format is an error, reported without the size.
  texts.Override(CaptureText::ResolutionSetFormat,
                 "{C}::SetVideoResolutionCore() -m_pAMStreamConfigVideo->SetFormat(&pmt) error  0x%x");
  texts.Override(CaptureText::CapabilityRead,
                 "{C}::SetWebCamResolution() - m_pAMStreamConfigVideo->GetStreamCaps()- failed");
  return texts;
}

const CCaptureGraph::NullRendererTexts kNullRendererTexts = {
    "{C}::StartCapture() -CoCreateInstance(CLSID_NullRenderer) error 0x%x",
    "{C}::StartCapture() - m_pGraph->AddFilter(pVideoNullRenderer) error 0x%x",
    nullptr,
    "{C}::StartCapture() - m_pGraph->Connect(pOutPin) error 0x%x",
};
}  // namespace

CVideoCapture::CVideoCapture(void* context, int width, int height, int fps, SampleBufferCallback callback,
                             std::string name, bool useDevice)
    : CRecordingGraph(VideoCaptureTexts()),
      m_bUseDevice(useDevice),
      m_strSourceName(std::move(name)),
      m_FramecatchCB(callback, context) {
  m_nWidth = width;
  m_nHeight = height;
  m_nFrameRate = fps;
}

CVideoCapture::~CVideoCapture() {
  // The streaming thread stops, and the grabber lets go of the callback, before the callback object goes
  // with this object's members; the graph itself is emptied afterwards.
  DetachGrabber();
}

BYTE CVideoCapture::StartCapture() {
  if (m_bError) return 1;
  DetachGrabber();
  if (!SetUpGraph(true) || !AddSource()) return 1;
  CGraphRef<IPin> sourceOut;
  if (FAILED(GetPin(m_pSource, 1, sourceOut.put()))) {
    ReportText("Cannot get an output pin for webcam capture");
    return 1;
  }
  // A device takes its format before it is connected (few can change a connected pin); the program's own
  // source is connected first, then sized, and reconnects at that size when its format is set.
  if (m_bUseDevice && !SetSourceFormat()) return 1;
  CGraphRef<IPin> grabberOut;
  if (!AddGrabber(sourceOut.get(), grabberOut.put()) ||
      !AddNullRenderer(u"Null Video(by Orn.)", grabberOut.get(), kNullRendererTexts)) {
    return 1;
  }
  if (!m_bUseDevice && (!SizeSource() || !SetSourceFormat())) return 1;
  return PlayVideo() ? 0 : 1;
}

bool CVideoCapture::SetSourceFormat() {
  SetWebCamResolution(m_nWidth, m_nHeight);
  if (m_bError) return false;
  return SetFrameRate(m_nFrameRate);
}

bool CVideoCapture::AddSource() {
  if (m_bUseDevice) {
    HRESULT hr = FindWebCam(&m_pSource, m_strSourceName);
    if (m_bError) return false;
    if (hr != S_OK || m_pSource == nullptr) {
      SafeRelease(m_pSource);
      ShowErrorPattern("{C}::FindWebCam() - no filter");
      return false;
    }
  } else {
    HRESULT hr = CreateObjectFromPath(CLSID_OrnFeedgateSource, m_strSourceLibrary, nullptr, &m_pSource);
    if (FAILED(hr) || m_pSource == nullptr) {
      // A class object the library refuses has only been logged so far.
      if (!m_bError) ShowErrorPattern("{C}::CreateObjectFromPath()- no filter 0x%x", FAILED(hr) ? hr : E_POINTER);
      SafeRelease(m_pSource);
      return false;
    }
  }
  HRESULT hr = m_pGraph->AddFilter(m_pSource, Utf8ToUtf16(m_strSourceName).c_str());
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::StartCapture() - m_pGraphVideo->AddFilter(m_pSrcFilterVideo) - error 0x%X", hr);
    return false;
  }
  return true;
}

bool CVideoCapture::AddGrabber(IPin* pSourceOut, IPin** ppGrabberOut) {
  static const GrabberTexts kTexts = {
      "{C}::StartCapture() - CoCreateInstance(CLSID_SampleGrabber) error 0x%X",
      "{C}::StartCapture() - pVideoGrabber->QueryInterface(IID_ISampleGrabber) error 0x%X",
      "{C}::StartCapture() - m_pGraphVideo->AddFilter(pFramecatch) error 0x%X",
      "Cannot get pins from Video grabbber capture.",
      "{C}::StartCapture() - m_pGraphVideo->Connect(pOutPin) error 0x%X",
  };
  CGraphRef<IPin> grabberIn;
  if (!AddSampleGrabber(pSourceOut, u"Video Grabber Capture", kTexts, grabberIn.put(), ppGrabberOut)) return false;
  // The grabber keeps to this kind of picture. It compares major, sub and format type only, so the source
  // may still reconnect at another size when its format is set below.
  AM_MEDIA_TYPE connected{};
  if (SUCCEEDED(pSourceOut->ConnectionMediaType(&connected))) {
    m_pSampleGrabber->SetMediaType(&connected);
    FreeMediaType(connected);
  }
  m_pSampleGrabber->SetOneShot(FALSE);
  m_pSampleGrabber->SetBufferSamples(FALSE);
  m_pSampleGrabber->SetCallback(&m_FramecatchCB, 1);
  return true;
}

bool CVideoCapture::SizeSource() {
  IFeedgate* pFeedgate = nullptr;
  HRESULT hr = m_pSource->QueryInterface(IID_IFeedgate, reinterpret_cast<void**>(&pFeedgate));
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::StartCapture() - >QueryInterface(IID_IFeedgate) - error 0x%X", hr);
    return false;
  }
  pFeedgate->SetFrameSize(m_nWidth, m_nHeight);
  pFeedgate->Release();
  return true;
}

void CVideoCapture::SetWebCamResolution(int width, int height) {
  if (FAILED(CheckAMStreamConfigInterfaceVideo())) return;
  int count = 0;
  int size = 0;
  if (FAILED(m_pAMStreamConfig->GetNumberOfCapabilities(&count, &size)) || size != kVideoCapabilitySize) return;
  if (!SetExactRgbResolution(width, height, count) && !m_bError) SetClosestResolution(width, height);
}

bool CVideoCapture::SetExactRgbResolution(int width, int height, int count) {
  for (int i = 0; i < count; ++i) {
    OwnedMediaType mt;
    if (!ReadCapability(i, &mt.pmt)) return false;
    const VIDEOINFOHEADER* vih = mt.VideoInfo();
    if (vih != nullptr && mt.pmt->subtype == MEDIASUBTYPE_RGB24 && vih->bmiHeader.biCompression == BI_RGB &&
        vih->bmiHeader.biWidth == width && vih->bmiHeader.biHeight == height) {
      // Setting it makes a connected source reconnect at that size.
      HRESULT hr = m_pAMStreamConfig->SetFormat(mt.pmt);
      if (FAILED(hr)) LogText(CaptureText::ResolutionSetFormat, hr);
      return true;
    }
  }
  return false;
}

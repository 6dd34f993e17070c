/*
 * Feeds a webcam's pictures to the mixer from a capture graph of its own, by one of two routes.
 * The first links webcam, frame-tap filter and null renderer, and accepts whatever size the webcam
 * ends up with. If that link cannot be made, the second drops the frame-tap filter, insists on a
 * YUV format of exactly the wanted size and goes through a decoder and a sample grabber. On both
 * routes m_nWidth and m_nHeight carry the size to the mixer before frames flow. The constructor
 * runs the whole build and leaves the result in m_bReady.
 */
#include "ornvis/engine/PiPEngineWebcam.h"

#include <cstdio>
#include <cstdlib>

#include "include/OrnDecoderSettings.h"
#include "ornvis/engine/DecoderSettings.h"
#include "ornvis/engine/WebcamCapture.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/GraphPinCategory.h"

#include "ornvis/engine/OwnedMediaType.h"
#include "ornvis/engine/PiPEngine.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/GraphRef.h"

// The mixer pointer is copied without taking a reference, so g_pInsetmix must be set before
// construction and the mixer must outlive this object's streaming. The wanted size is stored
// first, as the value that stands when the webcam's format cannot be read.
CPiPEngineWebcam::CPiPEngineWebcam(ICaptureOwner* owner, const std::string& name)
    : CCaptureGraph(owner, CCaptureTexts("CPiPEngineWebcam", "BuildWebcamVideoGraph"), Reporting::ErrorBox),
      m_pInsetmix(g_pInsetmix) {
  m_nWidth = kWantedWidth;
  m_nHeight = kWantedHeight;
  m_nFrameRate = kFrameRate;
  m_bReady = BuildWebcamVideoGraph(name);
}

CPiPEngineWebcam::~CPiPEngineWebcam() {
  // The sample grabber calls into m_pFramecatchCB on the streaming thread: stop first, then let the
  // grabber drop it, all before the members go (the toolkit's destructor runs after them).
  StopVideo();
  // The 1 names the buffer callback, the same kind the grabber was set up for. On the frame-tap
  // route there is no sample grabber and the pointer is still null.
  if (m_pSampleGrabber != nullptr) m_pSampleGrabber->SetCallback(nullptr, 1);
  SafeRelease(m_pSampleGrabber);
}

bool CPiPEngineWebcam::BuildWebcamVideoGraph(const std::string& name) {
  if (m_pInsetmix == nullptr || !SetUpGraph(true)) return false;
  // The user chose this webcam for the inset: when it is gone, say so, or the inset just vanishes.
  if (FindWebCam(&m_pSource, name) != S_OK || m_pSource == nullptr) {
    ShowErrorPattern("{C}::{B}() - the webcam %s is not found; PiP is not shown.", 0, {name});
    return false;
  }
  std::u16string filterName(name.begin(), name.end());
  HRESULT hr = m_pGraph->AddFilter(m_pSource, filterName.c_str());
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - m_pGraphVideo->AddFilter(m_pSrcFilterVideo) - error 0x%X", hr);
    return false;
  }
  CGraphRef<IPin> pOutPin;
  if (FAILED(GetPin(m_pSource, 1, pOutPin.put()))) {
    ShowErrorPattern("Cannot get an output pin for webcam");
    return false;
  }
  static const GrabberTexts kTexts = {"{C}::{B}() - CoCreateInstance(CLSID_OrnFramecatchFilter) error 0x%X",
                                      "{C}::{B}() - pFramecatch->QueryInterface(IID_IOrnFramecatch) error 0x%X",
                                      "{C}::{B}() - m_pGraphVideo->AddFilter(pFramecatch) error 0x%X"};
  if (!CreateGrabber(u"Video Grabber", kTexts)) return false;
  // The order counts: ask for the wanted size, read back what the webcam really took, then tell
  // the frame-tap filter and the mixer. A webcam that settles on 320 x 240 is then announced as
  // 320 x 240, not as 640 x 480.
  SetWebCamResolution(kWantedWidth, kWantedHeight);
  TakeCurrentSize();
  if (!ConfigFramecatch()) return false;
  IPin* pGrabberIn = nullptr;
  IPin* pGrabberOut = nullptr;
  GetGrabberPins(&pGrabberIn, &pGrabberOut);
  if (pGrabberIn == nullptr || pGrabberOut == nullptr) {
    ShowErrorPattern("{C}::{B}() - Cannot get pins from Video grabbber.");
    return false;
  }
  // The rate is set while the webcam's pin is still unconnected. A failure here ends the build;
  // the YUV route is not tried.
  if (!SetFrameRate(m_nFrameRate)) return false;
  hr = m_pGraph->Connect(pOutPin.get(), pGrabberIn);
  // This one code leads to the YUV route; other failures are reported and end the build. The pin
  // reference is dropped first, since RenderStream finds the webcam's pin from m_pSource by
  // itself.
  if (hr == VFW_E_CANNOT_CONNECT) {
    pOutPin = {};
    return BuildWebcamVideoGraphPlus();
  }
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - m_pGraphVideo->Connect(pOutPin, pFramecatchInPin) error 0x%X", hr);
    return false;
  }
  static const NullRendererTexts kRendererTexts = {
      "{C}::{B}() -CoCreateInstance(CLSID_NullRenderer) error 0x%x", "{C}::{B}() - AddFilter(pVideoNullRenderer) error 0x%x",
      nullptr, "{C}::{B}() - m_pGraph->Connect(pOutPin) error 0x%x"};
  return AddNullRenderer(u"Null Video(by Orn.)", pGrabberOut, kRendererTexts);
}

// Returns nothing because missing the wanted size is no failure: TakeCurrentSize reads the outcome
// afterwards. The closest size is the fallback both when the webcam offers no format interface and
// when it has no exact RGB format.
void CPiPEngineWebcam::SetWebCamResolution(int width, int height) {
  if (FAILED(CheckAMStreamConfigInterfaceVideo())) {
    SetClosestResolution(width, height);
    return;
  }
  if (!SetExactRgbResolution(width, height)) SetClosestResolution(width, height);
}

void CPiPEngineWebcam::TakeCurrentSize() {
  // Whatever the resolution steps managed, the webcam sends the format it has now: the frame-tap filter
  // accepts only the size it is told, and the mixer must scale from the real one.
  if (FAILED(CheckAMStreamConfigInterfaceVideo())) return;
  OwnedMediaType mt;
  if (FAILED(m_pAMStreamConfig->GetFormat(&mt.pmt))) return;
  const VIDEOINFOHEADER* vih = mt.VideoInfo();
  // A bitmap height is negative when the rows run top down, so -480 is stored as 480. A header
  // with no usable width or height leaves the earlier size in place.
  if (vih != nullptr && vih->bmiHeader.biWidth > 0 && vih->bmiHeader.biHeight != 0) {
    m_nWidth = vih->bmiHeader.biWidth;
    m_nHeight = std::abs(vih->bmiHeader.biHeight);
  }
}

// Input and output sizes are equal, so the frame-tap filter is not asked to scale; resizing is
// left to the mixer, which gets the same numbers. This must run after TakeCurrentSize and before
// the pins are connected.
bool CPiPEngineWebcam::ConfigFramecatch() {
  // The context is asked first, as the mixer hands both out together.
  void* context = m_pInsetmix->GetCallbackContext();
  m_pGrabber->SetCallback(m_pInsetmix->GetCallback24(), context);
  m_pGrabber->SetInputSize(m_nWidth, m_nHeight);
  m_pGrabber->SetOutputSize(m_nWidth, m_nHeight);
  m_pInsetmix->SetSourceSize(m_nWidth, m_nHeight);
  return true;
}


// Takes over a graph that already holds the webcam. It picks a YUV code, sets the matching format,
// adds grabber and decoder, then joins the chain in two steps: webcam through decoder to grabber,
// and grabber to null renderer.
bool CPiPEngineWebcam::BuildWebcamVideoGraphPlus() {
  // The frame-tap filter goes; the sample grabber takes its place behind a decoder.
  CGraphRef<IBaseFilter> framecatch;
  // The filter is reached through m_pGrabber, so it has to leave the graph before that reference
  // is released.
  if (SUCCEEDED(m_pGrabber->QueryInterface(IID_IBaseFilter, framecatch.put_void()))) {
    m_pGraph->RemoveFilter(framecatch.get());
  }
  SafeRelease(m_pGrabber);
  LogPattern(
      "{C}::{B}() - No combination of intermediate filters could be found to make the connection 0x80040217. "
      "Try another way for connect.");
  m_nYUVCode = GetTypeYUV(kWantedWidth, kWantedHeight);
  // GetTypeYUV has already told the user the reason.
  if (m_nYUVCode == -1) return false;
  if (!SetYUVFormat(kWantedWidth, kWantedHeight, m_nFrameRate)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphPlus()- Cannot set the reolution: %ip", 0,
                     {static_cast<long long>(kWantedHeight)});
    return false;
  }
  // TakeCurrentSize may have stored another size on the first route, say 1280 x 720. SetYUVFormat
  // has since set exactly 640 x 480, and the mixer must scale from that.
  m_nWidth = kWantedWidth;
  m_nHeight = kWantedHeight;
  // The context is asked first, as the mixer hands both out together.
  void* context = m_pInsetmix->GetCallbackContext();
  // Kept in a member because the sample grabber is given a plain pointer to it and calls it for as
  // long as the graph streams.
  m_pFramecatchCB = std::make_unique<CFramecatchCB>(m_pInsetmix->GetCallback32(), context);
  m_pInsetmix->SetSourceSize(m_nWidth, m_nHeight);
  CGraphRef<IBaseFilter> grabber, decoder;
  // The order inside the condition matters: AddSampleGrabber fills m_pSampleGrabber, which
  // ConfigSampleGrabber then uses. RGB32 has to agree with the 32-bit callback chosen above.
  if (!AddSampleGrabber(grabber.put()) || !ConfigSampleGrabber(m_pSampleGrabber, MEDIASUBTYPE_RGB32, m_pFramecatchCB.get()) || !AddYUVDecoder(decoder.put())) return false;
  HRESULT hr = m_pCaptureBuilder->RenderStream(nullptr, &MEDIATYPE_Video, m_pSource, decoder.get(), grabber.get());
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphPlus()- RenderStream(pGrabber) error 0x%x", hr);
    return false;
  }
  CGraphRef<IBaseFilter> renderer;
  hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.put_void());
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphPlus() -CoCreateInstance(CLSID_NullRenderer) error 0x%x", hr);
    return false;
  }
  hr = m_pGraph->AddFilter(renderer.get(), u"Null Video(by Orn.)");
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphPlus() - AddFilter(pVideoNullRenderer) error 0x%x", hr);
    return false;
  }
  // The null renderer is named explicitly, because with a null last argument RenderStream would
  // pick a default video renderer and open a window.
  hr = m_pCaptureBuilder->RenderStream(nullptr, &MEDIATYPE_Video, grabber.get(), nullptr, renderer.get());
  if (FAILED(hr)) {
    ShowErrorPattern(" {C}::BuildWebcamVideoGraphPlus()- RenderStream(pVideoNullRenderer) error 0x%x", hr);
    return false;
  }
  return true;
}

// Works in two passes: gather the compression codes of the fitting capabilities in the driver's
// order, then take the first one YuvFormatName knows. Success also sets m_guidYUV, which
// SetYUVFormat needs.
int CPiPEngineWebcam::GetTypeYUV(int width, int height) {
  if (m_pCaptureBuilder == nullptr) {
    ShowErrorPattern("{C}::GetTypeYUV()- No init m_pCaptureBuilderVideo in the graph");
    return -1;
  }
  // An earlier step may have left an interface here; FindInterface would overwrite the pointer and
  // its reference would be lost.
  SafeRelease(m_pAMStreamConfig);
  HRESULT hr = m_pCaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pSource,
                                                IID_IAMStreamConfig, reinterpret_cast<void**>(&m_pAMStreamConfig));
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::GetTypeYUV()- FindInterface(&PIN_CATEGORY_CAPTURE) error 0x%x", hr);
    return -1;
  }
  std::vector<DWORD> codes;
  int count = 0, size = 0;
  // A driver reporting another structure size is not read at all; the list stays empty and ends in
  // the message below.
  if (SUCCEEDED(m_pAMStreamConfig->GetNumberOfCapabilities(&count, &size)) && size == kVideoCapabilitySize) {
    for (int i = 0; i < count; ++i) {
      OwnedMediaType mt;
      // Only whole video-information headers are read: the block comes from the webcam's driver.
      const VIDEOINFOHEADER* vih = ReadCapability(i, &mt.pmt) ? mt.VideoInfo() : nullptr;
      // One equal side is enough, so a 640 x 360 entry counts for 640 x 480. The code found is
      // therefore no promise that the exact size exists; SetYUVFormat checks both sides.
      if (vih != nullptr && (vih->bmiHeader.biWidth == width || vih->bmiHeader.biHeight == height)) {
        codes.push_back(vih->bmiHeader.biCompression);
      }
    }
  }
  if (codes.empty()) {
    ShowErrorPattern("{C}::GetTypeYUV()- No YUV format.");
    return -1;
  }
  for (DWORD code : codes) {
    if (const char* formatName = YuvFormatName(code)) {
      // Subtypes of this family differ in Data1 alone, so YUY2 lends the remaining fields. Code
      // 0x3231564E, for instance, gives the NV12 subtype.
      m_guidYUV = MEDIASUBTYPE_YUY2;
      m_guidYUV.Data1 = code;  // the platform's subtype of a four-character code
      LogPattern("{C}::GetTypeYUV()- Select YUV format: 0x%x %s", 0,
                 {static_cast<long long>(code), std::string(formatName)});
      return static_cast<int>(code);
    }
  }
  ShowErrorPattern("{C}::GetTypeYUV()- No suitable YUV format for that camera.");
  std::string text = "Available formats:\n";
  for (DWORD code : codes) {
    // The longest line is 0x, eight hex digits, a line feed and the closing zero: 12 of the 16
    // characters.
    char line[16];
    std::snprintf(line, sizeof line, "0x%x\n", static_cast<unsigned>(code));
    text += line;
  }
  if (m_pOwner != nullptr) m_pOwner->Log(text);
  return -1;
}

// Tries the capabilities in order until the webcam accepts one with the chosen subtype, code and
// exact size. GetTypeYUV must have run before, as it supplies the subtype and the code.
bool CPiPEngineWebcam::SetYUVFormat(int width, int height, int fps) {
  if (fps <= 0 || m_nYUVCode == -1 || FAILED(CheckAMStreamConfigInterfaceVideo())) return false;
  int count = 0, size = 0;
  if (FAILED(m_pAMStreamConfig->GetNumberOfCapabilities(&count, &size)) || size != kVideoCapabilitySize) return false;
  for (int i = 0; i < count; ++i) {
    OwnedMediaType mt;
    // A capability that cannot be read ends the search here, whereas GetTypeYUV passes over it.
    if (!ReadCapability(i, &mt.pmt)) return false;
    VIDEOINFOHEADER* vih = mt.VideoInfo();
    if (vih == nullptr || mt.pmt->subtype != m_guidYUV || vih->bmiHeader.biWidth != width ||
        vih->bmiHeader.biHeight != height || vih->bmiHeader.biCompression != static_cast<DWORD>(m_nYUVCode)) {
      continue;
    }
    // The unit is 100 nanoseconds: 10000000 / 25 = 400000, which is 40 ms a frame. The test for
    // fps <= 0 at the top keeps this division valid.
    vih->AvgTimePerFrame = 10000000 / fps;
    if (SUCCEEDED(m_pAMStreamConfig->SetFormat(mt.pmt))) return true;
  }
  return false;
}

// Yields two references to one filter: the caller's in ppGrabber, and m_pSampleGrabber, which the
// destructor releases after clearing the callback.
bool CPiPEngineWebcam::AddSampleGrabber(IBaseFilter** ppGrabber) {
  HRESULT hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(ppGrabber));
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphPlus()- CoCreateInstance(CLSID_SampleGrabber) error 0x%x", hr);
    return false;
  }
  hr = (*ppGrabber)->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&m_pSampleGrabber));
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphPlus()- QueryInterface(IID_ISampleGrabber) error 0x%x", hr);
    return false;
  }
  hr = m_pGraph->AddFilter(*ppGrabber, u"Video Grabber");
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphPlus()- AddFilter(pGrabber) error 0x%x", hr);
    return false;
  }
  return true;
}

bool CPiPEngineWebcam::AddYUVDecoder(IBaseFilter** ppDecoder) {
  if (FAILED(CreateObjectFromPath(CLSID_OrnVideoDecoder, "OrnVideo.ax", nullptr, ppDecoder))) return false;
  HRESULT hr = m_pGraph->AddFilter(*ppDecoder, u"OrnVideoDecoder");
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphPlus() - AddFilter(pOrnVideoDecoder) - err 0x%x", hr);
    return false;
  }
  IOrnVideoSettings* pSettings = nullptr;
  // The settings are optional: a decoder without this interface stays in the graph as it is, and
  // the step still succeeds.
  if (SUCCEEDED((*ppDecoder)->QueryInterface(IID_IOrnVideoSettings, reinterpret_cast<void**>(&pSettings)))) {
    ApplyVideoDecoderSettings(pSettings, VideoDecoderCaller::WebcamCompressed);
    pSettings->Release();
  }
  return true;
}

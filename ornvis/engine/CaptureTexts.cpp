/*
 * Turns a message id into finished text for one capture class. Pattern holds the shared wording,
 * and a CCaptureTexts object adds its three names and its own overrides. Get prefers an override
 * to the shared pattern and passes the result through Expand, which fills in the names and leaves
 * the printf conversions alone. The number and order of those conversions are therefore an
 * agreement with the code that supplies the arguments, and a changed or overriding pattern has to
 * keep to it.
 */
#include "ornvis/engine/CaptureTexts.h"

#include <utility>

namespace {
// {C} class, {B} builder, {K} graph kind. The texts stand as the program has always written them, double
// spaces and spelling included: logs and support scripts search for them.
const char* Pattern(CaptureText id) {
  // There is no default case, which lets a compiler warn about an id without a text. Such an id
  // would fall through to the empty string at the end.
  switch (id) {
    case CaptureText::GraphCreate: return "{C}::{B}() - CoCreateInstance(CLSID_FilterGraph) - err 0x%X";
    // With the names from the header's example and the default kind, this becomes
    // "CWebcamCapture::BuildWebcamVideoGraph() - Can not create Video graph".
    case CaptureText::GraphNull: return "{C}::{B}() - Can not create {K} graph";
    case CaptureText::BuilderCreate: return "{C}::{B}() - CoCreateInstance(CLSID_CaptureGraphBuilder2) - err 0x%X";
    // Method names shared by the classes are spelled out in the pattern; {B} serves the messages
    // of the graph builder, whose name differs from class to class.
    case CaptureText::RotTable: return "{C}::AddToRot() - GetRunningObjectTable() - err 0x%X";
    // Only the listening graph reports a moniker that cannot be made (its own wording).
    case CaptureText::RotMoniker: return "";
    case CaptureText::RotRegister: return "{C}::AddToRot() - pROT->Register() failed: 0x%X";
    case CaptureText::DevEnumCreate: return "{C}::FindWebCam() - CoCreateInstance(CLSID_SystemDeviceEnum) error 0x%X.";
    case CaptureText::CategoryEnum:
      return "{C}::FindWebCam() - CoCreateInstance(CLSID_VideoInputDeviceCategory) error 0x%X.";
    // Takes two arguments, the library's name as a string and then the error code.
    case CaptureText::LoadLibrary: return "{C}::CreateObjectFromPath()- LoadLibrary(%s) error 0x%x";
    case CaptureText::GetProcAddress: return "{C}::CreateObjectFromPath()- GetProcAddress(m_hLib) error 0x%x";
    case CaptureText::ClassNotAvailable:
      return "{C}::CreateObjectFromPath()-  CLASS_E_CLASSNOTAVAILABLE ClassFactory cannot supply requested class.";
    case CaptureText::NoFactory: return "{C}::CreateObjectFromPath()- no interface";
    case CaptureText::CreateInstance: return "{C}::CreateObjectFromPath()- CreateInstance(NULL) error 0x%x";
    case CaptureText::MediaControl:
      return "{C}::CheckMediaControlInterface() - pGraph->QueryInterface(IID_IMediaControl) err 0x%X";
    case CaptureText::DeviceBusy: return "The device has been captured by other app or is not functioning.";
    case CaptureText::Run: return "{C}::PlayVideo() - m_pMediaControlVideo->Run() error 0x%X";
    case CaptureText::Play: return "{C}::Play()- error 0x%x";
    case CaptureText::Pause: return "{C}::Pause()- error 0x%x";
    case CaptureText::RemoveFilter: return "{C}::ReleaseGraph() - m_pGraph->RemoveFilter() error 0x%X";
    case CaptureText::StreamConfig:
      return "{C}::CheckAMStreamConfigInterfaceVideo() - m_pCaptureBuilderVideo->FindInterface(&PIN_CATEGORY_CAPTURE) "
             "error 0x%X";
    // Only the recording sources say it (their own wording); the preview classes walk on silently.
    case CaptureText::CapabilityRead: return "";
    case CaptureText::ResolutionGetFormat:
      return "{C}::SetVideoResolutionCore() -m_pAMStreamConfigVideo->GetFormat(&pmt) error  0x%x";
    case CaptureText::ResolutionSetFormat:
      // SetVideoResolutionCore supplies the code, then width and height: a refused 640 by 480 with
      // E_FAIL ends in "0x80004005 640x480".
      return "{C}::SetVideoResolutionCore() -m_pAMStreamConfigVideo->SetFormat(&pmt) error  0x%x %dx%d";
    // The number is the refused rate, not an error code; SetFrameRate passes 0 as the code beside
    // it.
    case CaptureText::RateNone: return "{C}::SetFrameRate - frame rate %d";
    case CaptureText::RateFindInterface: return "{C}::SetFrameRate - m_pCaptureBuilderVideo->FindInterface() -error 0x%X";
    case CaptureText::RateGetFormat: return "{C}::SetFrameRate - m_pAMStreamConfigVideo->GetFormat(&pmt) -error 0x%X";
    case CaptureText::RateUnknownFormat: return "{C}::SetFrameRate - cannoet define video format";
    // Like DeviceBusy, this has no marker and reads the same for every class.
    case CaptureText::RateRunning: return "Stop graph";
    case CaptureText::RateSetFormat: return "{C}::SetFrameRate - m_pAMStreamConfigVideo->SetFormat(&pmt) -error 0x%X";
    case CaptureText::ConverterCreate: return "{C}::{B}()- CoCreateInstance(CLSID_ColorConverter)error 0x%x";
    case CaptureText::ConverterAdd: return "{C}::{B}()- AddFilter(pConverter) error 0x%x";
    case CaptureText::ConverterPins: return "{C}::{B}()- cannot create pins for Color Converter";
    case CaptureText::ConverterConnect: return "{C}::{B}()- Connect(pFramecatchOutPin) error 0x%x";
    case CaptureText::RendererCreate: return "{C}::{B}()- CoCreateInstance(CLSID_VideoMixingRenderer)error 0x%x";
    case CaptureText::RendererAdd: return "{C}::{B}()- AddFilter(pVmr, L\"Video Mixing Renderer (Orn)\")error 0x%x";
    case CaptureText::RendererConfig: return "{C}::{B}()- pVmr->QueryInterface(IID_IVMRFilterConfig)error 0x%x";
    case CaptureText::RenderingMode: return "{C}::{B}()- pConfig->SetRenderingMode(VMRMode_Windowless)error 0x%x";
    case CaptureText::WindowlessControl: return "{C}::{B}()- QueryInterface(IID_IVMRWindowlessControl)error 0x%x";
    case CaptureText::ClippingWindow: return "{C}::{B}()- SetVideoClippingWindow(hwndVideo)error 0x%x";
    case CaptureText::RendererConnect: return "{C}::{B}()- m_pGraph->Connect(pConverterOutPin)error 0x%x";
    case CaptureText::VideoPosition: return "{C}::{B}()- SetVideoPosition(&rcSrc)error 0x%x";
    case CaptureText::PositionNoRenderer: return "{C}::SettVideoPosition()- error: VMR not init";
    case CaptureText::PositionRefused: return "{C}::SettVideoPosition()- SetVideoPosition(&rcSrc)error 0x%x";
    case CaptureText::Repaint: return "{C}::RepaintVideo()- m_pIVMRWindowlessControl->RepaintVideo(hwnd)error 0x%x";
    case CaptureText::AdNotReady: return "{C}::AddAD() - failed init.";
    // The two conversions take the size of the ad; no error code belongs to this text.
    case CaptureText::AdSize: return "{C}::AddAd()-  error: failed ad size %ix%i";
    case CaptureText::AdBitmap: return "{C}::AddAd()-  CreateDIBSection(hdcBmp) error";
    case CaptureText::AdMixer: return "{C}::AddAd()-  QueryInterface(IID_IVMRMixerBitmap9) error 0x%x.";
    case CaptureText::AdSet: return "{C}::AddAd()-  SetAlphaBitmap(&bmpInfo) error 0x%x.";
    case CaptureText::RemoveAdNotReady: return "{C}::RemoveAD() - failed init.";
    case CaptureText::RemoveAdMixer: return "{C}::RemoveAD()-  QueryInterface(IID_IVMRMixerBitmap9) error 0x%x.";
    case CaptureText::RemoveAdSet: return "{C}::RemoveAD()-  SetAlphaBitmap(&bmpInfo) error 0x%x.";
  }
  return "";
}

// The search resumes behind the inserted text, so a replacement that contains the marker itself is
// not expanded again and cannot loop forever. An empty replacement simply removes the marker. from
// must not be empty, since an empty string is found at every position.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}
}  // namespace

CCaptureTexts::CCaptureTexts(std::string className, std::string builderName, std::string graphKind)
    : m_className(std::move(className)), m_builderName(std::move(builderName)), m_graphKind(std::move(graphKind)) {}

// An override wins even when it is an empty string. Expansion works on a copy, so the stored
// pattern keeps its markers and can be expanded again on the next call.
std::string CCaptureTexts::Get(CaptureText id) const {
  auto own = m_overrides.find(id);
  return Expand(own != m_overrides.end() ? own->second : Pattern(id));
}

// The three passes run one after another over the same text: a class name containing "{B}" would
// have that part replaced by the second pass. Text without markers comes back unchanged.
std::string CCaptureTexts::Expand(std::string text) const {
  ReplaceAll(&text, "{C}", m_className);
  ReplaceAll(&text, "{B}", m_builderName);
  ReplaceAll(&text, "{K}", m_graphKind);
  return text;
}

// A second override for the same id replaces the first. The pattern is stored with its markers and
// expanded when Get asks for it.
void CCaptureTexts::Override(CaptureText id, std::string pattern) { m_overrides[id] = std::move(pattern); }

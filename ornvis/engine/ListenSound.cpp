#include "ornvis/engine/ListenSound.h"

#include "platform/devices/PulseAudioRenderer.h"
#include "platform/devices/PulseDefaultSink.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/CategoryGuids.h"

namespace {
// The virtual audio device is known by this word in one of its names; case counts.
bool NamesTheVirtualDevice(const std::string& name) { return name.find("Ornvis") != std::string::npos; }

// The default audio renderer is listed with the filter mapper when a listening graph first renders, so that
// rendering the device's pin ends in it. A listing that failed is tried again by the next graph.
void ListDefaultRendererOnce() {
  static bool listed = false;
  if (!listed) listed = SUCCEEDED(CPulseAudioRenderer::RegisterWithMapper());
}
}  // namespace

CListenSound::CListenSound(ICaptureOwner* owner)
    : CCaptureGraph(owner, CCaptureTexts("CListenSound", "BuildGraph", "Audio"), Reporting::Log) {
  // This class words its messages its own way; logs and support scripts search for them as they stand.
  m_texts.Override(CaptureText::GraphCreate, "{C}::{B}() - CoCreateInstance(CLSID_FilterGraph) - err 0x%x.");
  m_texts.Override(CaptureText::BuilderCreate, "{C}::{B}() - CoCreateInstance(CLSID_CaptureGraphBuilder2) - err 0x%x.");
  m_texts.Override(CaptureText::RotTable, "{C}::AddToRot() - GetRunningObjectTable() - err = 0x%x.");
  m_texts.Override(CaptureText::RotMoniker, "{C}::AddToRot() - CreateItemMoniker()  err = 0x%x.");
  m_texts.Override(CaptureText::RotRegister, "pROT->Register() failed: 0x%08X.\\n");
  m_texts.Override(CaptureText::DevEnumCreate,
                   "{C}::FindOrnvisAudioCapture() -  CoCreateInstance(CLSID_SystemDeviceEnum) err 0x%x");
  m_texts.Override(CaptureText::CategoryEnum,
                   "{C}::FindOrnvisAudioCapture() - pDevEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory) "
                   "err 0x%x");
  m_texts.Override(CaptureText::MediaControl,
                   "{C}::CheckMediaControlInterface() - pGraph->QueryInterface(IID_IMediaControl) err 0x%x.");
  m_texts.Override(CaptureText::DeviceBusy,
                   "{C}::PlayAudio() - The device has been captured by other app or is not functioning.");
  m_texts.Override(CaptureText::Run, "{C}::PlayAudio() - m_pMediaControlVideo->Run() error 0x%X");
  m_bReady = BuildGraph();
  if (m_bReady) m_bReady = PlayAudio();
}

bool CListenSound::BuildGraph() {
  if (!SetUpGraph(true)) return false;
  // The graph keeps its own reference to the device; this one goes on every path.
  CGraphRef<IBaseFilter> pOrnvisAudioDriver;
  if (FAILED(FindOrnvisAudioCapture(pOrnvisAudioDriver.put()))) return false;
  HRESULT hr = m_pGraph->AddFilter(pOrnvisAudioDriver.get(), u"Ornvis Audio Driver");
  if (FAILED(hr)) {
    LogPattern("{C}::{B}() - AddFilter(pOrnvisAudioDriver) - err 0x%x.", hr);
    return false;
  }
  CGraphRef<IPin> pOutPinOrnvisAudioDriver;
  if (FAILED(GetPin(pOrnvisAudioDriver.get(), 1, pOutPinOrnvisAudioDriver.put()))) {
    LogPattern("{C}::{B}() - cannot get output pin for OrnvisAudioDriver.");
    return false;
  }
  if (DefaultOutputIsTheDevice()) return false;
  ListDefaultRendererOnce();
  hr = m_pGraph->Render(pOutPinOrnvisAudioDriver.get());
  if (FAILED(hr)) {
    LogPattern("{C}::{B}() -  m_pGraph->Render(pOutPinOrnvisAudioDriver) - err 0x%x.", hr);
    return false;
  }
  return true;
}

HRESULT CListenSound::FindOrnvisAudioCapture(IBaseFilter** ppFilter) {
  *ppFilter = nullptr;
  m_strDevicePath.clear();
  HRESULT hr = FindDevice(CLSID_AudioInputDeviceCategory, ppFilter, [this](const DeviceNames& device) {
    if (!NamesTheVirtualDevice(device.friendlyName) && !NamesTheVirtualDevice(device.description) &&
        !NamesTheVirtualDevice(device.devicePath)) {
      return false;
    }
    m_strDevicePath = device.devicePath;
    return true;
  });
  // An empty category is no failure to the lookup, but nothing was found all the same.
  if (SUCCEEDED(hr) && *ppFilter == nullptr) hr = E_FAIL;
  return hr;
}

bool CListenSound::PlayAudio() { return PlayVideo(); }

bool CListenSound::DefaultOutputIsTheDevice() {
  PulseSinkNames sink;
  // Without a server that answers the renderer cannot play either, and its failure is what gets logged.
  if (!FindPulseDefaultSink(&sink)) return false;
  const bool monitorsItself = !m_strDevicePath.empty() && sink.monitorSource == m_strDevicePath;
  if (!monitorsItself && !NamesTheVirtualDevice(sink.name) && !NamesTheVirtualDevice(sink.description)) return false;
  LogPattern("{C}::{B}() - the default audio output \"%s\" is the virtual audio device itself; listening would play "
             "its sound back into it. Choose another default output to listen.",
             0, {sink.description.empty() ? sink.name : sink.description});
  return true;
}

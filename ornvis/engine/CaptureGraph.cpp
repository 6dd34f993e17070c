#include "ornvis/engine/CaptureGraph.h"

#include <unistd.h>

#include "ornvis/engine/PiPEngine.h"
#include "platform/com/ClassTable.h"
#include "platform/com/ItemMoniker.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/core/DShowErrors.h"

namespace {
// A device refused to run because another program holds it (the platform's sharing violation).
constexpr HRESULT kDeviceInUse = static_cast<HRESULT>(0x8007001F);
}  // namespace

CCaptureGraph::CCaptureGraph(ICaptureOwner* owner, CCaptureTexts texts, Reporting reporting)
    : m_pOwner(owner), m_texts(std::move(texts)), m_reporting(reporting) {}

CCaptureGraph::~CCaptureGraph() {
  // The inset's second source goes first: its graph feeds this one. (Called here, in the base's
  // destructor, the toolkit's own version runs, whatever the class.)
  ReleaseSecondSource();
  StopVideo();
  if (m_dwRegister != 0) {
    IRunningObjectTable* pROT = nullptr;
    if (SUCCEEDED(GetRunningObjectTable(0, &pROT))) {
      pROT->Revoke(m_dwRegister);
      pROT->Release();
    }
    m_dwRegister = 0;
    m_bRotRegistered = false;
  }
  ReleaseGraph();
  SafeRelease(m_pCaptureBuilder);
  SafeRelease(m_pGraph);
  // Only now, with every filter released, may the libraries that hold their code go.
  FreeModules();
}

std::string CCaptureGraph::Compose(const std::string& text, HRESULT code, const std::vector<MessageArg>& extra) const {
  std::vector<MessageArg> args;
  if (code != 0) args.emplace_back(static_cast<long long>(code));
  args.insert(args.end(), extra.begin(), extra.end());
  return FormatMessageText(text, args);
}

void CCaptureGraph::Deliver(bool box, const std::string& text) {
  // A message the class does not give.
  if (text.empty()) return;
  if (m_reporting == Reporting::ErrorText) {
    ReportText(text);
  } else if (m_pOwner != nullptr && box && m_reporting == Reporting::ErrorBox) {
    // Formatted here, so that the owner never reads a device name or a path as a format.
    m_pOwner->ShowError(text, 0, false);
  } else if (m_pOwner != nullptr) {
    m_pOwner->Log(text);
  }
}

void CCaptureGraph::ShowError(CaptureText id, HRESULT code, const std::vector<MessageArg>& extra) {
  Deliver(true, Compose(m_texts.Get(id), code, extra));
}

void CCaptureGraph::LogText(CaptureText id, HRESULT code, const std::vector<MessageArg>& extra) {
  Deliver(false, Compose(m_texts.Get(id), code, extra));
}

void CCaptureGraph::ShowErrorPattern(const std::string& pattern, HRESULT code, const std::vector<MessageArg>& extra) {
  Deliver(true, Compose(m_texts.Expand(pattern), code, extra));
}

void CCaptureGraph::LogPattern(const std::string& pattern, HRESULT code, const std::vector<MessageArg>& extra) {
  Deliver(false, Compose(m_texts.Expand(pattern), code, extra));
}

void CCaptureGraph::ShowLoggedRotRefusal(HRESULT code) {
  // Such a class logs a refused entry with its moniker line; the box, the only one it ever shows, names the step.
  LogText(CaptureText::RotMoniker, code);
  if (m_pOwner != nullptr) m_pOwner->ShowError(Compose(m_texts.Get(CaptureText::RotRegister), code, {}), 0, false);
}

void CCaptureGraph::ReportText(const std::string& text) {
  m_strError = text;
  m_bError = true;
}

bool CCaptureGraph::SetUpGraph(bool withCaptureBuilder) {
  if (m_pGraph != nullptr) {
    // A rebuild goes into the same graph, which stays registered.
    ReleaseGraph();
  } else {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&m_pGraph));
    if (FAILED(hr)) {
      ShowError(CaptureText::GraphCreate, hr);
      return false;
    }
    if (m_pGraph == nullptr) {
      ShowError(CaptureText::GraphNull);
      return false;
    }
  }
  if (withCaptureBuilder) {
    SafeRelease(m_pCaptureBuilder);
    HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                  reinterpret_cast<void**>(&m_pCaptureBuilder));
    if (FAILED(hr)) {
      ShowError(CaptureText::BuilderCreate, hr);
      return false;
    }
    m_pCaptureBuilder->SetFiltergraph(m_pGraph);
  }
  // The video classes go on without the table entry; the recording sources and the listening graph stop
  // at a refusal.
  HRESULT hr = AddToRot(m_pGraph, &m_dwRegister);
  return m_reporting == Reporting::ErrorBox || SUCCEEDED(hr);
}

HRESULT CCaptureGraph::AddToRot(IUnknown* pUnkGraph, DWORD* pdwRegister) {
  if (m_bRotRegistered) return S_OK;
  IRunningObjectTable* pROT = nullptr;
  HRESULT hr = GetRunningObjectTable(0, &pROT);
  if (FAILED(hr)) {
    if (m_reporting != Reporting::ErrorBox) ShowError(CaptureText::RotTable, hr);
    return E_FAIL;
  }
  char name[64];
  std::snprintf(name, sizeof name, "FilterGraph %08x pid %08x",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(pUnkGraph)), static_cast<unsigned>(getpid()));
  std::u16string wideName(name, name + std::char_traits<char>::length(name));
  IMoniker* pMoniker = nullptr;
  hr = CreateItemMoniker(u"!", wideName.c_str(), &pMoniker);
  if (SUCCEEDED(hr)) {
    hr = pROT->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, pUnkGraph, pMoniker, pdwRegister);
    if (FAILED(hr) && m_reporting == Reporting::ErrorText) ShowError(CaptureText::RotRegister, hr);
    if (FAILED(hr) && m_reporting == Reporting::Log) ShowLoggedRotRefusal(hr);
    pMoniker->Release();
  } else {
    LogText(CaptureText::RotMoniker, hr);
  }
  pROT->Release();
  m_bRotRegistered = true;
  return hr;
}

HRESULT CCaptureGraph::CheckMediaControlInterface() {
  if (m_pMediaControl != nullptr) return S_OK;
  if (m_pGraph == nullptr) return E_POINTER;
  HRESULT hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
  if (FAILED(hr)) ShowError(CaptureText::MediaControl, hr);
  return hr;
}

bool CCaptureGraph::PlayVideo() {
  HRESULT hr = CheckMediaControlInterface();
  if (SUCCEEDED(hr)) hr = m_pMediaControl->Run();
  if (SUCCEEDED(hr)) {
    m_nState = kRunning;
    return true;
  }
  m_bReady = false;
  if (hr == kDeviceInUse) {
    ShowError(CaptureText::DeviceBusy);
  } else if (m_pMediaControl != nullptr) {
    ShowError(CaptureText::Run, hr);
  }
  return false;
}

bool CCaptureGraph::Play() {
  PlaySecondSource();
  HRESULT hr = CheckMediaControlInterface();
  if (SUCCEEDED(hr)) {
    m_pMediaControl->Stop();
    hr = m_pMediaControl->Run();
  }
  if (FAILED(hr)) {
    ShowError(CaptureText::Play, hr);
    return false;
  }
  m_nState = kRunning;
  return true;
}

bool CCaptureGraph::Pause() {
  PauseSecondSource();
  HRESULT hr = CheckMediaControlInterface();
  if (SUCCEEDED(hr)) hr = m_pMediaControl->Pause();
  if (FAILED(hr)) {
    ShowError(CaptureText::Pause, hr);
    return false;
  }
  m_nState = kPaused;
  return true;
}

HRESULT CCaptureGraph::StopVideo() {
  if (m_nState == kStopped) return S_OK;
  m_nState = kStopped;
  HRESULT hr = CheckMediaControlInterface();
  return SUCCEEDED(hr) ? m_pMediaControl->Stop() : hr;
}

HRESULT CCaptureGraph::ReleaseGraph() {
  StopVideo();
  HRESULT result = S_OK;
  if (m_pGraph != nullptr) {
    // Removing a filter changes the enumeration, so it starts again after each removal.
    for (;;) {
      IEnumFilters* pEnum = nullptr;
      if (FAILED(m_pGraph->EnumFilters(&pEnum)) || pEnum == nullptr) break;
      IBaseFilter* pFilter = nullptr;
      ULONG fetched = 0;
      HRESULT next = pEnum->Next(1, &pFilter, &fetched);
      pEnum->Release();
      if (next != S_OK || pFilter == nullptr) break;
      HRESULT hr = m_pGraph->RemoveFilter(pFilter);
      pFilter->Release();
      if (FAILED(hr)) {
        if (m_reporting == Reporting::ErrorText) ShowError(CaptureText::RemoveFilter, hr);
        result = hr;
        break;
      }
    }
  }
  SafeRelease(m_pAMStreamConfig);
  SafeRelease(m_pMediaControl);
  SafeRelease(m_pWindowlessControl);
  SafeRelease(m_pRenderer);
  SafeRelease(m_pGrabber);
  SafeRelease(m_pSource);
  return result;
}

bool CCaptureGraph::CreateGrabber(const char16_t* name, const GrabberTexts& texts) {
  IBaseFilter* pFramecatch = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_OrnFramecatchFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&pFramecatch));
  if (FAILED(hr)) {
    ShowErrorPattern(texts.create, hr);
    return false;
  }
  hr = pFramecatch->QueryInterface(IID_IFramecatch, reinterpret_cast<void**>(&m_pGrabber));
  if (FAILED(hr)) {
    pFramecatch->Release();
    ShowErrorPattern(texts.query, hr);
    return false;
  }
  hr = m_pGraph->AddFilter(pFramecatch, name);
  pFramecatch->Release();
  if (FAILED(hr)) {
    ShowErrorPattern(texts.add, hr);
    return false;
  }
  return true;
}

void CCaptureGraph::GetGrabberPins(IPin** ppIn, IPin** ppOut) {
  *ppIn = nullptr;
  *ppOut = nullptr;
  if (m_pGrabber == nullptr) return;
  IBaseFilter* pGrabberFilter = nullptr;
  m_pGrabber->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pGrabberFilter));
  *ppIn = GetInPin(pGrabberFilter);
  *ppOut = GetOutPin(pGrabberFilter);
  SafeRelease(pGrabberFilter);
}

HRESULT CCaptureGraph::ConnectSourceToGrabber(IPin* pSourceOut, IPin* pGrabberIn) {
  if (m_pPiPEngine != nullptr) {
    // The mixer's library stays with this graph and is freed after it, like every library it loaded.
    auto load = [this](REFCLSID clsid, const std::string& fileName, IBaseFilter** ppFilter) {
      return CreateObjectFromPath(clsid, fileName, nullptr, ppFilter);
    };
    HRESULT hr = m_pPiPEngine->Connect(m_pGraph, pSourceOut, pGrabberIn, m_pGrabber, m_nFrameRate, load);
    if (SUCCEEDED(hr)) return hr;
    // The engine said why and took its mixer out again: the main source goes on without the inset.
  }
  return m_pGraph->Connect(pSourceOut, pGrabberIn);
}

void CCaptureGraph::PlaySecondSource() {
  if (m_pPiPEngine != nullptr) m_pPiPEngine->PlayPiPWebcam();
}

void CCaptureGraph::PauseSecondSource() {
  if (m_pPiPEngine != nullptr) m_pPiPEngine->PausePiPWebcam();
}

void CCaptureGraph::ReleaseSecondSource() {
  if (m_pPiPEngine != nullptr) CPiPEngine::ReleasePiPInstance();
}

void CCaptureGraph::FreeModules() {
  for (HMODULE module : m_modules) FreeLibrary(module);
  m_modules.clear();
}

void ReleaseMediaTypeFormat(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return;
  if (pmt->cbFormat != 0) {
    CoTaskMemFree(pmt->pbFormat);
    pmt->cbFormat = 0;
    pmt->pbFormat = nullptr;
  }
  if (pmt->pUnk != nullptr) {
    // The platform's helper releases the object the field holds; clearing alone would leak it.
    pmt->pUnk->Release();
    pmt->pUnk = nullptr;
  }
}

// The capture graph's lookups: devices by name, filters from libraries by file name, pins by direction.
#include "ornvis/engine/CaptureGraph.h"
#include "ornvis/engine/DeviceProperty.h"
#include "platform/com/BindCtx.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ClassTable.h"
#include "platform/com/CreateDevEnum.h"
#include "platform/com/PropertyBag.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/GraphPins.h"

namespace {
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// A device without a property bag matches nothing.
bool DeviceMatches(IMoniker* pMoniker, const std::function<bool(const CCaptureGraph::DeviceNames&)>& matches) {
  // Binding to the property bag reads the device's texts without creating its filter, so the walk
  // can test device after device and instantiate only the one that matches.
  IPropertyBag* pBag = nullptr;
  if (FAILED(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&pBag))) ||
      pBag == nullptr) {
    return false;
  }
  // The texts are copied into strings here, so the bag can be released before the rule runs.
  const CCaptureGraph::DeviceNames names{ReadTextProperty(pBag, u"FriendlyName"),
                                         ReadTextProperty(pBag, u"Description"), ReadTextProperty(pBag, u"DevicePath")};
  pBag->Release();
  return matches(names);
}
}  // namespace

HRESULT CCaptureGraph::FindWebCam(IBaseFilter** ppFilter, const std::string& name) {
  return FindDevice(CLSID_VideoInputDeviceCategory, ppFilter, name);
}

HRESULT CCaptureGraph::FindAudioFilter(IBaseFilter** ppFilter, const std::string& name) {
  return FindDevice(CLSID_AudioInputDeviceCategory, ppFilter, name);
}

HRESULT CCaptureGraph::FindDevice(REFGUID category, IBaseFilter** ppFilter, const std::string& name) {
  // The rule holds name by reference, which is enough because the whole walk ends before this call
  // returns. The comparison is exact: "USB Cam" does not find "usb cam".
  return FindDevice(category, ppFilter, [&name](const DeviceNames& device) {
    return name == device.description || name == device.friendlyName || name == device.devicePath;
  });
}

HRESULT CCaptureGraph::FindDevice(REFGUID category, IBaseFilter** ppFilter,
                                  const std::function<bool(const DeviceNames&)>& matches) {
  // Walks one device category in the enumerator's order. The caller gets the binding's own result
  // for the first match, E_FAIL when devices exist but none matches, or S_FALSE for an empty
  // category, so a success code alone does not prove that *ppFilter was filled.
  ICreateDevEnum* pDevEnum = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&pDevEnum));
  if (FAILED(hr)) {
    ShowError(CaptureText::DevEnumCreate, hr);
    return hr;
  }
  IEnumMoniker* pEnum = nullptr;
  hr = pDevEnum->CreateClassEnumerator(category, &pEnum, 0);
  pDevEnum->Release();
  if (FAILED(hr)) {
    ShowError(CaptureText::CategoryEnum, hr);
    return hr;
  }
  // An empty category answers S_FALSE without an enumerator: no filter, and no failure either; adding the
  // missing filter is what fails and reports.
  if (hr != S_OK || pEnum == nullptr) return hr;
  // Stands as the answer when the loop ends without a match; a match overwrites it with the result
  // of BindToObject.
  hr = E_FAIL;
  IMoniker* pMoniker = nullptr;
  while (pEnum->Next(1, &pMoniker, nullptr) == S_OK) {
    // Kept in a variable because the moniker has to be released on both outcomes before the loop
    // may be left.
    bool match = DeviceMatches(pMoniker, matches);
    if (match) {
      IBindCtx* pContext = nullptr;
      CreateBindCtx(0, &pContext);
      // This creates the filter, and its reference passes to the caller. The walk stops here even
      // if binding fails: a later device that also matches is not tried.
      hr = pMoniker->BindToObject(pContext, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
      if (pContext != nullptr) pContext->Release();
    }
    pMoniker->Release();
    if (match) break;
  }
  pEnum->Release();
  return hr;
}

HRESULT CCaptureGraph::CreateObjectFromPath(REFCLSID clsid, const std::string& fileName, HMODULE* phModule,
                                            IBaseFilter** ppFilter) {
  HMODULE module = LoadLibrary(fileName);
  // Written before the check, so the caller's handle is null when loading fails.
  if (phModule != nullptr) *phModule = module;
  if (module == nullptr) {
    ShowError(CaptureText::LoadLibrary, 0, {fileName, static_cast<long long>(GetLastError())});
    return E_FAIL;
  }
  // Recorded before anything else can fail. From here on no path in this method frees the module;
  // it belongs to the graph's list, because the code of a filter created below lives in it.
  m_modules.push_back(module);
  // Asking the library's own entry point for the class means the class need not be registered with
  // COM.
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  if (getClassObject == nullptr) {
    ShowError(CaptureText::GetProcAddress, 0, {static_cast<long long>(GetLastError())});
    return E_FAIL;
  }
  IUnknown* pUnknown = nullptr;
  HRESULT hr = getClassObject(clsid, IID_IUnknown, reinterpret_cast<void**>(&pUnknown));
  if (FAILED(hr) || pUnknown == nullptr) {
    LogText(CaptureText::ClassNotAvailable);
    // A success code with a null pointer is turned into E_FAIL, so callers need only test the
    // result.
    return FAILED(hr) ? hr : E_FAIL;
  }
  IClassFactory* pFactory = nullptr;
  // The class object is first asked for as IUnknown and only then for the factory, which lets the
  // log tell a library without this class from one whose class object has no factory.
  hr = pUnknown->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&pFactory));
  pUnknown->Release();
  if (FAILED(hr) || pFactory == nullptr) {
    LogText(CaptureText::NoFactory);
    return E_NOINTERFACE;
  }
  hr = pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
  pFactory->Release();
  if (FAILED(hr)) LogText(CaptureText::CreateInstance, hr);
  return hr;
}

// The output is cleared before any check, so every failure leaves null there; the callers in this
// document rely on that and test the pointer, not the result. Any direction other than 0 means
// output.
HRESULT CCaptureGraph::GetPin(IBaseFilter* pFilter, int direction, IPin** ppPin) {
  *ppPin = nullptr;
  if (pFilter == nullptr) return E_POINTER;
  // The vector holds a reference to each pin and drops them all on return; detaching the first one
  // hands its reference to the caller.
  std::vector<CGraphRef<IPin>> pins = FilterPins(pFilter, direction == 0 ? PINDIR_INPUT : PINDIR_OUTPUT);
  if (pins.empty()) return E_FAIL;
  *ppPin = pins.front().detach();
  return S_OK;
}

IPin* CCaptureGraph::GetInPin(IBaseFilter* pFilter) {
  IPin* pPin = nullptr;
  GetPin(pFilter, 0, &pPin);
  // The filter keeps its pin alive; the caller takes its own reference where it keeps one.
  if (pPin != nullptr) pPin->Release();
  return pPin;
}

// Like GetInPin, this returns a borrowed pointer: it is usable only while the filter lives and
// must not be released by the caller.
IPin* CCaptureGraph::GetOutPin(IBaseFilter* pFilter) {
  IPin* pPin = nullptr;
  GetPin(pFilter, 1, &pPin);
  if (pPin != nullptr) pPin->Release();
  return pPin;
}

bool CCaptureGraph::AddNullRenderer(const char16_t* name, IPin* pFrom, const NullRendererTexts& texts) {
  // The local reference ends with this method; after AddFilter the graph holds its own, which
  // keeps the renderer alive. It also covers the borrowed input pin used below.
  CGraphRef<IBaseFilter> renderer;
  HRESULT hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                renderer.put_void());
  if (FAILED(hr)) {
    ShowErrorPattern(texts.create, hr);
    return false;
  }
  hr = m_pGraph->AddFilter(renderer.get(), name);
  if (FAILED(hr)) {
    ShowErrorPattern(texts.add, hr);
    return false;
  }
  IPin* pIn = GetInPin(renderer.get());
  // With no pin text, a missing pin falls through to the connect step, which turns it into E_FAIL
  // and reports it under the connect text.
  if (pIn == nullptr && texts.pin != nullptr) {
    ShowErrorPattern(texts.pin, E_FAIL);
    return false;
  }
  hr = pIn != nullptr ? m_pGraph->Connect(pFrom, pIn) : E_FAIL;
  if (FAILED(hr)) {
    ShowErrorPattern(texts.connect, hr);
    return false;
  }
  return true;
}

bool CCaptureGraph::ConfigSampleGrabber(ISampleGrabber* pGrabber, const GUID& subtype, ISampleGrabberCB* pCallback) {
  // Only the major type, subtype and format type are filled in. No format block is allocated, so
  // nothing has to be freed on the returns below, and frame size and rate stay open.
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = subtype;
  mt.formattype = FORMAT_VideoInfo;
  HRESULT hr = pGrabber->SetMediaType(&mt);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::ConfigSampleGrabber()-  SetMediaType(&mt) error 0x%x", hr);
    return false;
  }
  // With one-shot on, the grabber would end the stream after its first sample.
  hr = pGrabber->SetOneShot(FALSE);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::ConfigSampleGrabber()- SetOneShot(FALSE) error 0x%x", hr);
    return false;
  }
  hr = pGrabber->SetBufferSamples(FALSE);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::ConfigSampleGrabber()-  SetBufferSamples(FALSE) error 0x%x", hr);
    return false;
  }
  // The 1 selects BufferCB, which receives a pointer to the frame's bytes and their length; 0
  // would select SampleCB.
  hr = pGrabber->SetCallback(pCallback, 1);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::ConfigSampleGrabber()- SetCallback(&m_FramecatchCB) error 0x%x", hr);
    return false;
  }
  return true;
}

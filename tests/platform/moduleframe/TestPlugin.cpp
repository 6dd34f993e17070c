// A plug-in on the module frame: one source-like class registered the way the product's source filters
// register (COM class, filter, video input device entry), and two classes whose creation fails.
#include "tests/platform/moduleframe/TestPlugin.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/com/ClassTable.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/FilterMapper.h"
#include "platform/moduleframe/ModuleExports.h"
#include "platform/registry/Registry.h"

namespace {
// Starts at 0 on every load of the library: the tests see a fresh library state after an unload.
int g_objectsCreated = 0;

class CTestPluginObject : public CUnknown, public ITestPluginObject {
 public:
  explicit CTestPluginObject(LPUNKNOWN pUnk) : CUnknown("Test plug-in object", pUnk), m_serial(++g_objectsCreated) {}

  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ITestPluginObject) return GetInterface(static_cast<ITestPluginObject*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  int SerialInThisLoad() override { return m_serial; }

  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* object = new (std::nothrow) CTestPluginObject(pUnk);
    if (object == nullptr) *phr = E_OUTOFMEMORY;
    return object;
  }

  static CUnknown* CreateFailing(LPUNKNOWN pUnk, HRESULT* phr) {
    *phr = E_ACCESSDENIED;
    return new (std::nothrow) CTestPluginObject(pUnk);  // the factory must delete it
  }

  static CUnknown* CreateNothing(LPUNKNOWN, HRESULT*) { return nullptr; }

 private:
  const int m_serial;
};

void LogHook(BOOL bLoading, const CLSID* rclsid) {
  const char* path = std::getenv(kTestPluginLogVariable);
  if (path == nullptr) return;
  if (FILE* log = std::fopen(path, "a")) {
    std::fprintf(log, "%s %s\n", bLoading ? "load" : "unload", GuidToString(*rclsid).c_str());
    std::fclose(log);
  }
}

const AMOVIESETUP_MEDIATYPE sudVideo = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_PIN sudPins[] = {{u"", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &sudVideo}};
const AMOVIESETUP_FILTER sudSource = {&CLSID_TestPluginSource, kTestPluginSourceName, MERIT_DO_NOT_USE, 1, sudPins};

// The video input device entry: merit normal, one output pin of any video type.
const REGPINTYPES kDeviceTypes = {&MEDIATYPE_Video, &GUID_NULL};
const REGFILTERPINS kDevicePins[] = {{nullptr, FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &kDeviceTypes}};
const REGFILTER2 kDeviceEntry = {1, MERIT_NORMAL, 1, kDevicePins};

HRESULT CreateMapper(IFilterMapper2** mapper) {
  return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                          reinterpret_cast<void**>(mapper));
}
}  // namespace

CFactoryTemplate g_Templates[] = {
    {kTestPluginSourceName, &CLSID_TestPluginSource, CTestPluginObject::CreateInstance, LogHook, &sudSource},
    {u"Ornvis Module Frame Failing", &CLSID_TestPluginFailing, CTestPluginObject::CreateFailing, nullptr, nullptr},
    {u"Ornvis Module Frame Nothing", &CLSID_TestPluginNoObject, CTestPluginObject::CreateNothing, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

// Registers like the product's sources: the table, then the video input device entry.
HRESULT DllRegisterServer() {
  HRESULT hr = AMovieDllRegisterServer2(TRUE);
  if (FAILED(hr)) return hr;
  IFilterMapper2* mapper = nullptr;
  hr = CreateMapper(&mapper);
  if (FAILED(hr)) return hr;
  hr = mapper->RegisterFilter(CLSID_TestPluginSource, kTestPluginSourceName, nullptr, &CLSID_VideoInputDeviceCategory,
                              kTestPluginSourceName, &kDeviceEntry);
  mapper->Release();
  return hr;
}

HRESULT DllUnregisterServer() {
  HRESULT hr = AMovieDllRegisterServer2(FALSE);
  if (FAILED(hr)) return hr;
  IFilterMapper2* mapper = nullptr;
  hr = CreateMapper(&mapper);
  if (FAILED(hr)) return hr;
  hr = mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kTestPluginSourceName, CLSID_TestPluginSource);
  mapper->Release();
  return hr;
}

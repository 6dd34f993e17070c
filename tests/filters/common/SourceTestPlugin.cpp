// A source library as the product's three are registered: one class with its filter record (one output
// pin, any video type) and the shared source registration as its entry points, and an entry point that
// paces a frame with the library's own pacer.
#include <new>

#include "filters/common/FramePacer.h"
#include "filters/common/SourceRegistration.h"
#include "platform/base/Time.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/moduleframe/ModuleExports.h"
#include "tests/filters/common/SourceTestPlugin.h"

namespace {
class CSourceTestObject : public CUnknown {
 public:
  explicit CSourceTestObject(LPUNKNOWN pUnk) : CUnknown("source test object", pUnk) {}
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* object = new (std::nothrow) CSourceTestObject(pUnk);
    if (object == nullptr) *phr = E_OUTOFMEMORY;
    return object;
  }
};

const AMOVIESETUP_MEDIATYPE sudVideo = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_PIN sudPins[] = {{u"", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &sudVideo}};
const AMOVIESETUP_FILTER sudSource = {&CLSID_SourceTestPlugin, kSourceTestPluginName, MERIT_DO_NOT_USE, 1, sudPins};
}  // namespace

CFactoryTemplate g_Templates[] = {
    {kSourceTestPluginName, &CLSID_SourceTestPlugin, CSourceTestObject::CreateInstance, nullptr, &sudSource},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

HRESULT DllRegisterServer() { return RegisterVideoInputSource(CLSID_SourceTestPlugin, kSourceTestPluginName); }
HRESULT DllUnregisterServer() { return UnregisterVideoInputSource(CLSID_SourceTestPlugin, kSourceTestPluginName); }

namespace {
// The library's pacer with real ticks and waits that return at once: the tests look at the interval only.
DWORD TickNow(void*) { return GetTickCount(); }
void NoWait(void*, DWORD) {}
}  // namespace

// One frame through the library's pacer; the interval it keeps.
ORN_MODULE_EXPORT DWORD SourceTestPaceFrame(REFERENCE_TIME avgTimePerFrame) {
  LibraryFramePacer().Pace(avgTimePerFrame, {TickNow, NoWait, NoWait, nullptr});
  return LibraryFramePacer().Interval();
}

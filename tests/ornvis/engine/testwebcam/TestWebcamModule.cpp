// The test webcam library: one class per kind of camera, each registered as a video input device under its
// own name, as a camera driver's filter would be listed.
#include "filters/common/SourceRegistration.h"
#include "platform/moduleframe/ModuleExports.h"
#include "tests/ornvis/engine/testwebcam/TestWebcamFilter.h"

namespace {
const AMOVIESETUP_MEDIATYPE sudVideo = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_PIN sudPins[] = {{u"", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &sudVideo}};

// A factory function is given only the outer unknown and the result pointer, so the kind's index
// travels as a template argument and each kind gets a function of its own.
template <size_t Index>
CUnknown* CreateKind(LPUNKNOWN pUnk, HRESULT* phr) {
  return CTestWebcamFilter::Create(TestWebcamKinds()[Index], pUnk, phr);
}

template <size_t Index>
AMOVIESETUP_FILTER SetupOf() {
  const TestWebcamKind& kind = TestWebcamKinds()[Index];
  return {&kind.clsid, kind.name, MERIT_DO_NOT_USE, 1, sudPins};
}

// An index means the same kind here, in g_Templates and in TestWebcamKinds(). The entries point
// into that list, which stays valid because it is a function-local static, built on the first
// call.
const AMOVIESETUP_FILTER sudKinds[] = {SetupOf<0>(), SetupOf<1>(), SetupOf<2>(),
                                       SetupOf<3>(), SetupOf<4>(), SetupOf<5>(), SetupOf<6>(),
                                       SetupOf<7>(), SetupOf<8>(), SetupOf<9>(), SetupOf<10>(), SetupOf<11>()};

template <size_t Index>
CFactoryTemplate TemplateOf() {
  return {TestWebcamKinds()[Index].name, &TestWebcamKinds()[Index].clsid, CreateKind<Index>, nullptr, &sudKinds[Index]};
}
}  // namespace

CFactoryTemplate g_Templates[] = {TemplateOf<0>(), TemplateOf<1>(), TemplateOf<2>(),
                                  TemplateOf<3>(), TemplateOf<4>(), TemplateOf<5>(), TemplateOf<6>(),
                                  TemplateOf<7>(), TemplateOf<8>(), TemplateOf<9>(), TemplateOf<10>(),
                                  TemplateOf<11>()};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
// This compares the two tables only with each other. The list of kinds is a run-time vector, so a
// new kind needs the next index added to both tables.
static_assert(sizeof(g_Templates) / sizeof(g_Templates[0]) == sizeof(sudKinds) / sizeof(sudKinds[0]));

// Stops at the first failure and returns it; kinds registered before it stay registered.
HRESULT DllRegisterServer() {
  for (const TestWebcamKind& kind : TestWebcamKinds()) {
    const HRESULT hr = RegisterVideoInputSource(kind.clsid, kind.name);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Goes on after a failure so that the remaining kinds are still unregistered, and returns the last
// failure.
HRESULT DllUnregisterServer() {
  HRESULT result = S_OK;
  for (const TestWebcamKind& kind : TestWebcamKinds()) {
    const HRESULT hr = UnregisterVideoInputSource(kind.clsid, kind.name);
    if (FAILED(hr)) result = hr;
  }
  return result;
}

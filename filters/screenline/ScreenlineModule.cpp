// The Screenline library's class table and entry points. The program loads it by file name; the device
// entry makes it one of the video capture devices other programs list (the whole screen at 5 frames per
// second there).
#include "filters/common/SourceRegistration.h"
#include "filters/screenline/ScreenlineSource.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/moduleframe/ModuleExports.h"

namespace {
constexpr WCHAR kFilterName[] = u"Ornvis Desktop Filter";
const AMOVIESETUP_MEDIATYPE sudVideo = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_PIN sudPins[] = {{u"", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &sudVideo}};
const AMOVIESETUP_FILTER sudScreenline = {&CLSID_OrnScreenlineSource, kFilterName, MERIT_DO_NOT_USE, 1, sudPins};
}  // namespace

CFactoryTemplate g_Templates[] = {
    {kFilterName, &CLSID_OrnScreenlineSource, CScreenlineSource::CreateInstance, nullptr, &sudScreenline},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

HRESULT DllRegisterServer() { return RegisterVideoInputSource(CLSID_OrnScreenlineSource, kFilterName); }
HRESULT DllUnregisterServer() { return UnregisterVideoInputSource(CLSID_OrnScreenlineSource, kFilterName); }

// The Stillcast library's class table and entry points. The program loads it by file name; the device
// entry makes it one of the video capture devices other programs list (black frames there: nobody gives
// it a picture).
#include "filters/common/SourceRegistration.h"
#include "filters/stillcast/StillcastSource.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/moduleframe/ModuleExports.h"

namespace {
constexpr WCHAR kFilterName[] = u"Ornvis Image Filter";
const AMOVIESETUP_MEDIATYPE sudVideo = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_PIN sudPins[] = {{u"", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &sudVideo}};
const AMOVIESETUP_FILTER sudStillcast = {&CLSID_OrnStillcastSource, kFilterName, MERIT_DO_NOT_USE, 1, sudPins};
}  // namespace

CFactoryTemplate g_Templates[] = {
    {kFilterName, &CLSID_OrnStillcastSource, CStillcastSource::CreateInstance, nullptr, &sudStillcast},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

HRESULT DllRegisterServer() { return RegisterVideoInputSource(CLSID_OrnStillcastSource, kFilterName); }
HRESULT DllUnregisterServer() { return UnregisterVideoInputSource(CLSID_OrnStillcastSource, kFilterName); }

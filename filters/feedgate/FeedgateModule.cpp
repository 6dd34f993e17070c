// The camera source library's class table and entry points: the filter record (one output pin, any video
// type), registration in the video input device category so that other programs list the camera, and the
// unload hook that destroys a filter still alive when the library goes away.
#include "filters/common/SourceRegistration.h"
#include "filters/feedgate/FeedgateSource.h"
#include "platform/base/ProcessExit.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/moduleframe/FactoryTemplate.h"
#include "platform/moduleframe/ModuleExports.h"

namespace {
constexpr WCHAR kFilterName[] = u"Ornvis Video Filter Recorder";

const AMOVIESETUP_MEDIATYPE sudVideo = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_PIN sudPins[] = {{u"", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &sudVideo}};
const AMOVIESETUP_FILTER sudFeedgate = {&CLSID_OrnFeedgateSource, kFilterName, MERIT_DO_NOT_USE, 1, sudPins};

// The library is loaded while the program runs: from then on an exit can be told from an unload.
void OnLoadOrUnload(BOOL bLoading, const CLSID*) {
  if (bLoading) {
    WatchProcessExit();
  } else {
    DestroyLiveFeedgateSource();
  }
}
}  // namespace

CFactoryTemplate g_Templates[] = {
    {kFilterName, &CLSID_OrnFeedgateSource, CFeedgateSource::CreateInstance, OnLoadOrUnload, &sudFeedgate},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

HRESULT DllRegisterServer() { return RegisterVideoInputSource(CLSID_OrnFeedgateSource, kFilterName); }
HRESULT DllUnregisterServer() { return UnregisterVideoInputSource(CLSID_OrnFeedgateSource, kFilterName); }

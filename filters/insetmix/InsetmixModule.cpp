// The Insetmix library's class table. The program loads the library by name and creates the filter
// through its class factory, so it registers as a COM class with its filter record only, never in a
// device category. A mixer still alive when the library goes away is destroyed by the unload hook.
#include "filters/insetmix/InsetmixLibrary.h"
#include "filters/insetmix/InsetmixTransform.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/moduleframe/FactoryTemplate.h"

namespace {
const REGPINTYPES sudPinTypes = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_PIN sudPins[] = {
    {u"In", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &sudPinTypes},
    {u"Out", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &sudPinTypes},
};
const AMOVIESETUP_FILTER sudInsetmix = {&CLSID_OrnInsetmixFilter, u"Ornvis PiP Filter", MERIT_DO_NOT_USE, 2, sudPins};
}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"Ornvis PiP Filter", &CLSID_OrnInsetmixFilter, CInsetmixTransform::CreateInstance, InsetmixLibraryHook,
     &sudInsetmix},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

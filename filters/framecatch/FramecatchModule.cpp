// The Framecatch library's class table. The program creates the filter through its class registration,
// never by path, so it registers as a COM class with its filter record only: no pins and no device
// category entry, which keeps it out of every capture-device list.
#include "filters/framecatch/FramecatchFilter.h"
#include "platform/moduleframe/FactoryTemplate.h"

namespace {
const AMOVIESETUP_FILTER sudFramecatch = {&CLSID_OrnFramecatchFilter, u"Ornvis Video Grabber", MERIT_DO_NOT_USE, 0,
                                          nullptr};
}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"Ornvis Video Grabber", &CLSID_OrnFramecatchFilter, CFramecatchFilter::CreateInstance, nullptr, &sudFramecatch},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

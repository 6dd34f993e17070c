// The OrnSplitter library's class table and entry points: the splitter and the source filter, registered
// as filters, in the video input device category, and the source filter as the source of the file kinds
// it reads, so that a graph asked to render such a file finds it.
#include <iterator>

extern "C" {
#include <libavutil/log.h>
}

#include "include/SplitterNames.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/FilterMapper.h"
#include "platform/moduleframe/ModuleExports.h"
#include "platform/registry/Registry.h"
#include "splitter/OrnSplitterSource.h"

namespace {
constexpr DWORD kSetupMerit = 0x800004;
// File kinds whose source the source filter is; the graph looks them up by extension.
const char* const kExtensions[] = {".mkv", ".mka", ".webm", ".mp4", ".m4v", ".m4a", ".mov", ".avi", ".ts", ".m2ts",
                                   ".mts", ".mpg", ".mpeg", ".flv", ".ogg", ".ogv", ".wmv", ".asf", ".flac", ".wav"};

const AMOVIESETUP_MEDIATYPE sudStream = {&MEDIATYPE_Stream, &GUID_NULL};
const AMOVIESETUP_PIN sudSplitterPins[] = {
    {u"Output", FALSE, TRUE, FALSE, TRUE, &GUID_NULL, nullptr, 0, nullptr},
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &sudStream},
};
const AMOVIESETUP_PIN sudSourcePins[] = {{u"Output", FALSE, TRUE, FALSE, TRUE, &GUID_NULL, nullptr, 0, nullptr}};
const AMOVIESETUP_FILTER sudSplitter = {&CLSID_OrnSplitter, kOrnSplitterName, kSetupMerit, 2, sudSplitterPins};
const AMOVIESETUP_FILTER sudSource = {&CLSID_OrnSplitterSource, kOrnSplitterSourceName, kSetupMerit, 1, sudSourcePins};

// The device-category entries: merit normal, one output pin of any type.
const REGFILTERPINS kCategoryPins[] = {{u"Output", FALSE, TRUE, FALSE, TRUE, &GUID_NULL, nullptr, 0, nullptr}};
const REGFILTER2 kCategoryEntry = {1, MERIT_NORMAL, 1, kCategoryPins};

void SilenceLibraryLog(BOOL bLoading, const CLSID*) {
  if (bLoading) av_log_set_callback(nullptr);
}

HRESULT CreateMapper(IFilterMapper2** mapper) {
  return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                          reinterpret_cast<void**>(mapper));
}

std::string ExtensionKey(const char* ext) { return std::string("Media Type\\Extensions\\") + ext; }
}  // namespace

CFactoryTemplate g_Templates[] = {
    {kOrnSplitterName, &CLSID_OrnSplitter, COrnSplitter::CreateInstance, SilenceLibraryLog, &sudSplitter},
    {kOrnSplitterSourceName, &CLSID_OrnSplitterSource, COrnSplitterSource::CreateInstance, nullptr, &sudSource},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

HRESULT DllRegisterServer() {
  HRESULT hr = AMovieDllRegisterServer2(TRUE);
  if (FAILED(hr)) return hr;
  IFilterMapper2* mapper = nullptr;
  hr = CreateMapper(&mapper);
  if (FAILED(hr)) return hr;
  mapper->RegisterFilter(CLSID_OrnSplitter, kOrnSplitterName, nullptr, &CLSID_VideoInputDeviceCategory, kOrnSplitterName,
                         &kCategoryEntry);
  hr = mapper->RegisterFilter(CLSID_OrnSplitterSource, kOrnSplitterSourceName, nullptr, &CLSID_VideoInputDeviceCategory,
                              kOrnSplitterSourceName, &kCategoryEntry);
  mapper->Release();
  const std::string source = GuidToString(CLSID_OrnSplitterSource);
  for (const char* ext : kExtensions) RegSetString(HKEY_CLASSES_ROOT, ExtensionKey(ext), "Source Filter", source);
  return hr;
}

HRESULT DllUnregisterServer() {
  HRESULT hr = AMovieDllRegisterServer2(FALSE);
  if (FAILED(hr)) return hr;
  IFilterMapper2* mapper = nullptr;
  hr = CreateMapper(&mapper);
  if (FAILED(hr)) return hr;
  mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kOrnSplitterName, CLSID_OrnSplitter);
  hr = mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kOrnSplitterSourceName, CLSID_OrnSplitterSource);
  mapper->Release();
  const std::string category = "CLSID\\" + GuidToString(CLSID_VideoInputDeviceCategory) + "\\Instance\\";
  RegDeleteTree(HKEY_CLASSES_ROOT, category + GuidToString(CLSID_OrnSplitter));
  RegDeleteTree(HKEY_CLASSES_ROOT, category + GuidToString(CLSID_OrnSplitterSource));
  const std::string source = GuidToString(CLSID_OrnSplitterSource);
  for (const char* ext : kExtensions) {
    std::string owner;
    // Only entries that still name this source go.
    if (RegGetString(HKEY_CLASSES_ROOT, ExtensionKey(ext), "Source Filter", &owner) == ERROR_SUCCESS &&
        owner == source) {
      RegDeleteTree(HKEY_CLASSES_ROOT, ExtensionKey(ext));
    }
  }
  return hr;
}

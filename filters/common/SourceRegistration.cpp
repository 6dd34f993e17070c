/*
 * Enters a source filter in the system's registration and takes it out again, each in two steps.
 * The module's own (un)registration through AMovieDllRegisterServer2 runs first, and its failure
 * ends the call before the device category is touched. A filter mapper, created for one call and
 * released straight after, then handles the category entry.
 */
#include "filters/common/SourceRegistration.h"

#include "platform/com/ClassTable.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/FilterMapper.h"
#include "platform/moduleframe/ModuleExports.h"
#include "platform/registry/Registry.h"

namespace {
const REGPINTYPES kVideoTypes = {&MEDIATYPE_Video, &GUID_NULL};
const REGFILTERPINS kDevicePins[] = {{nullptr, FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &kVideoTypes}};
const REGFILTER2 kDeviceEntry = {1, MERIT_NORMAL, 1, kDevicePins};

HRESULT CreateMapper(IFilterMapper2** mapper) {
  return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                          reinterpret_cast<void**>(mapper));
}
}  // namespace

HRESULT RegisterVideoInputSource(REFCLSID clsid, LPCWSTR name) {
  HRESULT hr = AMovieDllRegisterServer2(TRUE);
  if (FAILED(hr)) return hr;
  IFilterMapper2* mapper = nullptr;
  hr = CreateMapper(&mapper);
  if (FAILED(hr)) return hr;
  // The name serves twice, as the display name and as the instance name of the entry.
  // UnregisterVideoInputSource looks the entry up by that instance name, so both calls must be
  // given the same one.
  hr = mapper->RegisterFilter(clsid, name, nullptr, &CLSID_VideoInputDeviceCategory, name, &kDeviceEntry);
  mapper->Release();
  return hr;
}

HRESULT UnregisterVideoInputSource(REFCLSID clsid, LPCWSTR name) {
  HRESULT hr = AMovieDllRegisterServer2(FALSE);
  if (FAILED(hr)) return hr;
  IFilterMapper2* mapper = nullptr;
  hr = CreateMapper(&mapper);
  if (FAILED(hr)) return hr;
  hr = mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, name, clsid);
  mapper->Release();
  // Whatever is there or not, the entry under the class id goes too; its result does not count.
  RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_VideoInputDeviceCategory) + "\\Instance\\" +
                                       GuidToString(clsid));
  return hr;
}

/*
 * Lists the video input devices by friendly name and narrows such a list to what a user may pick.
 * EnumerateVideoInputNames walks the category's monikers and takes each name from FriendlyName.
 * SelectableWebcams works on a finished list of names, asks IsOwnFilterName about each and needs
 * no COM itself.
 */
#include "ornvis/ui/WebcamNames.h"

#include "include/SplitterNames.h"
#include "ornvis/engine/DeviceProperty.h"
#include "platform/com/ClassTable.h"
#include "platform/com/CreateDevEnum.h"
#include "platform/base/Unicode.h"
#include "platform/com/PropertyBag.h"
#include "platform/dshow/graph/CategoryGuids.h"

namespace {

// A moniker whose property bag cannot be opened gives an empty name, which the caller still adds,
// so the list keeps one entry per device.
std::string FriendlyName(IMoniker* moniker) {
  IPropertyBag* bag = nullptr;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
      bag == nullptr) {
    return {};
  }
  std::string name = ReadTextProperty(bag, u"FriendlyName");
  bag->Release();
  return name;
}

}  // namespace

HRESULT EnumerateVideoInputNames(std::vector<std::string>& names, int* failedStep) {
  names.clear();
  ICreateDevEnum* devEnum = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devEnum));
  if (FAILED(hr)) {
    if (failedStep) *failedStep = 1;
    return hr;
  }
  IEnumMoniker* monikers = nullptr;
  hr = devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
  // Released before hr is tested, so the failure path and the empty category need no release of
  // their own.
  devEnum->Release();
  if (FAILED(hr)) {
    if (failedStep) *failedStep = 2;
    return hr;
  }
  // An empty category is reported with S_FALSE, a success code that the FAILED test lets through,
  // and with no enumerator to call Next on.
  if (hr != S_OK || monikers == nullptr) return S_OK;  // an empty category
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    names.push_back(FriendlyName(moniker));
    moniker->Release();
  }
  monikers->Release();
  return S_OK;
}

bool IsOwnFilterName(const std::string& name) {
  // The splitter registers its filters in the video input category too, under names without "Ornvis":
  // offered as webcams, they fail at once for want of a picture pin.
  static const std::string splitter = Utf16ToUtf8(kOrnSplitterName);
  static const std::string splitterSource = Utf16ToUtf8(kOrnSplitterSourceName);
  // The first test matches anywhere in the name, the other two only the whole name.
  return name.find("Ornvis") != std::string::npos || name == splitter || name == splitterSource;
}

std::vector<std::string> SelectableWebcams(const std::vector<std::string>& names, const std::string& virtualName) {
  std::vector<std::string> selectable;
  for (const std::string& name : names) {
    if (!IsOwnFilterName(name) && name != virtualName) selectable.push_back(name);
  }
  return selectable;
}

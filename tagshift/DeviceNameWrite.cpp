/*
 * Finds a device by its exact name and writes a new one through COM property bags. The public
 * function creates the system enumerator, asks it for one category and hands the list to a walk
 * that opens, reads and, on a match, writes each bag in turn. Every failure is returned with the
 * step it happened in, so the caller can report which call failed.
 */
#include "tagshift/DeviceNameWrite.h"

#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/CreateDevEnum.h"
#include "platform/com/PropertyBag.h"

namespace {
// The device's name; empty when it cannot be read.
std::string ReadFriendlyName(IPropertyBag* bag) {
  // The type is set before the read to ask for a string, and checked again afterwards because the
  // bag fills in the variant.
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  std::string name;
  if (SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) name = BstrToUtf8(value.bstrVal);
  VariantClear(&value);
  return name;
}

HRESULT WriteFriendlyName(IPropertyBag* bag, const std::string& name) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = BstrFromUtf8(name);
  // A null string is caught here, so a failed allocation is not written as a name.
  if (value.bstrVal == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = bag->Write(u"FriendlyName", &value);
  // The variant owns the string made above; clearing it frees the string whether or not the write
  // succeeded.
  VariantClear(&value);
  return hr;
}

IPropertyBag* OpenPropertyBag(IMoniker* moniker) {
  IPropertyBag* bag = nullptr;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) return nullptr;
  return bag;
}

DeviceRenameOutcome RenameInList(IEnumMoniker* monikers, const std::string& oldName, const std::string& newName) {
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    IPropertyBag* bag = OpenPropertyBag(moniker);
    // The bag holds its own reference, so the moniker can go at once, also when no bag was opened.
    moniker->Release();
    if (bag == nullptr) continue;
    if (ReadFriendlyName(bag) != oldName) {
      bag->Release();
      continue;
    }
    const HRESULT hr = WriteFriendlyName(bag, newName);
    bag->Release();
    if (FAILED(hr)) return {DeviceRenameStep::WriteName, hr};
    return {DeviceRenameStep::Renamed, S_OK};
  }
  return {DeviceRenameStep::NoSuchDevice, S_OK};
}
}  // namespace

DeviceRenameOutcome RenameFirstDeviceNamed(REFGUID category, const std::string& oldName, const std::string& newName) {
  ICreateDevEnum* devEnum = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devEnum));
  if (FAILED(hr)) return {DeviceRenameStep::CreateEnumerator, hr};
  IEnumMoniker* monikers = nullptr;
  hr = devEnum->CreateClassEnumerator(category, &monikers, 0);
  // Released before the result is examined, so that every return below is free of it.
  devEnum->Release();
  if (FAILED(hr)) return {DeviceRenameStep::EnumerateCategory, hr};
  // S_FALSE: an empty category, which comes without an enumerator.
  if (hr != S_OK || monikers == nullptr) return {DeviceRenameStep::NoSuchDevice, S_OK};
  const DeviceRenameOutcome outcome = RenameInList(monikers, oldName, newName);
  monikers->Release();
  return outcome;
}

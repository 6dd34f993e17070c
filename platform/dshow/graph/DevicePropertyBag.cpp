/*
 * Serves a listed device's strings as BSTR variants and passes a new friendly name on to the
 * device's rename callback. Both calls pick the property by the same case-blind comparison;
 * reading then goes through a lookup that gives null for a property the device lacks.
 */
#include "platform/dshow/graph/DevicePropertyBag.h"

#include <string_view>

namespace {
// Folds just A to Z; other characters must match exactly. The final length test refuses a prefix:
// "Desc" matches four units of "Description", but 4 is not 11.
bool SameNameIgnoringCase(LPCOLESTR a, std::u16string_view b) {
  auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  std::size_t i = 0;
  for (; a[i] != 0; ++i)
    if (i >= b.size() || lower(a[i]) != lower(b[i])) return false;
  return i == b.size();
}

// The property's value, or NULL when the device does not have it.
const std::string* FindProperty(const DeviceEntry& device, LPCOLESTR name) {
  if (SameNameIgnoringCase(name, u"FriendlyName")) return &device.friendlyName;
  if (SameNameIgnoringCase(name, u"Description")) return device.description.empty() ? nullptr : &device.description;
  if (SameNameIgnoringCase(name, u"DevicePath")) return device.devicePath.empty() ? nullptr : &device.devicePath;
  return nullptr;
}
}  // namespace

CDevicePropertyBag::CDevicePropertyBag(std::shared_ptr<const DeviceEntry> device) : m_device(std::move(device)) {}

HRESULT CDevicePropertyBag::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* /*pErrorLog*/) {
  if (pszPropName == nullptr || pVar == nullptr) return E_POINTER;
  const std::string* value = FindProperty(*m_device, pszPropName);
  if (value == nullptr) return E_FAIL;
  if (pVar->vt != VT_EMPTY && pVar->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
  BSTR text = BstrFromUtf8(*value);
  if (text == nullptr) return E_OUTOFMEMORY;
  // Set after the allocation has succeeded, so a failed read leaves the caller's variant as it
  // was.
  pVar->vt = VT_BSTR;
  pVar->bstrVal = text;
  return S_OK;
}

HRESULT CDevicePropertyBag::Write(LPCOLESTR pszPropName, VARIANT* pVar) {
  if (pszPropName == nullptr || pVar == nullptr) return E_POINTER;
  if (!SameNameIgnoringCase(pszPropName, u"FriendlyName") || !m_device->rename) return E_NOTIMPL;
  if (pVar->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
  return m_device->rename(BstrToUtf8(pVar->bstrVal));
}

#pragma once
// The property bag of one device moniker: "FriendlyName" always, "Description" and "DevicePath" when the
// device has them. Only "FriendlyName" can be written, and only on a device that can be renamed.
#include <memory>

#include "platform/com/PropertyBag.h"
#include "platform/com/UnknownImpl.h"
#include "platform/dshow/graph/DeviceCategory.h"

class CDevicePropertyBag : public CUnknownImpl<ComInterface<IPropertyBag, IID_IPropertyBag>> {
 public:
  explicit CDevicePropertyBag(std::shared_ptr<const DeviceEntry> device);

  // Answers VT_BSTR for a wanted type of VT_EMPTY or VT_BSTR; E_FAIL for an absent property,
  // DISP_E_TYPEMISMATCH for another wanted type. Property names compare without regard to case.
  HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;
  // Renames the device for a VT_BSTR "FriendlyName"; DISP_E_TYPEMISMATCH for another type; E_NOTIMPL for
  // any other property and for a device whose name is fixed. What the bag reads stays what it listed.
  HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) override;

 private:
  std::shared_ptr<const DeviceEntry> m_device;
};

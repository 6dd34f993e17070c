#pragma once
// The monikers of one category listing. The listing is taken when the enumerator is created: devices that
// appear or go away later show in the next listing, not in this one (Reset starts this one again).
#include <memory>
#include <vector>

#include "platform/com/Moniker.h"
#include "platform/com/UnknownImpl.h"
#include "platform/dshow/graph/DeviceCategory.h"

using DeviceListing = std::vector<std::shared_ptr<const DeviceEntry>>;

class CDeviceEnumMoniker : public CUnknownImpl<ComInterface<IEnumMoniker, IID_IEnumMoniker>> {
 public:
  CDeviceEnumMoniker(std::shared_ptr<const DeviceListing> devices, std::size_t position);

  HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override;
  HRESULT Skip(ULONG celt) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMoniker** ppenum) override;

 private:
  std::shared_ptr<const DeviceListing> m_devices;
  std::size_t m_position;  // one enumerator is used by one thread at a time, as on the platform
};

#include <exception>
#include <mutex>

#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/DeviceCategoryList.h"
#include "platform/dshow/graph/RegistryDeviceProvider.h"

namespace {
struct RegisteredProvider {
  int token;
  GUID category;
  DeviceCategoryProvider provider;
};

struct ProviderTable {
  std::mutex lock;
  std::vector<RegisteredProvider> providers;
  int nextToken = 1;
};

// Never destroyed: providers in other modules unregister from their static destructors at exit.
ProviderTable& Providers() {
  static auto* table = new ProviderTable();
  return *table;
}

std::vector<DeviceCategoryProvider> ProvidersOf(REFGUID category) {
  ProviderTable& table = Providers();
  std::lock_guard guard(table.lock);
  std::vector<DeviceCategoryProvider> found;
  for (const RegisteredProvider& p : table.providers)
    if (p.category == category) found.push_back(p.provider);
  return found;
}

// A provider that fails (it may run out of memory, or reach a device that went away) lists nothing;
// the other providers' devices are still listed.
void AppendEntries(const DeviceCategoryProvider& provider, std::vector<DeviceEntry>& entries) {
  try {
    for (DeviceEntry& e : provider()) entries.push_back(std::move(e));
  } catch (const std::exception&) {
  }
}
}  // namespace

int RegisterDeviceCategoryProvider(REFGUID category, DeviceCategoryProvider provider) {
  ProviderTable& table = Providers();
  std::lock_guard guard(table.lock);
  const int token = table.nextToken++;
  table.providers.push_back({token, category, std::move(provider)});
  return token;
}

void UnregisterDeviceCategoryProvider(int token) {
  ProviderTable& table = Providers();
  std::lock_guard guard(table.lock);
  std::erase_if(table.providers, [token](const RegisteredProvider& p) { return p.token == token; });
}

std::vector<DeviceEntry> ListDeviceCategory(REFGUID category) {
  std::vector<DeviceEntry> entries;
  // Capture devices are never filter instances registered through the filter mapper. Skipping the hive
  // keeps the camera feed's per-frame lookup, repeated while no virtual camera exists, down to the
  // device's own provider.
  if (!IsEqualGUID(category, KSCATEGORY_CAPTURE))
    AppendEntries([&category] { return ListRegisteredFilterInstances(category); }, entries);
  // Providers run outside the table's lock: one may register or unregister another.
  for (const DeviceCategoryProvider& provider : ProvidersOf(category)) AppendEntries(provider, entries);
  return entries;
}

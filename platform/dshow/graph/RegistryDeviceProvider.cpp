/*
 * Turns the registry's instance keys of a category into device entries. The listing opens the
 * category's Instance key and passes each subkey name to ReadInstance, which yields an entry or
 * nothing; no filter is created until an entry's bind is called.
 */
#include "platform/dshow/graph/RegistryDeviceProvider.h"

#include <optional>
#include <string>

#include "platform/com/ClassTable.h"
#include "platform/registry/Registry.h"

namespace {
std::string InstanceKeyPath(REFGUID category) { return "CLSID\\" + GuidToString(category) + "\\Instance"; }

std::optional<DeviceEntry> ReadInstance(const std::string& instancePath, const std::string& keyName) {
  const std::string path = instancePath + "\\" + keyName;
  std::string clsidText;
  std::optional<GUID> clsid;
  if (RegGetString(HKEY_CLASSES_ROOT, path, "CLSID", &clsidText) == ERROR_SUCCESS) clsid = GuidFromString(clsidText);
  // Covers both a missing "CLSID" value and one that does not parse.
  if (!clsid) clsid = GuidFromString(keyName);
  if (!clsid) return std::nullopt;

  DeviceEntry entry;
  // The result is ignored, so an instance without a friendly name is still listed.
  RegGetString(HKEY_CLASSES_ROOT, path, "FriendlyName", &entry.friendlyName);
  // Captures the id by value because bind outlives this call.
  entry.bind = [id = *clsid](REFIID riid, void** ppv) {
    return CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
  };
  return entry;
}
}  // namespace

std::vector<DeviceEntry> ListRegisteredFilterInstances(REFGUID category) {
  std::vector<DeviceEntry> entries;
  const std::string instancePath = InstanceKeyPath(category);
  HKEY instances = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, instancePath, &instances) != ERROR_SUCCESS) return entries;
  std::string keyName;
  for (DWORD index = 0; RegEnumKeyEx(instances, index, &keyName) == ERROR_SUCCESS; ++index) {
    // The index advances past skipped instances too, so one bad key does not end the listing.
    if (auto entry = ReadInstance(instancePath, keyName)) entries.push_back(std::move(*entry));
  }
  RegCloseKey(instances);
  return entries;
}

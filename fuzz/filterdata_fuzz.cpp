// The reader of filter registrations: any bytes as the "FilterData" value of a registered filter, listed the
// way intelligent connect lists the filters of a category.
#include "fuzz/FuzzSupport.h"
#include "platform/base/Guid.h"
#include "platform/dshow/graph/FilterMapper.h"
#include "platform/registry/Registry.h"

namespace {
// A category of its own, so the listing reads this one registration and nothing of the platform's.
constexpr GUID kFuzzCategory = MakeGuid("5E0F7A1C-9B1D-4C1E-8F9A-0D3E2B7C6A51");
const std::string kInstance =
    "CLSID\\" + GuidToString(kFuzzCategory) + "\\Instance\\{6B1E8A44-2C77-4F0E-9D21-3A5C7E9B0F12}";
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzUsePrivateFolders();
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, kInstance, &key) != ERROR_SUCCESS) return 1;
  RegCloseKey(key);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, kInstance, &key) != ERROR_SUCCESS) return 0;
  RegSetValueEx(key, "FilterData", REG_BINARY, data, static_cast<DWORD>(size));
  RegCloseKey(key);
  ListRegisteredFilters(0, kFuzzCategory);
  return 0;
}

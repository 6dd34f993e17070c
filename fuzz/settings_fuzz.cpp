// The settings loader: any bytes as the settings file, loaded the way the program loads it at start (up to
// the first bad value, then every value put back in range).
#include <fstream>

#include "fuzz/FuzzSupport.h"
#include "ornvis/engine/Arch.h"
#include "platform/base/KnownFolders.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzUsePrivateFolders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CArch arch("/nonexistent/Ornvis");
  const std::string path = GetRoamingAppDataFolder(true) + "/Ornvis/Ornvis.arc";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  arch.Load("Ornvis.arc");
  return 0;
}

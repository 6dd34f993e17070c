// The autostart reader: any bytes as the desktop entry that stands for the Run value.
#include <filesystem>
#include <fstream>

#include "fuzz/FuzzSupport.h"
#include "platform/registry/AutostartEntry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzUsePrivateFolders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = AutostartEntryPath();
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::string command;
  ReadAutostartEntry(&command);
  return 0;
}

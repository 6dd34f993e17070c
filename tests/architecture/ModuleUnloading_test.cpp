// Every file the program or the installer loads by name really goes away when its last reference is freed,
// so the next load starts from fresh statics. What could pin one in memory depends on the compiler: GCC marks
// the vague-linkage objects of a shared object (inline GUID constants, a library template's static) as unique
// symbols, and the loader never unloads a file that defines one unless the build turns them off; clang makes
// no such symbols. With either, a C++ library that a plug-in's media libraries load binds to any standard
// template the plug-in exports, and so holds it. Both builds run this table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/base/ModuleLoader.h"
#include "platform/base/WinTypes.h"

namespace {

struct LoadedByName {
  const char* name;   // as the program or the installer asks for it
  const char* entry;  // an entry it exports, called once so the file is used, not only mapped
};
const LoadedByName kLoadedByName[] = {
    {"Feedgate.ax", "DllCanUnloadNow"},   {"Screenline.ax", "DllCanUnloadNow"},
    {"Stillcast.ax", "DllCanUnloadNow"},  {"Framecatch.ax", "DllCanUnloadNow"},
    {"Insetmix.ax", "DllCanUnloadNow"},   {"OrnSplitter.ax", "DllCanUnloadNow"},
    {"OrnVideo.ax", "DllCanUnloadNow"},   {"OrnAudio.ax", "DllCanUnloadNow"},
    {"Broadcast.dll", "IsFinish"},         {"Support.dll", "GetOSVersion"},
};

// Asks the dynamic loader without loading: NULL from RTLD_NOLOAD means the file is not in the process.
bool StillLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// The media libraries a file brought in stay loaded from then on: some of their own dependencies allocate in
// start-up code that nothing frees, which the leak checker would report each time they went away with one of
// our files. Whatever they bound to our file while it was loading still holds it, so a pinned file shows.
void KeepMediaLibrariesLoaded() {
  for (const char* media : {"libavformat.so.59", "libavcodec.so.59"}) {
    dlopen(media, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

}  // namespace

TEST(ModuleUnloading, EveryFileLoadedByNameIsGoneAfterItsLastFree) {
  for (const LoadedByName& file : kLoadedByName) {
    const std::string path = GetModuleFolder() + "/" + MapModuleFileName(file.name);
    ASSERT_FALSE(StillLoaded(path)) << path << " is loaded before the test loads it";
    HMODULE module = LoadLibrary(file.name);
    ASSERT_NE(module, nullptr) << file.name << ": " << GetModuleErrorText();
    KeepMediaLibrariesLoaded();
    void* entry = GetProcAddress(module, file.entry);
    ASSERT_NE(entry, nullptr) << file.name << " exports no " << file.entry;
    if (std::string(file.entry) == "DllCanUnloadNow") {
      EXPECT_EQ(reinterpret_cast<HRESULT (*)()>(entry)(), S_OK) << file.name << " holds objects of its own";
    } else if (std::string(file.entry) == "IsFinish") {
      reinterpret_cast<bool (*)()>(entry)();
    } else {
      reinterpret_cast<std::int32_t (*)()>(entry)();
    }
    EXPECT_TRUE(StillLoaded(path)) << file.name;
    EXPECT_EQ(FreeLibrary(module), TRUE) << file.name;
    EXPECT_FALSE(StillLoaded(path)) << file.name << " stays in memory after its last FreeLibrary";
  }
}

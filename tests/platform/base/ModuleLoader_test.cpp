/*
 * Checks Windows-style module calls (LoadLibrary, GetProcAddress, FreeLibrary and the last-error
 * value) on a platform whose libraries are .so files. Most tests load a small TestModule library
 * from the program's own folder, reach its functions through looked-up pointers and free it again.
 * Those frees matter beyond tidiness: one test expects the module's call counter to start at 1, so
 * a reference left over from an earlier test would make it fail. Failure tests set the last error
 * to a known value first, so that the code they read can only come from the call under test.
 */
#include "platform/base/ModuleLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

namespace {
using AnswerFn = int (*)();
using OwnFileFn = int (*)(char*, int);

// Gives -1 when the symbol is missing, so a failed lookup shows up as a mismatch with 42 instead
// of a call through a null pointer.
int CallAnswer(HMODULE module) {
  auto fn = reinterpret_cast<AnswerFn>(GetProcAddress(module, "TestModuleAnswer"));
  return fn ? fn() : -1;
}

// readlink writes no terminating zero, so the string is built from the returned length. A failed
// read gives an empty string.
std::string ProgramPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}
}  // namespace

TEST(ModuleLoader, MapsWindowsFileNamesToPlatformFiles) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The extension must match as a whole, in either case: ".axe" and ".so.1" pass through
  // unchanged. Only the bare librtmp name gets the versioned file; with a folder in front, just
  // the extension is swapped.
  const Case cases[] = {
      {"Feedgate.ax", "Feedgate.so"},
      {"Broadcast.dll", "Broadcast.so"},
      {"Broadcast.DLL", "Broadcast.so"},
      {"Screenline.AX", "Screenline.so"},
      {"librtmp.dll", "librtmp.so.1"},
      {"LIBRTMP.DLL", "librtmp.so.1"},
      {"/opt/ornvis/Feedgate.ax", "/opt/ornvis/Feedgate.so"},
      {"plugins\\Insetmix.ax", "plugins/Insetmix.so"},
      {"/usr/lib/librtmp.dll", "/usr/lib/librtmp.so"},  // a named file is taken at its word
      {"libz.so.1", "libz.so.1"},
      {"Stillcast.axe", "Stillcast.axe"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapModuleFileName(c.in), c.out) << c.in;
}

TEST(ModuleLoader, FindsPluginsInTheProgramFolderByTheirWindowsNames) {
  const std::string folder = GetModuleFolder();
  ASSERT_FALSE(folder.empty());
  const std::string program = ProgramPath();
  // The folder carries no trailing slash, so its length equals the index of the program path's
  // last slash: for "/a/b/prog" both are 4.
  EXPECT_EQ(program.rfind('/'), folder.size());
  EXPECT_EQ(program.substr(0, folder.size()), folder);
  // Start somewhere else: the program folder must be found from the program's path, not the working folder.
  const std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(chdir("/"), 0);
  for (const char* name : {"TestModule.ax", "TestModule.dll", "TestModule.so"}) {
    // All three spellings must end at the one TestModule.so, which the module confirms below by
    // reporting its own file.
    HMODULE module = LoadLibrary(name);
    ASSERT_NE(module, nullptr) << name << ": " << GetModuleErrorText();
    EXPECT_EQ(CallAnswer(module), 42) << name;
    auto ownFile = reinterpret_cast<OwnFileFn>(GetProcAddress(module, "TestModuleOwnFile"));
    ASSERT_NE(ownFile, nullptr);
    char buf[4096];
    ASSERT_GT(ownFile(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), folder + "/TestModule.so") << name;
    EXPECT_EQ(FreeLibrary(module), TRUE);
  }
  // The working folder belongs to the whole process, so it is put back for the tests that follow.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST(ModuleLoader, LoadsByFullPathAndWindowsSeparators) {
  std::string backslashed = GetModuleFolder() + "/TestModule.ax";
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  for (const std::string& path : {GetModuleFolder() + "/TestModule.dll", backslashed}) {
    HMODULE module = LoadLibrary(path);
    ASSERT_NE(module, nullptr) << path << ": " << GetModuleErrorText();
    EXPECT_EQ(CallAnswer(module), 42);
    EXPECT_EQ(FreeLibrary(module), TRUE);
  }
}

TEST(ModuleLoader, MissingModuleGivesModNotFound) {
  for (const std::string& name : {std::string("NoSuchModule.ax"), std::string("NoSuchModule.dll"),
                                  GetModuleFolder() + "/NoSuchModule.ax", std::string("/no/such/folder/TestModule.ax"),
                                  std::string()}) {
    // Cleared on each round, otherwise the 0x7E left by the previous name would satisfy the check
    // even if this call set nothing.
    SetLastError(0);
    EXPECT_EQ(LoadLibrary(name), nullptr) << name;
    EXPECT_EQ(GetLastError(), 0x7Eu) << name;
  }
}

TEST(ModuleLoader, MissingOrHiddenSymbolGivesProcNotFound) {
  HMODULE module = LoadLibrary("TestModule.ax");
  ASSERT_NE(module, nullptr) << GetModuleErrorText();
  // Only the entry points are exported; a hidden function is as absent as one that does not exist.
  for (const char* name : {"NoSuchFunction", "TestModuleInternal"}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), 0x7Fu) << name;
    // The readable text must be filled for a failed symbol lookup too, not just for a failed load.
    EXPECT_FALSE(GetModuleErrorText().empty());
  }
  EXPECT_EQ(FreeLibrary(module), TRUE);
}

TEST(ModuleLoader, NullHandlesAreRefusedNotSearchedGlobally) {
  // dlsym(NULL) would search every loaded object; GetProcAddress(NULL) must not find what the process has loaded.
  ASSERT_NE(dlsym(RTLD_DEFAULT, "malloc"), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(nullptr, "malloc"), nullptr);
  // Only a non-zero code is required here; the test does not fix which one.
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(FreeLibrary(nullptr), FALSE);
}

TEST(ModuleLoader, ModulesAreLocalAndStartAfreshAfterUnloading) {
  HMODULE first = LoadLibrary("TestModule.ax");
  ASSERT_NE(first, nullptr) << GetModuleErrorText();
  // Loaded locally: its symbols do not leak into the global namespace where other plug-ins would bind to them.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "TestModuleAnswer"), nullptr);

  // The counter lives inside the module, so its value tells whether two handles share one loaded
  // image: 1 and 2 through the first handle, 3 through the second.
  auto count = reinterpret_cast<AnswerFn>(GetProcAddress(first, "TestModuleCountCall"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(count(), 2);
  // A second load of a loaded module is the same module with the same state, and holds its own reference.
  HMODULE second = LoadLibrary("TestModule.dll");
  EXPECT_EQ(second, first);
  EXPECT_EQ(reinterpret_cast<AnswerFn>(GetProcAddress(second, "TestModuleCountCall"))(), 3);
  EXPECT_EQ(FreeLibrary(second), TRUE);
  // One of two references is gone, yet the function pointer must still work and go on from 3 to 4.
  // After the next FreeLibrary the pointer is dead and must not be called.
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(FreeLibrary(first), TRUE);

  HMODULE again = LoadLibrary("TestModule.ax");
  ASSERT_NE(again, nullptr);
  // A count of 1 proves that the last FreeLibrary really unmapped the module; had it stayed
  // loaded, this would be 5.
  EXPECT_EQ(reinterpret_cast<AnswerFn>(GetProcAddress(again, "TestModuleCountCall"))(), 1);
  EXPECT_EQ(FreeLibrary(again), TRUE);
}

TEST(ModuleLoader, LastErrorBelongsToEachThread) {
  SetLastError(1234);
  DWORD seenByOther = 0;
  std::thread other([&] {
    // This failure sets the error in the second thread only; the 1234 stored by the main thread
    // must survive it.
    EXPECT_EQ(LoadLibrary("NoSuchModule.ax"), nullptr);
    seenByOther = GetLastError();
  });
  other.join();
  EXPECT_EQ(seenByOther, 0x7Eu);
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST(ModuleLoader, FileOfAnAddressInTheProgramIsTheProgram) {
  // Static storage puts the variable inside the program's own image; a local one would lie on the
  // stack, which belongs to no module file.
  static int inProgram = 0;
  EXPECT_EQ(GetModuleFileNameOfAddress(&inProgram), ProgramPath());
  EXPECT_EQ(GetModuleFileNameOfAddress(nullptr), "");
}

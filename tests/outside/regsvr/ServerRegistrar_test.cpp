// The registration step as the installer and scripts/run take it: a plug-in registered for the user and for
// the machine from two different files is created from the user's file alone, and a file that cannot be
// registered says why.
#include "outside/regsvr/ServerRegistrar.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/ClassTable.h"
#include "platform/com/InprocServer.h"
#include "tests/platform/moduleframe/TestPlugin.h"
#include "tests/platform/registry/RegistryFixture.h"

namespace fs = std::filesystem;

namespace {
bool IsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

class ServerRegistrarTest : public RegistryFixture {
 protected:
  // A copy of the test plug-in of its own: another file, so the loader keeps the two apart.
  std::string CopyOfPlugin(const std::string& folder) {
    fs::create_directories(m_root + "/" + folder);
    const std::string path = m_root + "/" + folder + "/TestPlugin.so";
    fs::copy_file(ORN_MODULE_TEST_PLUGIN, path);
    return path;
  }

  // What the package's scripts do: register for the machine as another user (root, with a home of its own).
  HRESULT ForMachine(bool registering, const std::string& file, std::string* error) {
    const std::string userConfig = m_config;
    UseFolders(m_root + "/installer-config", m_machine);
    CServerRegistrar registrar(CServerRegistrar::Scope::Automatic);
    const HRESULT hr = registering ? registrar.Register(file, error) : registrar.Unregister(file, error);
    UseFolders(userConfig, m_machine);
    return hr;
  }

  // Which copy served a new object; the object is let go and its library freed.
  static std::string CreatedFrom(const std::string& machine, const std::string& user) {
    ITestPluginObject* object = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_TestPluginSource, nullptr, CLSCTX_INPROC_SERVER, IID_ITestPluginObject,
                                        reinterpret_cast<void**>(&object));
    if (FAILED(hr)) return "failed";
    std::string from = IsLoaded(user) ? "user" : "";
    if (IsLoaded(machine)) from += from.empty() ? "machine" : "+machine";
    object->Release();
    CoFreeUnusedLibraries();
    return from;
  }
};
}  // namespace

TEST_F(ServerRegistrarTest, TheUsersRegistrationWinsAndOnlyItsFileIsLoaded) {
  const std::string machine = CopyOfPlugin("machine-install");
  const std::string user = CopyOfPlugin("user-build");
  std::string error;
  ASSERT_EQ(ForMachine(true, machine, &error), S_OK) << error;
  EXPECT_EQ(CreatedFrom(machine, user), "machine");
  ASSERT_EQ(CServerRegistrar(CServerRegistrar::Scope::User).Register(user, &error), S_OK) << error;
  EXPECT_EQ(CreatedFrom(machine, user), "user");
  // Registering the machine's again, as a package upgrade does, leaves the user's in front.
  ASSERT_EQ(ForMachine(true, machine, &error), S_OK) << error;
  EXPECT_EQ(CreatedFrom(machine, user), "user");
  ASSERT_EQ(CServerRegistrar(CServerRegistrar::Scope::User).Unregister(user, &error), S_OK) << error;
  EXPECT_EQ(CreatedFrom(machine, user), "machine");
  ASSERT_EQ(ForMachine(false, machine, &error), S_OK) << error;
  EXPECT_EQ(CreatedFrom(machine, user), "failed");
}

TEST_F(ServerRegistrarTest, AFileThatCannotBeRegisteredSaysWhy) {
  const std::string text = m_root + "/notes.txt";
  std::ofstream(text) << "not a library";
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      {m_root + "/missing.so", "cannot load"},
      {text, "cannot load"},
      {ORN_LIBRARY_WITHOUT_ENTRIES, "has no entry DllRegisterServer"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_TRUE(FAILED(CServerRegistrar(CServerRegistrar::Scope::User).Register(c.file, &error))) << c.file;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.file << ": " << error;
  }
}

// CoCreateInstance of classes registered as in-process servers: the library is loaded by the path the
// registry names, kept while its objects live, and freed once it says it can be unloaded.
#include "platform/com/CUnknown.h"
#include "platform/com/InprocServer.h"

#include <gtest/gtest.h>

#include "platform/com/ClassTable.h"
#include "tests/platform/moduleframe/ModuleTestKit.h"

namespace {
class InprocServerTest : public ModuleFrameFixture {
 protected:
  // Registers the plug-in through its own DllRegisterServer and lets it go again.
  void RegisterPlugin() {
    CLoadedPlugin plugin;
    ASSERT_TRUE(plugin.Loaded());
    ASSERT_EQ(plugin.RegisterServer(), S_OK);
  }

  static HRESULT Create(REFCLSID clsid, ITestPluginObject** object, DWORD context = CLSCTX_INPROC_SERVER) {
    return CoCreateInstance(clsid, nullptr, context, IID_ITestPluginObject, reinterpret_cast<void**>(object));
  }

  static void RegisterServerPath(REFCLSID clsid, const std::string& path) {
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "", path),
              ERROR_SUCCESS);
  }
};

constexpr CLSID CLSID_Elsewhere = MakeGuid("5E0A7C31-2F4B-4D6E-8A19-3C5B7D9E1F20");
constexpr CLSID CLSID_NotServed = MakeGuid("5E0A7C31-2F4B-4D6E-8A19-3C5B7D9E1F22");
}  // namespace

TEST_F(InprocServerTest, LibraryIsLoadedByPathKeptWhileObjectsLiveAndFreedAfterTheLastRelease) {
  RegisterPlugin();
  ASSERT_FALSE(PluginIsLoaded());

  ITestPluginObject* first = nullptr;
  ASSERT_EQ(Create(CLSID_TestPluginSource, &first), S_OK);
  EXPECT_TRUE(PluginIsLoaded());
  ITestPluginObject* second = nullptr;
  ASSERT_EQ(Create(CLSID_TestPluginSource, &second), S_OK);
  EXPECT_EQ(first->SerialInThisLoad(), 1);
  EXPECT_EQ(second->SerialInThisLoad(), 2);  // the same load served both

  first->Release();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(PluginIsLoaded()) << "an object is still alive";
  EXPECT_EQ(second->SerialInThisLoad(), 2);

  second->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(PluginIsLoaded());

  // A new object comes from a fresh load of the library, with its statics set up anew.
  ASSERT_EQ(Create(CLSID_TestPluginSource, &first), S_OK);
  EXPECT_EQ(first->SerialInThisLoad(), 1);
  first->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(PluginIsLoaded());

  const std::string clsid = GuidToString(CLSID_TestPluginSource);
  const std::string cycle = "load " + clsid + "\nunload " + clsid + "\n";
  EXPECT_EQ(HookLog(), cycle + cycle + cycle);  // registration, then the two loads for objects
}

TEST_F(InprocServerTest, ObjectsOfOtherModulesDoNotKeepTheLibraryLoaded) {
  RegisterPlugin();
  // The program's own objects (a running graph, say) live on while the plug-in's last object goes: the
  // plug-in must still be let go, or a filter library could never be freed while anything else runs.
  auto* programObject = new CUnknown("program object", nullptr);
  programObject->NonDelegatingAddRef();

  ITestPluginObject* object = nullptr;
  ASSERT_EQ(Create(CLSID_TestPluginSource, &object), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(PluginIsLoaded()) << "its own object is alive";
  object->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(PluginIsLoaded());

  programObject->NonDelegatingRelease();
}

TEST_F(InprocServerTest, CreationSweepsLibrariesNoLongerInUse) {
  RegisterPlugin();
  ITestPluginObject* object = nullptr;
  ASSERT_EQ(Create(CLSID_TestPluginSource, &object), S_OK);
  object->Release();
  // A failed creation of another server still frees the unused one.
  EXPECT_EQ(Create(CLSID_Elsewhere, &object), REGDB_E_CLASSNOTREG);
  RegisterServerPath(CLSID_Elsewhere, "/nonexistent/Elsewhere.ax");
  EXPECT_EQ(Create(CLSID_Elsewhere, &object), CO_E_DLLNOTFOUND);
  EXPECT_FALSE(PluginIsLoaded());
}

TEST_F(InprocServerTest, FailuresLeaveNoObject) {
  RegisterPlugin();
  RegisterServerPath(CLSID_Elsewhere, "libm.so.6");  // loads, but serves no classes
  RegisterServerPath(CLSID_NotServed, kPluginPath);   // names the plug-in, which does not serve it
  struct Case {
    const char* what;
    CLSID clsid;
    DWORD context;
    HRESULT expected;
  };
  const Case cases[] = {
      {"not registered", MakeGuid("5E0A7C31-2F4B-4D6E-8A19-3C5B7D9E1F21"), CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"no entry point", CLSID_Elsewhere, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
      {"not an in-process context", CLSID_TestPluginSource, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {"creation fails in the server", CLSID_TestPluginFailing, CLSCTX_INPROC_SERVER, E_ACCESSDENIED},
      {"class the server does not serve", CLSID_NotServed, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
      {"served", CLSID_TestPluginSource, CLSCTX_INPROC_SERVER, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ITestPluginObject* object = reinterpret_cast<ITestPluginObject*>(0x1);
    EXPECT_EQ(Create(c.clsid, &object, c.context), c.expected);
    if (SUCCEEDED(c.expected)) {
      ASSERT_NE(object, nullptr);
      object->Release();
    } else {
      EXPECT_EQ(object, nullptr);
    }
  }
  // The server refuses interfaces it does not have; nothing stays alive after that either.
  IClassFactory* wrong = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestPluginSource, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                             reinterpret_cast<void**>(&wrong)),
            E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
  CoFreeUnusedLibraries();
  EXPECT_FALSE(PluginIsLoaded());
}

// The module frame's class factory and DllGetClassObject/DllCanUnloadNow, called in the test plug-in.
#include <gtest/gtest.h>

#include "platform/com/UnknownImpl.h"
#include "tests/platform/moduleframe/ModuleTestKit.h"

namespace {
// An outer object for aggregation: its count shows where the inner object's references go.
class COuter : public CUnknownImpl<ComInterface<IUnknown, IID_IUnknown>> {
 public:
  ULONG Count() {
    AddRef();
    return Release();
  }
};

constexpr CLSID CLSID_NotInTable = MakeGuid("5E0A7C31-2F4B-4D6E-8A19-3C5B7D9E1FFF");
}  // namespace

TEST(ClassFactoryTest, GetClassObjectAnswersOnlyItsClassesAndFactoryInterfaces) {
  CLoadedPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  struct Case {
    const char* what;
    CLSID clsid;
    IID iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"factory", CLSID_TestPluginSource, IID_IClassFactory, S_OK},
      {"unknown", CLSID_TestPluginSource, IID_IUnknown, S_OK},
      {"other class", CLSID_NotInTable, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {"other interface", CLSID_TestPluginSource, IID_ITestPluginObject, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(plugin.GetClassObject(c.clsid, c.iid, reinterpret_cast<void**>(&object)), c.expected);
    if (SUCCEEDED(c.expected)) {
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object->Release(), 0u);
    } else {
      EXPECT_EQ(object, nullptr);
    }
  }
  EXPECT_EQ(plugin.GetClassObject(CLSID_TestPluginSource, IID_IClassFactory, nullptr), E_POINTER);
}

TEST(ClassFactoryTest, CreateInstanceFollowsTheAggregationRules) {
  CLoadedPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  IClassFactory* factory = plugin.Factory(CLSID_TestPluginSource);
  ASSERT_NE(factory, nullptr);
  COuter* outer = new COuter();

  // An outer object that asks for anything but IUnknown is refused.
  ITestPluginObject* refused = reinterpret_cast<ITestPluginObject*>(0x1);
  EXPECT_EQ(factory->CreateInstance(outer, IID_ITestPluginObject, reinterpret_cast<void**>(&refused)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(refused, nullptr);

  // With IUnknown the outer gets the inner's own unknown; the inner's interfaces count on the outer.
  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  ASSERT_NE(inner, nullptr);
  const ULONG outerBefore = outer->Count();
  ITestPluginObject* object = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_ITestPluginObject, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(outer->Count(), outerBefore + 1);
  object->Release();
  EXPECT_EQ(outer->Count(), outerBefore);
  EXPECT_EQ(inner->Release(), 0u);  // the outer's reference on the inner was the only one

  // Without an outer, any interface the object answers.
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestPluginObject, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&object)), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  factory->Release();
  outer->Release();
}

TEST(ClassFactoryTest, FailedCreationReturnsTheFailureAndLeavesNothingAlive) {
  CLoadedPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  struct Case {
    const char* what;
    CLSID clsid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"object with a failure code", CLSID_TestPluginFailing, E_ACCESSDENIED},
      {"no object and no code", CLSID_TestPluginNoObject, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IClassFactory* factory = plugin.Factory(c.clsid);
    ASSERT_NE(factory, nullptr);
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), c.expected);
    EXPECT_EQ(object, nullptr);
    factory->Release();
    EXPECT_EQ(plugin.CanUnloadNow(), S_OK);  // the refused object was destroyed
  }
}

TEST(ClassFactoryTest, CanUnloadNowWaitsForObjectsFactoriesAndLocks) {
  CLoadedPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  EXPECT_EQ(plugin.CanUnloadNow(), S_OK);

  IClassFactory* factory = plugin.Factory(CLSID_TestPluginSource);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(plugin.CanUnloadNow(), S_FALSE) << "a live factory";

  ITestPluginObject* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestPluginObject, reinterpret_cast<void**>(&object)), S_OK);
  factory->Release();
  EXPECT_EQ(plugin.CanUnloadNow(), S_FALSE) << "a live object";

  factory = plugin.Factory(CLSID_TestPluginSource);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  object->Release();
  EXPECT_EQ(plugin.CanUnloadNow(), S_FALSE) << "a lock";

  // The lock is the module's, not the factory's: a new factory may drop it.
  factory = plugin.Factory(CLSID_TestPluginSource);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(plugin.CanUnloadNow(), S_OK);
}

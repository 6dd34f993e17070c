/*
 * Checks the table through which CoCreateInstance finds classes built into the program. A class is
 * registered as a creator function under its CLSID; CoCreateInstance looks it up and passes on the
 * outer object, the interface asked for and the result pointer. The fixture registers one test
 * class before each test and removes it afterwards.
 */
#include "platform/com/ClassTable.h"

#include <gtest/gtest.h>

#include "platform/com/ClassFactory.h"
#include "platform/com/UnknownImpl.h"

namespace {
constexpr CLSID CLSID_TestClass = MakeGuid("6F1D0C11-0000-4000-8000-000000000001");
// Must stay out of every RegisterBuiltinClass call, since the unknown-class case depends on its
// absence.
constexpr CLSID CLSID_NeverRegistered = MakeGuid("6F1D0C11-0000-4000-8000-000000000002");
constexpr IID IID_ITestThing = MakeGuid("6F1D0C11-0000-4000-8000-000000000003");

struct ITestThing : public IUnknown {
  virtual int Value() = 0;
};

// The value given at construction tells the tests which creator made the object.
class CTestThing : public CUnknownImpl<ComInterface<ITestThing, IID_ITestThing>> {
 public:
  explicit CTestThing(int value) : m_value(value) {}
  int Value() override { return m_value; }

 private:
  int m_value;
};

// Registers the test class for the length of one test.
class ClassTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The creator captures the fixture by pointer, so it must not stay in the table once the
    // fixture is gone; TearDown sees to that.
    RegisterBuiltinClass(CLSID_TestClass, [this](IUnknown* outer, REFIID riid, void** ppv) {
      // Noted before the refusal below, so a test can check which outer arrived even though no
      // object is made.
      m_outerSeen = outer;
      if (outer != nullptr) return CLASS_E_NOAGGREGATION;
      return CreateComObject<CTestThing>(riid, ppv, 42);
    });
  }
  void TearDown() override { UnregisterBuiltinClass(CLSID_TestClass); }

  IUnknown* m_outerSeen = nullptr;
};
}  // namespace

TEST_F(ClassTableTest, RegisteredClassIsCreatedAndQueried) {
  ITestThing* thing = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestClass, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing,
                             reinterpret_cast<void**>(&thing)),
            S_OK);
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->Value(), 42);
  thing->Release();
}

TEST_F(ClassTableTest, FailuresLeaveNoPointer) {
  struct Case {
    const char* what;
    CLSID clsid;
    DWORD context;
    IID iid;
    HRESULT expected;
  };
  // A class that is registered, but asked for only out of process, counts as not registered. In
  // the last case the creator does run, and the refusal comes from the object, which lacks that
  // interface.
  const Case cases[] = {
      {"unknown class", CLSID_NeverRegistered, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"out-of-process only", CLSID_TestClass, CLSCTX_LOCAL_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"interface not offered", CLSID_TestClass, CLSCTX_INPROC, IID_IClassFactory, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // An address that is never valid, so a failure path that forgets to clear the pointer is
    // caught.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, c.iid, &p), c.expected) << c.what;
    EXPECT_EQ(p, nullptr) << c.what;
  }
}

TEST_F(ClassTableTest, OuterObjectReachesTheCreator) {
  CTestThing* outer = new CTestThing(1);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestClass, outer, CLSCTX_ALL, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  // The outer must arrive unchanged; the cast makes both sides the same pointer type for the
  // comparison.
  EXPECT_EQ(m_outerSeen, static_cast<IUnknown*>(outer));
  outer->Release();
}

TEST_F(ClassTableTest, UnregisteredClassIsNoLongerKnownAndReRegistrationReplaces) {
  UnregisterBuiltinClass(CLSID_TestClass);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);

  RegisterBuiltinClass(CLSID_TestClass, [](IUnknown*, REFIID riid, void** ppv) {
    return CreateComObject<CTestThing>(riid, ppv, 7);
  });
  // Registering a CLSID twice is not an error: the later creator wins, so the object below holds 8
  // and not 7. TearDown removes this entry like the fixture's own.
  RegisterBuiltinClass(CLSID_TestClass, [](IUnknown*, REFIID riid, void** ppv) {
    return CreateComObject<CTestThing>(riid, ppv, 8);
  });
  ITestThing* thing = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestClass, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing,
                             reinterpret_cast<void**>(&thing)),
            S_OK);
  EXPECT_EQ(thing->Value(), 8);
  thing->Release();
}

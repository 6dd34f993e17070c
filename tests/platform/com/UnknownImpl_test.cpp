/*
 * Exercises the shared IUnknown implementation through an object with two interface branches, one
 * of which also answers for its base interface. Objects come from CreateComObject, further
 * interfaces from QueryInterface, and each pointer obtained owns one reference. A global counter
 * bumped by the destructor shows when deletion happens. Tests compare it with a value saved at
 * their start, so they don't depend on what ran before.
 */
#include "platform/com/UnknownImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
constexpr IID IID_ITestFirst = MakeGuid("6F1D0C10-0000-4000-8000-000000000001");
constexpr IID IID_ITestBase = MakeGuid("6F1D0C10-0000-4000-8000-000000000002");
constexpr IID IID_ITestSecond = MakeGuid("6F1D0C10-0000-4000-8000-000000000003");
constexpr IID IID_ITestOther = MakeGuid("6F1D0C10-0000-4000-8000-000000000004");

struct ITestFirst : public IUnknown {
  virtual int First() = 0;
};
struct ITestBase : public IUnknown {
  virtual int Base() = 0;
};
struct ITestSecond : public ITestBase {
  virtual int Second() = 0;
};

// Atomic because the last Release, and with it the destructor, may run on any of the worker
// threads.
std::atomic<int> g_destroyed{0};

// The second entry lists two IIDs for one branch, since ITestSecond derives from ITestBase. Each
// branch brings its own IUnknown base, so a cast to IUnknown* could give two addresses for one
// object.
class CTestObject : public CUnknownImpl<ComInterface<ITestFirst, IID_ITestFirst>,
                                        ComInterface<ITestSecond, IID_ITestSecond, IID_ITestBase>> {
 public:
  int First() override { return 1; }
  int Base() override { return 2; }
  int Second() override { return 3; }
  ~CTestObject() override { ++g_destroyed; }
};

// The void* holds the address of the interface asked for, so T must be the type that riid names. A
// non-null result carries a reference the caller must release.
template <class T>
T* Query(IUnknown* object, REFIID riid) {
  void* p = nullptr;
  return SUCCEEDED(object->QueryInterface(riid, &p)) ? static_cast<T*>(p) : nullptr;
}
}  // namespace

TEST(UnknownImpl, EachInterfaceAnswersWithItsOwnMethodsAndOneIdentity) {
  ITestFirst* first = nullptr;
  ASSERT_EQ(CreateComObject<CTestObject>(IID_ITestFirst, reinterpret_cast<void**>(&first)), S_OK);
  auto* second = Query<ITestSecond>(first, IID_ITestSecond);
  auto* base = Query<ITestBase>(first, IID_ITestBase);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(first->First(), 1);
  EXPECT_EQ(second->Second(), 3);
  EXPECT_EQ(base->Base(), 2);

  // IUnknown from any interface is the same pointer: that is how objects are compared.
  auto* unknown1 = Query<IUnknown>(first, IID_IUnknown);
  auto* unknown2 = Query<IUnknown>(second, IID_IUnknown);
  EXPECT_EQ(unknown1, unknown2);

  void* none = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(second->QueryInterface(IID_ITestOther, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(first->QueryInterface(IID_ITestFirst, nullptr), E_POINTER);

  const int before = g_destroyed;
  // Creation gave one reference and the four queries one each, five in all. These four releases
  // leave the one held by first.
  for (IUnknown* p : {static_cast<IUnknown*>(second), static_cast<IUnknown*>(base), unknown1, unknown2})
    p->Release();
  EXPECT_EQ(g_destroyed, before);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(g_destroyed, before + 1);
}

TEST(UnknownImpl, CreationForAnUnsupportedInterfaceDeletesTheObject) {
  const int before = g_destroyed;
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CreateComObject<CTestObject>(IID_ITestOther, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(g_destroyed, before + 1);
}

TEST(UnknownImpl, ReferencesFromManyThreadsDeleteTheObjectExactlyOnce) {
  const int before = g_destroyed;
  ITestFirst* object = nullptr;
  ASSERT_EQ(CreateComObject<CTestObject>(IID_ITestFirst, reinterpret_cast<void**>(&object)), S_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Taken before the thread starts, so the main thread's own Release below cannot delete the
    // object under a thread that has yet to run.
    object->AddRef();  // each thread owns one reference and drops it last
    threads.emplace_back([object] {
      for (int i = 0; i < 10000; ++i) {
        object->AddRef();
        object->Release();
      }
      object->Release();
    });
  }
  object->Release();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(g_destroyed, before + 1);
}

/*
 * Checks the base class for reference-counted objects, alone and aggregated inside another object.
 * An object has two sets of IUnknown methods: the non-delegating ones act on the object itself,
 * while those reached through its interfaces go to its owner, which is the outer object when there
 * is one. A new object starts with a count of zero, so each test takes a first reference before it
 * releases anything. Destruction is observed through a flag or the module's object count.
 */
#include "platform/com/CUnknown.h"

#include <gtest/gtest.h>

#include "platform/com/ModuleObjects.h"

namespace {

inline constexpr IID IID_ITestValue = MakeGuid("3E0C1A52-6B1D-4B43-9F0B-1D2E3F405162");
inline constexpr IID IID_ITestOuter = MakeGuid("3E0C1A52-6B1D-4B43-9F0B-1D2E3F405163");

struct ITestValue : IUnknown {
  virtual int Value() = 0;
};
struct ITestOuter : IUnknown {
  virtual int Outer() = 0;
};

// An object that can be aggregated and tells when it is destroyed.
class CInner : public CUnknown, public ITestValue {
 public:
  // A null pOuter makes the object its own owner. The flag is written from the destructor, so it
  // must outlive the object.
  CInner(LPUNKNOWN pOuter, bool* pDestroyed) : CUnknown("inner", pOuter), m_pDestroyed(pDestroyed) {}
  ~CInner() override { *m_pDestroyed = true; }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ITestValue) return GetInterface(static_cast<ITestValue*>(this), ppv);
    // Interfaces not known here fall through to the base class, which also answers for IUnknown.
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  int Value() override { return 7; }

 private:
  bool* m_pDestroyed;
};

// An outer object that exposes the inner's interface as its own.
class COuter : public CUnknown, public ITestOuter {
 public:
  COuter(bool* pInnerDestroyed) : CUnknown("outer", nullptr) {
    // The outer must keep the inner's non-delegating unknown. A reference taken through an
    // ordinary interface of the inner would count on the outer itself, and the outer could then
    // never reach zero.
    m_pInner = (new CInner(GetOwner(), pInnerDestroyed))->GetNonDelegatingUnknown();
    // The inner starts at zero; this is the one reference that keeps it alive for the outer's
    // lifetime.
    m_pInner->AddRef();
  }
  // Drops the inner's own count to zero, which deletes it along with the outer.
  ~COuter() override { m_pInner->Release(); }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ITestOuter) return GetInterface(static_cast<ITestOuter*>(this), ppv);
    // Asks the inner itself. The pointer that comes back delegates to the outer, so the caller's
    // reference lands on the outer's count.
    if (riid == IID_ITestValue) return m_pInner->QueryInterface(riid, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  int Outer() override { return 1; }
  LONG Count() const { return m_cRef.load(); }

 private:
  LPUNKNOWN m_pInner = nullptr;
};

TEST(CUnknownTest, AggregatedObjectAnswersForItsOuterAndCountsOnIt) {
  bool innerDestroyed = false;
  auto* outer = new COuter(&innerDestroyed);
  ITestOuter* pOuter = nullptr;
  ASSERT_EQ(outer->NonDelegatingQueryInterface(IID_ITestOuter, reinterpret_cast<void**>(&pOuter)), S_OK);

  ITestValue* pValue = nullptr;
  ASSERT_EQ(pOuter->QueryInterface(IID_ITestValue, reinterpret_cast<void**>(&pValue)), S_OK);
  EXPECT_EQ(pValue->Value(), 7);
  EXPECT_EQ(outer->Count(), 2);  // the inner's interface counts on the outer

  // Going back through the inner's interface reaches the outer's interfaces and its identity.
  ITestOuter* pAgain = nullptr;
  ASSERT_EQ(pValue->QueryInterface(IID_ITestOuter, reinterpret_cast<void**>(&pAgain)), S_OK);
  EXPECT_EQ(pAgain, pOuter);
  IUnknown* pUnk1 = nullptr;
  IUnknown* pUnk2 = nullptr;
  ASSERT_EQ(pValue->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnk1)), S_OK);
  ASSERT_EQ(pOuter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnk2)), S_OK);
  // Identity in COM is decided by comparing IUnknown pointers, so both routes must give the same
  // address.
  EXPECT_EQ(pUnk1, pUnk2);
  pUnk1->Release();
  pUnk2->Release();
  pAgain->Release();

  pValue->Release();
  // Four of the five references on the outer are gone by now; the one left in pOuter still keeps
  // both objects alive.
  EXPECT_FALSE(innerDestroyed);
  EXPECT_EQ(pOuter->Release(), 0u);
  EXPECT_TRUE(innerDestroyed);
}

TEST(CUnknownTest, LastReleaseDeletesAndTheModuleCountFollows) {
  // Objects elsewhere in the process may be counted too, so only the difference from this value is
  // checked.
  const LONG before = ModuleObjectCount();
  bool destroyed = false;
  auto* inner = new CInner(nullptr, &destroyed);
  EXPECT_EQ(ModuleObjectCount(), before + 1);
  ITestValue* pValue = nullptr;
  ASSERT_EQ(inner->NonDelegatingQueryInterface(IID_ITestValue, reinterpret_cast<void**>(&pValue)), S_OK);
  EXPECT_EQ(pValue->AddRef(), 2u);
  EXPECT_EQ(pValue->Release(), 1u);
  // A non-null start value shows that the failed query really clears the pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(pValue->QueryInterface(IID_ITestOuter, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(pValue->Release(), 0u);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(ModuleObjectCount(), before);
}

// A destructor that passes itself somewhere (taking and dropping a reference) must not delete twice.
class CSelfReferencing : public CUnknown, public ITestValue {
 public:
  CSelfReferencing() : CUnknown("self", nullptr) {}
  ~CSelfReferencing() override {
    // This pair takes the count up from zero and back again. Without a guard in the base class,
    // that second arrival at zero would start another delete from within the destructor.
    AddRef();
    Release();
  }
  DECLARE_IUNKNOWN
  int Value() override { return 0; }
};

TEST(CUnknownTest, ReferencesTakenDuringDestructionDoNotDeleteAgain) {
  auto* object = new CSelfReferencing;
  // Brings the count from zero to one, so that the release below is the last.
  object->NonDelegatingAddRef();
  EXPECT_EQ(object->NonDelegatingRelease(), 0u);  // ASan reports a second delete
}

}  // namespace

/*
 * Checks the process-wide table that publishes running objects under monikers. Register files an
 * object under a name and returns a cookie, lookups go by an equal moniker, and Revoke takes the
 * entry out by its cookie. Whether an entry owns a reference depends on the flag given to
 * Register, so the tests watch destruction through flags set by the object's destructor. The table
 * outlives each test, so whatever a test registers it must also revoke.
 */
#include "platform/com/RunningObjectTable.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/com/BindCtx.h"
#include "platform/com/ItemMoniker.h"
#include "platform/com/UnknownImpl.h"

namespace {
// A published object that reports its destruction, and may revoke another registration as it goes (as a
// filter graph removes itself from the table when it is destroyed).
class CPublished : public CUnknownImpl<ComInterface<IUnknown, IID_IUnknown>> {
 public:
  // The flag must outlive the object. A zero cookie means nothing to revoke, which works because
  // the tests expect registrations to give non-zero cookies.
  CPublished(bool* destroyed, DWORD revokeOnDestroy = 0) : m_destroyed(destroyed), m_revoke(revokeOnDestroy) {}
  ~CPublished() override {
    if (m_revoke != 0) {
      IRunningObjectTable* rot = nullptr;
      GetRunningObjectTable(0, &rot);
      // Runs while the outer Revoke that dropped the last reference is still on the stack, so the
      // table must not hold a non-recursive lock at that point.
      m_revokeResult = rot->Revoke(m_revoke);
      rot->Release();
      EXPECT_EQ(m_revokeResult, S_OK);
    }
    *m_destroyed = true;
  }

 private:
  bool* m_destroyed;
  DWORD m_revoke;
  HRESULT m_revokeResult = E_FAIL;
};

IMoniker* Item(const char16_t* item) {
  IMoniker* moniker = nullptr;
  EXPECT_EQ(CreateItemMoniker(u"!", item, &moniker), S_OK);
  return moniker;
}

class RunningObjectTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(GetRunningObjectTable(0, &m_rot), S_OK); }
  // Returns the reference taken in SetUp.
  void TearDown() override { SafeRelease(m_rot); }

  IRunningObjectTable* m_rot = nullptr;
};
}  // namespace

TEST_F(RunningObjectTableTest, KeepAliveRegistrationHoldsTheObjectUntilRevoked) {
  bool destroyed = false;
  IUnknown* object = new CPublished(&destroyed);
  IMoniker* name = Item(u"FilterGraph 0000abcd pid 00000001");
  DWORD cookie = 0;
  ASSERT_EQ(m_rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, object, name, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // The lookups below still succeed after this, so the entry must not depend on the caller's
  // reference to the moniker.
  name->Release();
  object->Release();
  EXPECT_FALSE(destroyed) << "the table keeps it alive";

  // Found under an equal moniker made apart, whatever the case of its letters.
  IMoniker* lookup = Item(u"filtergraph 0000ABCD PID 00000001");
  EXPECT_EQ(m_rot->IsRunning(lookup), S_OK);
  IUnknown* found = nullptr;
  ASSERT_EQ(m_rot->GetObject(lookup, &found), S_OK);
  // The creator's reference is gone, but the pointer is still good because the entry keeps the
  // object alive.
  EXPECT_EQ(found, object);
  found->Release();

  EXPECT_EQ(m_rot->Revoke(cookie), S_OK);
  EXPECT_TRUE(destroyed) << "revoking dropped the last reference";
  EXPECT_EQ(m_rot->IsRunning(lookup), S_FALSE);
  // A non-null start value shows that the failed lookup clears the pointer.
  found = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(m_rot->GetObject(lookup, &found), MK_E_UNAVAILABLE);
  EXPECT_EQ(found, nullptr);
  // A cookie works once; a second revoke is refused and does not touch other entries.
  EXPECT_EQ(m_rot->Revoke(cookie), E_INVALIDARG);
  lookup->Release();
}

TEST_F(RunningObjectTableTest, WeakRegistrationHoldsNoReference) {
  bool destroyed = false;
  IUnknown* object = new CPublished(&destroyed);
  IMoniker* name = Item(u"weak");
  DWORD cookie = 0;
  ASSERT_EQ(m_rot->Register(0, object, name, &cookie), S_OK);
  EXPECT_EQ(object->AddRef(), 2u);  // still only the creator's reference, plus this one
  object->Release();
  // The entry must go before the object does, because without a reference of its own the table
  // would be left with a dangling pointer.
  EXPECT_EQ(m_rot->Revoke(cookie), S_OK);
  EXPECT_FALSE(destroyed);
  object->Release();
  EXPECT_TRUE(destroyed);
  name->Release();
}

TEST_F(RunningObjectTableTest, SecondRegistrationUnderOneNameIsMadeAndReported) {
  bool destroyed1 = false;
  bool destroyed2 = false;
  IUnknown* first = new CPublished(&destroyed1);
  IUnknown* second = new CPublished(&destroyed2);
  IMoniker* name = Item(u"twice");
  DWORD cookie1 = 0;
  DWORD cookie2 = 0;
  ASSERT_EQ(m_rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, first, name, &cookie1), S_OK);
  // This is a success code: the second entry exists and has its own cookie, and the result only
  // tells that the name was already taken.
  ASSERT_EQ(m_rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, second, name, &cookie2), MK_S_MONIKERALREADYREGISTERED);
  EXPECT_NE(cookie1, cookie2);
  first->Release();
  second->Release();

  EXPECT_EQ(m_rot->Revoke(cookie1), S_OK);
  IUnknown* found = nullptr;
  // With the first entry gone, the same name now leads to the second, so revoking by cookie must
  // not remove everything under that name.
  ASSERT_EQ(m_rot->GetObject(name, &found), S_OK);
  EXPECT_EQ(found, second);
  found->Release();
  EXPECT_EQ(m_rot->Revoke(cookie2), S_OK);
  EXPECT_TRUE(destroyed1 && destroyed2);
  name->Release();
}

// The last reference may go inside Revoke, and the object's destructor may revoke again: no deadlock.
TEST_F(RunningObjectTableTest, ObjectDestroyedByRevokeMayRevokeOtherEntries) {
  bool destroyedInner = false;
  bool destroyedOuter = false;
  IUnknown* inner = new CPublished(&destroyedInner);
  IMoniker* innerName = Item(u"inner");
  DWORD innerCookie = 0;
  ASSERT_EQ(m_rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, inner, innerName, &innerCookie), S_OK);
  inner->Release();

  IUnknown* outer = new CPublished(&destroyedOuter, innerCookie);
  IMoniker* outerName = Item(u"outer");
  DWORD outerCookie = 0;
  ASSERT_EQ(m_rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, outer, outerName, &outerCookie), S_OK);
  // From here on the table alone keeps both objects alive, so the revoke below destroys the outer
  // one at once.
  outer->Release();

  // The whole chain ends before this returns: the outer entry goes, its object is destroyed, the
  // destructor revokes the inner entry, and the inner object is destroyed too.
  EXPECT_EQ(m_rot->Revoke(outerCookie), S_OK);
  EXPECT_TRUE(destroyedOuter);
  EXPECT_TRUE(destroyedInner);
  EXPECT_EQ(m_rot->IsRunning(innerName), S_FALSE);
  innerName->Release();
  outerName->Release();
}

TEST_F(RunningObjectTableTest, RegisterRefusesMissingArgumentsAndUnknownFlags) {
  bool destroyed = false;
  IUnknown* object = new CPublished(&destroyed);
  IMoniker* name = Item(u"args");
  // Starts at a non-zero value to show that a refused call sets the cookie to zero.
  DWORD cookie = 7;
  EXPECT_EQ(m_rot->Register(0, nullptr, name, &cookie), E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(m_rot->Register(0, object, nullptr, &cookie), E_INVALIDARG);
  EXPECT_EQ(m_rot->Register(0, object, name, nullptr), E_INVALIDARG);
  EXPECT_EQ(m_rot->Register(0x100, object, name, &cookie), E_INVALIDARG);
  // None of the four refused calls may leave an entry behind, not even those where only the cookie
  // pointer or the flags were wrong.
  EXPECT_EQ(m_rot->IsRunning(name), S_FALSE);
  EXPECT_EQ(object->Release(), 0u);  // no reference was kept by a refused call
  name->Release();
}

TEST_F(RunningObjectTableTest, ItemMonikerBindsToTheRunningObjectThroughABindContext) {
  bool destroyed = false;
  IUnknown* object = new CPublished(&destroyed);
  IMoniker* name = Item(u"bind me");
  DWORD cookie = 0;
  ASSERT_EQ(m_rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, object, name, &cookie), S_OK);
  IBindCtx* bindCtx = nullptr;
  ASSERT_EQ(CreateBindCtx(0, &bindCtx), S_OK);
  EXPECT_EQ(name->IsRunning(bindCtx, nullptr, nullptr), S_OK);
  IUnknown* bound = nullptr;
  // Binding finds the object in the running table by the moniker's name and returns a new
  // reference, which the test releases.
  ASSERT_EQ(name->BindToObject(bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&bound)), S_OK);
  EXPECT_EQ(bound, object);
  bound->Release();
  EXPECT_EQ(m_rot->Revoke(cookie), S_OK);
  // The creator's reference still keeps the object alive, but binding goes by the table entry, so
  // it fails once that entry is revoked.
  EXPECT_EQ(name->BindToObject(bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&bound)), MK_E_UNAVAILABLE);
  EXPECT_EQ(bound, nullptr);
  bindCtx->Release();
  object->Release();
  EXPECT_TRUE(destroyed);
  name->Release();
}

// The property frame's entry point: what reaches the frame that shows it, which frame that is on which
// thread, and the calls it refuses.
#include "platform/ui/PropertyFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/com/UnknownImpl.h"
#include "platform/ui/ManualUiLoop.h"

namespace {

constexpr IID IID_IPlainObject = MakeGuid("0C7E11A0-0000-4000-8000-0000000F4A3E");
constexpr CLSID kPageA = MakeGuid("0C7E11A0-0001-4000-8000-0000000F4A3E");
constexpr CLSID kPageB = MakeGuid("0C7E11A0-0002-4000-8000-0000000F4A3E");

// Adds no methods. It exists so that QueryInterface has an interface id of its own to be asked
// for.
struct IPlainObject : IUnknown {};

// An object that says when it is gone.
class CPlainObject : public CUnknownImpl<ComInterface<IPlainObject, IID_IPlainObject>> {
 public:
  // The flag belongs to the test and must outlive the object, because the destructor writes
  // through this pointer.
  explicit CPlainObject(bool* gone) : m_gone(gone) {}
  ~CPlainObject() override { *m_gone = true; }

 private:
  bool* m_gone;
};

// Overrides and installed callbacks stay in place after a test body ends, and they refer to that
// test's locals. TearDown also runs when an ASSERT leaves the body early, so the next test never
// calls into dead variables.
class PropertyFrame : public ::testing::Test {
 protected:
  void TearDown() override {
    SetPropertyFrameOverride({});
    InstallUiPropertyFrame({});
  }
};

// The answer is S_FALSE because it is a success code other than S_OK, which shows that the frame's
// own result is passed back unchanged.
TEST_F(PropertyFrame, FrameReceivesEveryArgumentAndItsAnswerIsReturned) {
  bool gone = false;
  IUnknown* object = new CPlainObject(&gone);
  std::vector<CLSID> pages = {kPageA, kPageB};
  // A made-up handle that is only compared, never used as a window.
  HWND owner = reinterpret_cast<HWND>(0x1234);
  struct Case {
    const char16_t* caption;
    bool hasCaption;
  };
  // An empty caption and a null one both arrive as an empty string, and only hasCaption tells them
  // apart.
  for (const Case& c : {Case{u"USB Camera", true}, Case{u"", true}, Case{nullptr, false}}) {
    std::vector<PropertyFrameRequest> seen;
    SetPropertyFrameOverride([&](const PropertyFrameRequest& r) {
      seen.push_back(r);
      return S_FALSE;
    });
    EXPECT_EQ(OleCreatePropertyFrame(owner, 30, 40, c.caption, 1, &object, 2, pages.data(), 0x409, 0, nullptr),
              S_FALSE);
    // An ASSERT, because the lines below index the first element.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].owner, owner);
    EXPECT_EQ(seen[0].x, 30u);
    EXPECT_EQ(seen[0].y, 40u);
    EXPECT_EQ(seen[0].hasCaption, c.hasCaption);
    EXPECT_EQ(seen[0].caption, c.caption == nullptr ? u"" : c.caption);
    EXPECT_EQ(seen[0].objects, std::vector<IUnknown*>{object});
    EXPECT_EQ(seen[0].pages, pages);
    EXPECT_EQ(seen[0].locale, 0x409u);
  }
  // This gives up the reference held since creation. The object goes away here only if none of the
  // three calls kept one.
  object->Release();
  EXPECT_TRUE(gone);
}

// Follows the reference count through one call. The object starts at 1, the entry point's own
// reference makes it 2, and the release inside the callback brings it back to 1, so the object is
// still alive. When the call returns the entry point drops its reference, the count reaches 0 and
// the flag is set.
TEST_F(PropertyFrame, ObjectsOutliveTheirOwnersReleaseWhileTheFrameIsOpen) {
  bool gone = false;
  IUnknown* object = new CPlainObject(&gone);
  CLSID page = kPageA;
  bool aliveAfterOwnerLetGo = false;
  SetPropertyFrameOverride([&](const PropertyFrameRequest& r) {
    object->Release();  // the owner lets go while the user still works in the frame
    aliveAfterOwnerLetGo = !gone;
    IPlainObject* still = nullptr;
    EXPECT_EQ(r.objects[0]->QueryInterface(IID_IPlainObject, reinterpret_cast<void**>(&still)), S_OK);
    // QueryInterface added a reference. Without this release the object would survive the call and
    // the last check would fail.
    if (still != nullptr) still->Release();
    return S_OK;
  });
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 1, &object, 1, &page, 0, 0, nullptr), S_OK);
  EXPECT_TRUE(aliveAfterOwnerLetGo);
  EXPECT_TRUE(gone) << "the frame keeps no reference once closed";
}

// Each case breaks one rule and keeps the other arguments valid, so a refusal can only come from
// that rule.
TEST_F(PropertyFrame, MalformedCallsAreRefusedBeforeAnyFrameOpens) {
  bool gone = false;
  IUnknown* object = new CPlainObject(&gone);
  // With a count of 1 only the valid object is seen, and with a count of 2 the null one is
  // included.
  IUnknown* objects[] = {object, nullptr};
  CLSID page = kPageA;
  int opened = 0;
  SetPropertyFrameOverride([&](const PropertyFrameRequest&) {
    ++opened;
    return S_OK;
  });
  struct Case {
    const char* what;
    ULONG cObjects;
    IUnknown** ppUnk;
    ULONG cPages;
    CLSID* pPages;
    DWORD reserved;
    void* pReserved;
  };
  // Only its address matters, as a pointer that is not null.
  int reservedTarget = 0;
  const Case cases[] = {
      {"no objects", 0, objects, 1, &page, 0, nullptr},
      {"no object array", 1, nullptr, 1, &page, 0, nullptr},
      {"a null object", 2, objects, 1, &page, 0, nullptr},
      {"pages counted but not given", 1, objects, 1, nullptr, 0, nullptr},
      {"reserved number set", 1, objects, 1, &page, 1, nullptr},
      {"reserved pointer set", 1, objects, 1, &page, 0, &reservedTarget},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"x", c.cObjects, c.ppUnk, c.cPages, c.pPages, 0, c.reserved,
                                     c.pReserved),
              E_INVALIDARG)
        << c.what;
  }
  EXPECT_EQ(opened, 0);
  object->Release();
  // This also covers the case with a null second object, where a reference already taken on the
  // first one would have to be given back.
  EXPECT_TRUE(gone) << "a refused call keeps no reference";
}

// Makes the same call in three situations: with no toolkit callback installed, from a worker once
// one is installed, and from the thread that owns the loop. Only the last one opens a frame.
TEST_F(PropertyFrame, ToolkitFrameOpensOnTheUiThreadOnly) {
  bool gone = false;
  IUnknown* object = new CPlainObject(&gone);
  CLSID page = kPageA;
  auto call = [&] { return OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 1, &object, 1, &page, 0, 0, nullptr); };
  EXPECT_EQ(call(), E_FAIL) << "no toolkit: nothing can be shown";

  CManualUiLoop loop;
  int opened = 0;
  InstallUiPropertyFrame([&](const PropertyFrameRequest&) {
    ++opened;
    return S_OK;
  });
  // Starts as S_OK so that E_FAIL must have come from the worker's call. The join below makes it
  // readable here without a lock.
  HRESULT fromWorker = S_OK;
  std::thread worker([&] { fromWorker = call(); });
  worker.join();
  EXPECT_EQ(fromWorker, E_FAIL) << "the toolkit's dialogs cannot open off its thread";
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(call(), S_OK);
  EXPECT_EQ(opened, 1);
  object->Release();
}

}  // namespace

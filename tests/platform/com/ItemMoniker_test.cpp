/*
 * Checks item monikers: the name they display, how they compare and hash, and how bad arguments
 * are refused. The helpers create a moniker and read its name or hash, checking each call's result
 * on the way.
 */
#include "platform/com/ItemMoniker.h"

#include <gtest/gtest.h>

#include "platform/com/TaskMemory.h"

namespace {
// The caller owns the returned reference and must release it. The delimiter may be null.
IMoniker* Item(const char16_t* delimiter, const char16_t* item) {
  IMoniker* moniker = nullptr;
  EXPECT_EQ(CreateItemMoniker(delimiter, item, &moniker), S_OK);
  return moniker;
}

// The name comes back in task memory that belongs to the caller, so it is copied and then freed
// here.
std::u16string DisplayName(IMoniker* moniker) {
  LPOLESTR text = nullptr;
  EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, &text), S_OK);
  std::u16string name = text != nullptr ? text : u"";
  CoTaskMemFree(text);
  return name;
}

DWORD HashOf(IMoniker* moniker) {
  DWORD hash = 0;
  EXPECT_EQ(moniker->Hash(&hash), S_OK);
  return hash;
}
}  // namespace

TEST(ItemMonikerTest, DisplayNameIsDelimiterThenItem) {
  IMoniker* moniker = Item(u"!", u"FilterGraph 00000001 pid 00000002");
  EXPECT_EQ(DisplayName(moniker), u"!FilterGraph 00000001 pid 00000002");
  DWORD mksys = 0;
  EXPECT_EQ(moniker->IsSystemMoniker(&mksys), S_OK);
  EXPECT_EQ(mksys, MKSYS_ITEMMONIKER);
  moniker->Release();
  // Without a delimiter, the display name is the item alone.
  moniker = Item(nullptr, u"bare");
  EXPECT_EQ(DisplayName(moniker), u"bare");
  moniker->Release();
}

TEST(ItemMonikerTest, EqualityIgnoresCaseAndDelimiterAndAgreesWithTheHash) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool equal;
  };
  const Case cases[] = {
      {u"Graph abc", u"GRAPH ABC", true},
      {u"Graph abc", u"Graph abd", false},
      {u"Graph", u"Graph ", false},
      {u"", u"", true},
  };
  // The two monikers have different delimiters in every case, so an equal result also proves that
  // the delimiter is ignored. Both directions are asked, as equality must be symmetric.
  for (const Case& c : cases) {
    IMoniker* a = Item(u"!", c.a);
    IMoniker* b = Item(u"/", c.b);
    EXPECT_EQ(a->IsEqual(b), c.equal ? S_OK : S_FALSE);
    EXPECT_EQ(b->IsEqual(a), c.equal ? S_OK : S_FALSE);
    // Equal monikers must hash alike, or a lookup by hash would miss them. Unequal ones may
    // collide, so nothing is asked of their hashes.
    if (c.equal) {
      EXPECT_EQ(HashOf(a), HashOf(b));
    }
    a->Release();
    b->Release();
  }
}

TEST(ItemMonikerTest, RefusesAMissingItemOrOutPointer) {
  IMoniker* moniker = reinterpret_cast<IMoniker*>(0x1);
  EXPECT_EQ(CreateItemMoniker(u"!", nullptr, &moniker), E_INVALIDARG);
  EXPECT_EQ(moniker, nullptr);
  EXPECT_EQ(CreateItemMoniker(u"!", u"x", nullptr), E_INVALIDARG);
  IMoniker* item = Item(u"!", u"x");
  // Comparing with null is answered as "not equal", not as an error.
  EXPECT_EQ(item->IsEqual(nullptr), S_FALSE);
  item->Release();
}

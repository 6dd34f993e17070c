/*
 * Checks that a filter's pin enumerator reads the live pin list and that pins are found by name,
 * using fake filters and pins. Pins come back in the order they were added, and a later add or
 * detach shows up in an enumerator that already exists. Each pin, enumerator and clone handed out
 * carries a reference that the test gives back, which the final reference count proves.
 */
#include "platform/dshow/base/EnumPins.h"

#include <gtest/gtest.h>

#include "BaseClassFakes.h"

namespace {

using namespace basefakes;

TEST(EnumPinsTest, SeesPinsAddedAndDroppedAfterItWasMade) {
  FilterRef f(new CFakeFilter);
  auto* first = f->AddPin<CFakeOutputPin>(std::vector<CMediaType>{});
  IEnumPins* pEnum = nullptr;
  ASSERT_EQ(f->EnumPins(&pEnum), S_OK);

  auto* second = f->AddPin<CFakeInputPin>(AcceptSubtype(MEDIASUBTYPE_RGB32));
  IPin* pins[3] = {};
  ULONG fetched = 0;
  // Three pins are asked for and two exist, so the result is S_FALSE although both pins are
  // delivered.
  EXPECT_EQ(pEnum->Next(3, pins, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(pins[0], first->Pin());
  EXPECT_EQ(pins[1], second->Pin());
  pins[0]->Release();
  pins[1]->Release();

  f->DetachPin(first);
  ASSERT_EQ(pEnum->Reset(), S_OK);
  ASSERT_EQ(pEnum->Next(3, pins, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(pins[0], second->Pin());
  pins[0]->Release();

  IEnumPins* pClone = nullptr;
  ASSERT_EQ(pEnum->Clone(&pClone), S_OK);
  EXPECT_EQ(pClone->Next(1, pins, nullptr), S_FALSE);  // the clone starts where the original stands
  EXPECT_EQ(pClone->Reset(), S_OK);
  // One pin is left after the detach, so skipping two runs past the end.
  EXPECT_EQ(pClone->Skip(2), S_FALSE);
  pClone->Release();
  EXPECT_EQ(pEnum->Next(2, pins, nullptr), E_POINTER);  // several pins need a count
  pEnum->Release();
  // The one reference left is the test's own.
  EXPECT_EQ(f->RefCount(), 1);
}

TEST(EnumPinsTest, FindPinByName) {
  FilterRef f(new CFakeFilter);
  auto* out = f->AddPin<CFakeOutputPin>(std::vector<CMediaType>{});
  f->AddPin<CFakeInputPin>(AcceptSubtype(MEDIASUBTYPE_RGB32));
  IPin* pPin = nullptr;
  ASSERT_EQ(f->FindPin(u"Out", &pPin), S_OK);
  EXPECT_EQ(pPin, out->Pin());
  pPin->Release();
  // The whole name must match: "Output" does not find "Out", and the out pointer is cleared.
  EXPECT_EQ(f->FindPin(u"Output", &pPin), VFW_E_NOT_FOUND);
  EXPECT_EQ(pPin, nullptr);
}

}  // namespace

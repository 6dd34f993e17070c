/*
 * Checks how an output pin and an input pin connect: how they agree on a media type and an
 * allocator, how a failed attempt is undone, and when a connection may change. A table of cases
 * feeds one parameterised test, which calls Connect on the output pin and then looks at both ends.
 * The single tests cover a late allocator failure, pin direction, filter state, type enumeration
 * and the lifetime of a detached pin. Reference counts of 1 at the end show that a connection
 * leaves no filter held.
 */
#include "platform/dshow/base/BasePin.h"

#include <gtest/gtest.h>

#include "BaseClassFakes.h"

namespace {

using namespace basefakes;

// One row of the table. If requested is set, partial is ignored. agreed is dereferenced whenever
// expected is a success code, so only rows that expect a failure may leave it null.
struct ConnectCase {
  const char* name;
  std::vector<GUID> offered;           // the output pin's types, in order
  CFakeInputPin::Acceptor accept;      // the input pin's answer
  const GUID* requested;               // subtype given to Connect, or none
  bool partial;                        // Connect gets a type with major type only
  HRESULT expected;
  const GUID* agreed;                  // the connection type's subtype on success
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class BasePinConnectTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(BasePinConnectTest, ConnectAgreesOnATypeOrUndoesEverything) {
  const ConnectCase& c = GetParam();
  FilterRef up(new CFakeFilter);
  FilterRef down(new CFakeFilter);
  std::vector<CMediaType> offered;
  for (const GUID& g : c.offered) offered.push_back(VideoType(g));
  auto* out = up->AddPin<CFakeOutputPin>(offered);
  auto* in = down->AddPin<CFakeInputPin>(c.accept);

  // Declared outside the branches because pGiven points at it during Connect. If pGiven stays
  // null, the pins have to find a type among the offered ones.
  CMediaType given;
  const AM_MEDIA_TYPE* pGiven = nullptr;
  if (c.requested != nullptr) {
    given = VideoType(*c.requested);
    pGiven = &given;
  } else if (c.partial) {
    given = CMediaType(&MEDIATYPE_Video);
    pGiven = &given;
  }
  const HRESULT hr = out->Connect(in->Pin(), pGiven);
  EXPECT_EQ(hr, c.expected);

  IPin* pPeer = nullptr;
  if (SUCCEEDED(c.expected)) {
    ASSERT_EQ(out->ConnectedTo(&pPeer), S_OK);
    EXPECT_EQ(pPeer, in->Pin());
    // ConnectedTo adds a reference for the caller. Without this Release, the RefCount checks at
    // the end would see more than 1.
    pPeer->Release();
    // Connect was called on the output pin only, so the input pin is asked separately whether it
    // recorded the connection and the same type.
    ASSERT_EQ(in->ConnectedTo(&pPeer), S_OK);
    EXPECT_EQ(pPeer, out->Pin());
    pPeer->Release();
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(in->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, *c.agreed);
    // Frees what the copied type owns, such as its format block, but not mt itself, which lives on
    // the stack.
    FreeMediaType(mt);
    // Both ends use the allocator the output pin decided on.
    ASSERT_NE(out->PeekAllocator(), nullptr);
    EXPECT_EQ(out->PeekAllocator(), in->PeekAllocator());
    EXPECT_EQ(out->Disconnect(), S_OK);
    EXPECT_EQ(in->Disconnect(), S_OK);
  } else {
    EXPECT_EQ(out->ConnectedTo(&pPeer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(pPeer, nullptr);
    EXPECT_FALSE(in->IsConnected());
    EXPECT_GE(out->calls.breakConnect.load(), 1);  // the output pin undid its side
    EXPECT_EQ(out->PeekAllocator(), nullptr);
  }
  // Whatever happened, neither filter is held by the other any more.
  EXPECT_EQ(up->RefCount(), 1);
  EXPECT_EQ(down->RefCount(), 1);
}

// E_FAIL carries no detail, so Connect is expected to replace it: with VFW_E_TYPE_NOT_ACCEPTED for
// a given type and with VFW_E_NO_ACCEPTABLE_TYPES after a search.
const auto kNotAccepted = [](const CMediaType&) { return E_FAIL; };
// A more telling code than E_FAIL has to come out of Connect unchanged.
const auto kSpecificRefusal = [](const CMediaType&) { return VFW_E_INVALIDMEDIATYPE; };
// S_FALSE passes SUCCEEDED, yet only S_OK counts as acceptance, so Connect still has to fail.
const auto kSuccessCodeRefusal = [](const CMediaType&) { return S_FALSE; };

// In SecondOfferedTypeAccepted the output offers YUY2 and then RGB24. The input takes only RGB24,
// so the first refusal must not end the search, and RGB24 is agreed. In
// GivenTypeTheOutputDoesNotHave the input would take YUY2, but the output has only RGB32, so a
// given type must suit both ends. The lambda turns the name into the test's suffix, so names must
// be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Protocol, BasePinConnectTest,
    ::testing::Values(
        ConnectCase{"OfferedTypeAccepted", {MEDIASUBTYPE_RGB32}, AcceptSubtype(MEDIASUBTYPE_RGB32), nullptr, false,
                    S_OK, &MEDIASUBTYPE_RGB32},
        ConnectCase{"SecondOfferedTypeAccepted", {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24},
                    AcceptSubtype(MEDIASUBTYPE_RGB24), nullptr, false, S_OK, &MEDIASUBTYPE_RGB24},
        ConnectCase{"GivenTypeAccepted", {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24}, AcceptSubtype(MEDIASUBTYPE_RGB24),
                    &MEDIASUBTYPE_RGB24, false, S_OK, &MEDIASUBTYPE_RGB24},
        ConnectCase{"PartialTypePicksAMatchingOne", {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24},
                    AcceptSubtype(MEDIASUBTYPE_RGB24), nullptr, true, S_OK, &MEDIASUBTYPE_RGB24},
        ConnectCase{"GivenTypeRefused", {MEDIASUBTYPE_RGB32}, kNotAccepted, &MEDIASUBTYPE_RGB32, false,
                    VFW_E_TYPE_NOT_ACCEPTED, nullptr},
        ConnectCase{"GivenTypeRefusedWithASuccessCode", {MEDIASUBTYPE_RGB32}, kSuccessCodeRefusal,
                    &MEDIASUBTYPE_RGB32, false, VFW_E_TYPE_NOT_ACCEPTED, nullptr},
        ConnectCase{"GivenTypeTheOutputDoesNotHave", {MEDIASUBTYPE_RGB32}, AcceptSubtype(MEDIASUBTYPE_YUY2),
                    &MEDIASUBTYPE_YUY2, false, VFW_E_TYPE_NOT_ACCEPTED, nullptr},
        ConnectCase{"NoOfferedTypeAccepted", {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_YUY2}, kNotAccepted, nullptr, false,
                    VFW_E_NO_ACCEPTABLE_TYPES, nullptr},
        ConnectCase{"SpecificRefusalIsReported", {MEDIASUBTYPE_RGB32}, kSpecificRefusal, nullptr, false,
                    VFW_E_INVALIDMEDIATYPE, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BasePinTest, FailedAllocatorDecisionDisconnectsThePeerAgain) {
  FilterRef up(new CFakeFilter);
  FilterRef down(new CFakeFilter);
  auto* out = up->AddPin<CFakeOutputPin>(std::vector<CMediaType>{VideoType(MEDIASUBTYPE_RGB32)});
  auto* in = down->AddPin<CFakeInputPin>(AcceptSubtype(MEDIASUBTYPE_RGB32));
  // The allocator is decided after the input pin has accepted the connection, so this late failure
  // must be undone on both ends. The count below is a minimum because the number of breakConnect
  // calls is not fixed.
  out->m_hrDecide = E_OUTOFMEMORY;

  EXPECT_EQ(out->Connect(in->Pin(), nullptr), E_OUTOFMEMORY);
  EXPECT_FALSE(out->IsConnected());
  EXPECT_FALSE(in->IsConnected());
  EXPECT_GE(in->calls.breakConnect.load(), 1);
  EXPECT_EQ(down->RefCount(), 1);
}

TEST(BasePinTest, PinsOfTheSameDirectionDoNotConnect) {
  FilterRef a(new CFakeFilter);
  FilterRef b(new CFakeFilter);
  auto* out1 = a->AddPin<CFakeOutputPin>(std::vector<CMediaType>{VideoType(MEDIASUBTYPE_RGB32)});
  auto* out2 = b->AddPin<CFakeOutputPin>(std::vector<CMediaType>{VideoType(MEDIASUBTYPE_RGB32)});
  // Both pins offer this very type, which leaves the direction as the only reason to refuse.
  const CMediaType mt = VideoType(MEDIASUBTYPE_RGB32);
  EXPECT_EQ(out1->Connect(out2->Pin(), &mt), VFW_E_INVALID_DIRECTION);
  EXPECT_FALSE(out1->IsConnected());
  EXPECT_FALSE(out2->IsConnected());
}

TEST(BasePinTest, ConnectionsChangeOnlyWhileStopped) {
  FilterRef up(new CFakeFilter);
  FilterRef down(new CFakeFilter);
  auto* out = up->AddPin<CFakeOutputPin>(std::vector<CMediaType>{VideoType(MEDIASUBTYPE_RGB32)});
  auto* in = down->AddPin<CFakeInputPin>(AcceptSubtype(MEDIASUBTYPE_RGB32));
  auto* spare = down->AddPin<CFakeInputPin>(AcceptSubtype(MEDIASUBTYPE_RGB32));
  ASSERT_EQ(out->Connect(in->Pin(), nullptr), S_OK);

  ASSERT_EQ(up->Pause(), S_OK);
  ASSERT_EQ(down->Pause(), S_OK);
  EXPECT_EQ(out->Disconnect(), VFW_E_NOT_STOPPED);
  EXPECT_EQ(in->Disconnect(), VFW_E_NOT_STOPPED);
  EXPECT_TRUE(out->IsConnected());
  // Called directly on the input pin, so that the state of its own filter decides. spare is
  // unconnected, and only the paused filter stands in the way.
  EXPECT_EQ(spare->ReceiveConnection(out->Pin(), &out->CurrentMediaType()), VFW_E_NOT_STOPPED);

  ASSERT_EQ(down->Stop(), S_OK);
  ASSERT_EQ(up->Stop(), S_OK);
  // With both filters stopped, the state no longer hides the next check: a connected pin takes no
  // second peer.
  EXPECT_EQ(out->Connect(spare->Pin(), nullptr), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(out->Disconnect(), S_OK);
  // Disconnecting an unconnected pin is no error but gives S_FALSE. The input pin still answers
  // S_OK below, because the output pin's Disconnect cleared only its own side.
  EXPECT_EQ(out->Disconnect(), S_FALSE);
  EXPECT_EQ(in->Disconnect(), S_OK);
}

TEST(BasePinTest, QueryAcceptAndEnumMediaTypesFollowThePin) {
  FilterRef f(new CFakeFilter);
  auto* out = f->AddPin<CFakeOutputPin>(
      std::vector<CMediaType>{VideoType(MEDIASUBTYPE_RGB32), VideoType(MEDIASUBTYPE_YUY2)});
  const CMediaType rgb = VideoType(MEDIASUBTYPE_RGB32);
  const CMediaType nv12 = VideoType(MEDIASUBTYPE_NV12);
  EXPECT_EQ(out->QueryAccept(&rgb), S_OK);
  // A type the pin does not have is answered with S_FALSE, so callers must compare with S_OK and
  // not use SUCCEEDED.
  EXPECT_EQ(out->QueryAccept(&nv12), S_FALSE);

  IEnumMediaTypes* pEnum = nullptr;
  ASSERT_EQ(out->EnumMediaTypes(&pEnum), S_OK);
  AM_MEDIA_TYPE* types[3] = {};
  ULONG fetched = 0;
  // Three types are asked for and two exist: fetched is 2 and S_FALSE reports the shortfall. The
  // caller owns the two returned structs and frees them with DeleteMediaType.
  EXPECT_EQ(pEnum->Next(3, types, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(types[0]->subtype, MEDIASUBTYPE_RGB32);
  EXPECT_EQ(types[1]->subtype, MEDIASUBTYPE_YUY2);
  DeleteMediaType(types[0]);
  DeleteMediaType(types[1]);
  EXPECT_EQ(pEnum->Reset(), S_OK);
  // Skipping exactly the two existing types still succeeds. Only the step past the end gives
  // S_FALSE.
  EXPECT_EQ(pEnum->Skip(2), S_OK);
  EXPECT_EQ(pEnum->Skip(1), S_FALSE);
  pEnum->Release();
}

TEST(BasePinTest, DetachedPinKeepsItsFilterAlive) {
  // Declared before f so that it outlives the filter, which is given its address to report its
  // destruction.
  bool destroyed = false;
  FilterRef f(new CFakeFilter(&destroyed));
  auto* out = f->AddPin<CFakeOutputPin>(std::vector<CMediaType>{VideoType(MEDIASUBTYPE_RGB32)});

  IEnumPins* pEnum = nullptr;
  ASSERT_EQ(f->EnumPins(&pEnum), S_OK);
  IPin* pPin = nullptr;
  ASSERT_EQ(pEnum->Next(1, &pPin, nullptr), S_OK);
  pEnum->Release();
  EXPECT_EQ(pPin, out->Pin());

  // Once off the filter's list, the pin has to hold the filter itself, because pPin is still in
  // use and QueryPinInfo needs the filter.
  f->DetachPin(out);
  EXPECT_EQ(f->GetPinCount(), 0);
  f.Release();  // the last reference besides the pin's
  EXPECT_FALSE(destroyed);

  PIN_INFO info{};
  ASSERT_EQ(pPin->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Out");
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  // pFilter comes with its own reference. Releasing it must not destroy the filter while pPin
  // still holds the pin.
  info.pFilter->Release();
  EXPECT_FALSE(destroyed);
  pPin->Release();
  EXPECT_TRUE(destroyed);
}

}  // namespace

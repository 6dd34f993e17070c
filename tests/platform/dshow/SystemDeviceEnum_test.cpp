/*
 * Checks how devices of a category are listed: registered providers supply entries, an enumerator
 * hands them out as monikers, and a moniker gives its text through a property bag or binds to the
 * provider's object. Tests register lambdas with AddProvider, then read a whole category with
 * ListCategory or step through the raw enumerator from Enumerate. A provider stays registered
 * until its token is passed to UnregisterDeviceCategoryProvider, so emptying a category means
 * going through m_tokens.
 */
#include "platform/dshow/graph/SystemDeviceEnum.h"

#include <stdexcept>

#include "platform/dshow/graph/CategoryGuids.h"
#include "tests/platform/dshow/DeviceTestKit.h"

namespace {
constexpr GUID kCategory = MakeGuid("6F1D0C13-0000-4000-8000-000000000001");
// No provider is registered under this one, which makes it the empty case.
constexpr GUID kOtherCategory = MakeGuid("6F1D0C13-0000-4000-8000-000000000002");

class SystemDeviceEnumTest : public DeviceEnumFixture {
 protected:
  // One provider supplies both devices, so a single token withdraws them together. The last
  // argument is the id that the bound object reports back; the second device leaves description
  // and path empty to stand for absent properties.
  void AddTwoCameras() {
    AddProvider(kCategory, [] {
      return std::vector<DeviceEntry>{
          TestDeviceEntry("USB Camera", "Integrated Webcam", "/dev/video0", 1),
          TestDeviceEntry("Ornvis Video Driver", "", "", 2),
      };
    });
  }

  // For categories that should have devices. A failed EXPECT does not end the test, so callers
  // check the result for null before using it; they also own the reference.
  IEnumMoniker* Enumerate(REFGUID category) {
    IEnumMoniker* monikers = nullptr;
    EXPECT_EQ(EnumerateCategory(category, &monikers), S_OK);
    return monikers;
  }
};

int BoundId(IMoniker* moniker) { return DescribeMoniker(moniker).id; }
}  // namespace

TEST_F(SystemDeviceEnumTest, EmptyCategoryAnswersSFalseWithoutEnumerator) {
  AddTwoCameras();  // in another category
  // S_FALSE is a success code, so testing with SUCCEEDED alone would not reveal that there is no
  // enumerator to use.
  for (const GUID& category : {kOtherCategory, CLSID_AudioRendererCategory}) {
    IEnumMoniker* monikers = nullptr;
    EXPECT_EQ(EnumerateCategory(category, &monikers), S_FALSE);
    EXPECT_EQ(monikers, nullptr);
  }
}

TEST_F(SystemDeviceEnumTest, ProviderEntriesReadBackAndBindToTheProvidersObjects) {
  AddTwoCameras();
  const std::vector<ListedDevice> devices = ListCategory(kCategory);
  ASSERT_EQ(devices.size(), 2u);

  EXPECT_EQ(devices[0].friendlyName, "USB Camera");
  EXPECT_EQ(devices[0].description, "Integrated Webcam");
  EXPECT_EQ(devices[0].devicePath, "/dev/video0");
  EXPECT_EQ(devices[0].id, 1);

  EXPECT_EQ(devices[1].friendlyName, "Ornvis Video Driver");
  EXPECT_EQ(devices[1].description, std::nullopt);  // absent properties fail to read
  EXPECT_EQ(devices[1].devicePath, std::nullopt);
  EXPECT_EQ(devices[1].id, 2);
}

TEST_F(SystemDeviceEnumTest, UnregisteredProviderIsNoLongerAsked) {
  AddTwoCameras();
  // The token is kept so that this provider can be withdrawn while the first stays.
  const int second = AddProvider(kCategory, [] {
    return std::vector<DeviceEntry>{TestDeviceEntry("Second Camera", "", "", 3)};
  });
  ASSERT_EQ(ListCategory(kCategory).size(), 3u);
  EXPECT_EQ(ListCategory(kCategory)[2].friendlyName, "Second Camera");  // registration order

  UnregisterDeviceCategoryProvider(second);
  EXPECT_EQ(ListCategory(kCategory).size(), 2u);
  for (int token : m_tokens) UnregisterDeviceCategoryProvider(token);
  EXPECT_TRUE(ListCategory(kCategory).empty());  // S_FALSE and no enumerator, checked inside
}

TEST_F(SystemDeviceEnumTest, FailingProviderDoesNotHideTheOthers) {
  // Registered first, so the exception comes before the working provider is asked. If it ended the
  // listing, the count would be 0 instead of 2.
  AddProvider(kCategory, []() -> std::vector<DeviceEntry> { throw std::runtime_error("device vanished"); });
  AddTwoCameras();
  EXPECT_EQ(ListCategory(kCategory).size(), 2u);
}

TEST_F(SystemDeviceEnumTest, BindFailuresComeBackAsResults) {
  AddProvider(kCategory, [] {
    // Three ways to fail: bind returns an error, bind throws, and bind is empty.
    DeviceEntry refusing = TestDeviceEntry("Busy", "", "", 0);
    refusing.bind = [](REFIID, void**) { return MakeHResult(0x8007001Fu); };
    DeviceEntry throwing = TestDeviceEntry("Broken", "", "", 0);
    throwing.bind = [](REFIID, void**) -> HRESULT { throw std::runtime_error("no device"); };
    DeviceEntry unbindable{"No object", "", "", {}};
    return std::vector<DeviceEntry>{refusing, throwing, unbindable};
  });
  std::vector<ListedDevice> devices = ListCategory(kCategory);
  ASSERT_EQ(devices.size(), 3u);
  // The provider's own error code comes through unchanged, while an exception or an empty bind
  // turns into E_FAIL, so no C++ exception crosses the COM call.
  EXPECT_EQ(devices[0].bindResult, MakeHResult(0x8007001Fu));
  EXPECT_EQ(devices[1].bindResult, E_FAIL);
  EXPECT_EQ(devices[2].bindResult, E_FAIL);
  for (const ListedDevice& d : devices) EXPECT_EQ(d.id, -1);
}

TEST_F(SystemDeviceEnumTest, EnumeratorCountsSkipsResetsAndClones) {
  AddTwoCameras();
  IEnumMoniker* monikers = Enumerate(kCategory);
  ASSERT_NE(monikers, nullptr);

  IMoniker* batch[3] = {};
  // Starts at a value the call cannot return here, which shows that Next writes the count.
  ULONG fetched = 99;
  EXPECT_EQ(monikers->Next(3, batch, &fetched), S_FALSE);  // fewer left than asked for
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(BoundId(batch[0]), 1);
  EXPECT_EQ(BoundId(batch[1]), 2);
  // S_FALSE from Next still handed over two references, and both are the caller's to release.
  batch[0]->Release();
  batch[1]->Release();
  EXPECT_EQ(monikers->Next(2, batch, nullptr), E_POINTER);  // a count of more than one needs pceltFetched

  // From here the position goes to 0 with Reset and to 1 with Skip(1), where the clone is taken.
  // Skip(5) then runs the original off the end, so its Next finds nothing.
  EXPECT_EQ(monikers->Reset(), S_OK);
  EXPECT_EQ(monikers->Skip(1), S_OK);
  IEnumMoniker* clone = nullptr;
  ASSERT_EQ(monikers->Clone(&clone), S_OK);
  EXPECT_EQ(monikers->Skip(5), S_FALSE);
  EXPECT_EQ(monikers->Next(1, batch, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  // The clone kept its own position, after the first device.
  ASSERT_EQ(clone->Next(1, batch, nullptr), S_OK);
  EXPECT_EQ(BoundId(batch[0]), 2);
  batch[0]->Release();
  clone->Release();
  monikers->Release();
}

TEST_F(SystemDeviceEnumTest, ListingIsTakenWhenTheEnumeratorIsCreated) {
  AddTwoCameras();
  IEnumMoniker* monikers = Enumerate(kCategory);
  ASSERT_NE(monikers, nullptr);
  // The provider is gone before the first Next, so the enumerator must already hold the entry,
  // including the means to bind it.
  for (int token : m_tokens) UnregisterDeviceCategoryProvider(token);
  IMoniker* moniker = nullptr;
  // A null count is allowed when just one item is asked for.
  ASSERT_EQ(monikers->Next(1, &moniker, nullptr), S_OK);
  EXPECT_EQ(BoundId(moniker), 1);
  moniker->Release();
  monikers->Release();
}

TEST_F(SystemDeviceEnumTest, PropertyBagAnswersOnlyTextAndOnlyForReading) {
  AddTwoCameras();
  IEnumMoniker* monikers = Enumerate(kCategory);
  ASSERT_NE(monikers, nullptr);
  IMoniker* moniker = nullptr;
  ASSERT_EQ(monikers->Next(1, &moniker, nullptr), S_OK);
  IPropertyBag* bag = nullptr;
  ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);

  VARIANT value;
  VariantInit(&value);
  // The type set on input is the one the caller demands. Text is not converted to a number, so the
  // read is refused.
  value.vt = VT_I4;
  EXPECT_EQ(bag->Read(u"FriendlyName", &value, nullptr), DISP_E_TYPEMISMATCH);
  // Back to VT_EMPTY, which leaves the bag free to answer with its own type, a BSTR.
  VariantInit(&value);
  EXPECT_EQ(bag->Read(u"friendlyname", &value, nullptr), S_OK);  // names compare as registry names do
  EXPECT_EQ(BstrToUtf8(value.bstrVal), "USB Camera");
  EXPECT_EQ(bag->Write(u"FriendlyName", &value), E_NOTIMPL);
  // Frees the string that Read allocated and leaves the variant empty for the next read.
  VariantClear(&value);
  EXPECT_EQ(bag->Read(u"CLSID", &value, nullptr), E_FAIL);

  // A non-null start value shows that the failed call sets the pointer to null; the next test does
  // the same with p.
  void* storage = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IMoniker, &storage), E_NOINTERFACE);
  EXPECT_EQ(storage, nullptr);
  bag->Release();
  moniker->Release();
  monikers->Release();
}

TEST_F(SystemDeviceEnumTest, IsABuiltInClassThatRefusesAggregation) {
  CTestDevice* outer = new CTestDevice(0);
  void* p = reinterpret_cast<void*>(0x1);
  // COM lets an outer object ask only for IUnknown, so the request is otherwise valid and the
  // refusal comes from the class itself.
  EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  outer->Release();
  ICreateDevEnum* devEnum = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                             reinterpret_cast<void**>(&devEnum)),
            S_OK);
  EXPECT_EQ(devEnum->CreateClassEnumerator(kCategory, nullptr, 0), E_POINTER);
  devEnum->Release();
}

/*
 * Tests how filters are registered, listed and removed through IFilterMapper2. RegisterFilter
 * writes an entry under CLSID\category\Instance in HKEY_CLASSES_ROOT and packs merit and pins into
 * its binary FilterData value; ListRegisteredFilters decodes these entries, and the device
 * enumerator lists the same entries as monikers that can be bound. The fixture gives each test a
 * mapper on top of the device test setup. Tests that bind a moniker also register a builtin class
 * for it and remove that class before they end.
 */
#include "platform/dshow/graph/FilterMapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dshow/core/MediaGuids.h"
#include "tests/platform/dshow/DeviceTestKit.h"

namespace {
constexpr CLSID CLSID_MapperTestFilter = MakeGuid("6F1D0C13-0000-4000-8000-000000000001");
constexpr CLSID CLSID_MapperTestOther = MakeGuid("6F1D0C13-0000-4000-8000-000000000002");
constexpr GUID CLSID_MapperTestCategory = MakeGuid("6F1D0C13-0000-4000-8000-0000000000C0");

// The caller owns the returned reference. EXPECT is used because ASSERT cannot return from a
// function with a value, so a failed creation gives null and each caller checks for that.
IFilterMapper2* CreateMapper() {
  IFilterMapper2* mapper = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                             reinterpret_cast<void**>(&mapper)),
            S_OK);
  return mapper;
}

// A transform: "In" takes any video or YUY2 audio (odd, but shows both pointer kinds); "Out" renders RGB24 and
// connects to a named pin of a named filter.
const REGPINTYPES kInTypes[] = {{&MEDIATYPE_Video, nullptr}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_YUY2}};
const REGPINTYPES kOutTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
// The four flags are, in order, rendered, output, zero and many. The number before the type array
// must equal its length, 2 for "In" and 1 for "Out", because the mapper has only that number to go
// by.
const REGFILTERPINS kPins[] = {
    {u"In", FALSE, FALSE, TRUE, FALSE, nullptr, nullptr, 2, kInTypes},
    {u"Out", TRUE, TRUE, FALSE, TRUE, &CLSID_MapperTestOther, u"Input \u00e9", 1, kOutTypes},
};
// Record version 1 with two pins, the length of kPins.
const REGFILTER2 kTransform = {1, MERIT_NORMAL, 2, kPins};

class FilterMapperTest : public DeviceEnumFixture {
 protected:
  // The base is set up first because the mapper works on the registry. A failed ASSERT here keeps
  // the test body from running with a null mapper.
  void SetUp() override {
    DeviceEnumFixture::SetUp();
    m_mapper = CreateMapper();
    ASSERT_NE(m_mapper, nullptr);
  }
  // Undoes SetUp in reverse, so the mapper is gone before the base takes its surroundings down.
  void TearDown() override {
    SafeRelease(m_mapper);
    DeviceEnumFixture::TearDown();
  }

  // Registers a filter without pins, for tests that look only at name, merit and place. A null
  // category means the default one, which ListRegisteredFilters reads when given no category, and
  // a null instance makes the class id the key name.
  HRESULT Register(REFCLSID clsid, const char16_t* name, DWORD merit, const CLSID* category = nullptr,
                   const char16_t* instance = nullptr) {
    // With a pin count of zero the null pin array is valid; a count above zero would be refused.
    const REGFILTER2 rf2 = {1, merit, 0, nullptr};
    return m_mapper->RegisterFilter(clsid, name, nullptr, category, instance, &rf2);
  }

  IFilterMapper2* m_mapper = nullptr;
};
}  // namespace

TEST_F(FilterMapperTest, RegistrationReadsBackPinByPin) {
  ASSERT_EQ(m_mapper->RegisterFilter(CLSID_MapperTestFilter, u"Mapper Test \u00c9", nullptr, nullptr, nullptr, &kTransform),
            S_OK);
  const std::vector<RegisteredFilter> filters = ListRegisteredFilters(0);
  ASSERT_EQ(filters.size(), 1u);
  const RegisteredFilter& f = filters[0];
  EXPECT_EQ(f.clsid, CLSID_MapperTestFilter);
  // The name went in as UTF-16 and comes back as UTF-8, so U+00C9 has become the two bytes C3 89.
  EXPECT_EQ(f.name, "Mapper Test \xc3\x89");
  EXPECT_EQ(f.merit, MERIT_NORMAL);
  ASSERT_EQ(f.pins.size(), 2u);

  const RegisteredPin& in = f.pins[0];
  EXPECT_EQ(in.name, "In");
  EXPECT_FALSE(in.output);
  EXPECT_FALSE(in.rendered);
  EXPECT_TRUE(in.zero);
  EXPECT_FALSE(in.many);
  // "In" was registered with a null pointer here, which reads back as GUID_NULL.
  EXPECT_EQ(in.connectsToFilter, GUID_NULL);
  ASSERT_EQ(in.mediaTypes.size(), 2u);
  EXPECT_EQ(in.mediaTypes[0].majorType, MEDIATYPE_Video);
  EXPECT_EQ(in.mediaTypes[0].subType, GUID_NULL);  // NULL: any subtype
  EXPECT_EQ(in.mediaTypes[1].subType, MEDIASUBTYPE_YUY2);

  const RegisteredPin& out = f.pins[1];
  EXPECT_EQ(out.name, "Out");
  EXPECT_TRUE(out.output);
  EXPECT_TRUE(out.rendered);
  EXPECT_TRUE(out.many);
  EXPECT_EQ(out.connectsToFilter, CLSID_MapperTestOther);
  EXPECT_EQ(out.connectsToPin, "Input \xc3\xa9");
  ASSERT_EQ(out.mediaTypes.size(), 1u);
  EXPECT_EQ(out.mediaTypes[0].subType, MEDIASUBTYPE_RGB24);
}

TEST_F(FilterMapperTest, ListingKeepsTheMeritFloorAndOrdersByMerit) {
  const CLSID low = MakeGuid("6F1D0C13-0000-4000-8000-000000000011");
  const CLSID high = MakeGuid("6F1D0C13-0000-4000-8000-000000000012");
  const CLSID unlikely = MakeGuid("6F1D0C13-0000-4000-8000-000000000013");
  // The filter with the lowest merit is registered first, so the expected order cannot come from
  // the order of registration.
  ASSERT_EQ(Register(low, u"low", MERIT_DO_NOT_USE), S_OK);
  ASSERT_EQ(Register(high, u"high", MERIT_PREFERRED), S_OK);
  ASSERT_EQ(Register(unlikely, u"unlikely", MERIT_UNLIKELY), S_OK);
  ASSERT_EQ(Register(CLSID_MapperTestOther, u"elsewhere", MERIT_PREFERRED, &CLSID_MapperTestCategory), S_OK);

  std::vector<std::string> names;
  // The floor drops "low", whose merit lies below MERIT_UNLIKELY, and the category drops
  // "elsewhere" although its merit is high enough.
  for (const RegisteredFilter& f : ListRegisteredFilters(MERIT_UNLIKELY)) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"high", "unlikely"}));  // the floor itself is included
  // A floor of 0 lets "low" in as well, but "elsewhere" still counts only in its own category.
  EXPECT_EQ(ListRegisteredFilters(0).size(), 3u);
  ASSERT_EQ(ListRegisteredFilters(0, CLSID_MapperTestCategory).size(), 1u);
}

TEST_F(FilterMapperTest, InstancesAreListedByTheDeviceEnumeratorAndBindToTheirClass) {
  // The number 7 is the mark of this factory: a listed device with that id must have been made by
  // binding its moniker to this class.
  RegisterBuiltinClass(CLSID_MapperTestFilter, [](IUnknown*, REFIID riid, void** ppv) {
    return CreateComObject<CTestDevice>(riid, ppv, 7);
  });
  // Named by the instance name, and by the class id when there is none.
  ASSERT_EQ(Register(CLSID_MapperTestFilter, u"Named Source", MERIT_NORMAL, &CLSID_VideoInputDeviceCategory,
                     u"Named Source"),
            S_OK);
  // Same class and category as above, but with no instance name the key is named by the class id.
  // The two entries therefore stand side by side instead of one replacing the other.
  ASSERT_EQ(Register(CLSID_MapperTestFilter, u"Unnamed Source", MERIT_NORMAL, &CLSID_VideoInputDeviceCategory), S_OK);
  HKEY key = nullptr;
  const std::string instances = "CLSID\\" + GuidToString(CLSID_VideoInputDeviceCategory) + "\\Instance\\";
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, instances + "Named Source", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, instances + GuidToString(CLSID_MapperTestFilter), &key), ERROR_SUCCESS);
  RegCloseKey(key);

  std::vector<std::string> names;
  for (const ListedDevice& device : ListCategory(CLSID_VideoInputDeviceCategory)) {
    names.push_back(device.friendlyName.value_or("<none>"));
    EXPECT_EQ(device.id, 7);
  }
  // Sorted because the order in which the devices are listed is not what this test checks.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Named Source", "Unnamed Source"}));

  ASSERT_EQ(m_mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, u"Named Source", CLSID_MapperTestFilter), S_OK);
  // A null instance means the entry named by the class id, so the two calls remove different keys.
  ASSERT_EQ(m_mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, CLSID_MapperTestFilter), S_OK);
  EXPECT_TRUE(ListCategory(CLSID_VideoInputDeviceCategory).empty());
  // Nothing is left under that key, and the registry's error comes back wrapped as an HRESULT.
  EXPECT_EQ(m_mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, CLSID_MapperTestFilter),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  UnregisterBuiltinClass(CLSID_MapperTestFilter);
}

TEST_F(FilterMapperTest, RegisterFilterHandsOutAMonikerOnRequest) {
  RegisterBuiltinClass(CLSID_MapperTestFilter, [](IUnknown*, REFIID riid, void** ppv) {
    return CreateComObject<CTestDevice>(riid, ppv, 9);
  });
  IMoniker* moniker = nullptr;
  // A non-null third argument asks for the moniker. The caller gets a reference to it and releases
  // it below.
  ASSERT_EQ(m_mapper->RegisterFilter(CLSID_MapperTestFilter, u"With Moniker", &moniker, nullptr, nullptr, &kTransform),
            S_OK);
  ASSERT_NE(moniker, nullptr);
  // The id 9 read through the moniker shows that it leads to the class registered above, and the
  // friendly name shows that it leads to the new entry.
  const ListedDevice device = DescribeMoniker(moniker);
  EXPECT_EQ(device.friendlyName, "With Moniker");
  EXPECT_EQ(device.id, 9);
  moniker->Release();
  UnregisterBuiltinClass(CLSID_MapperTestFilter);
}

TEST_F(FilterMapperTest, RefusedRecordsWriteNothing) {
  // Claims three media types but gives no array, which would make a careless reader follow a null
  // pointer.
  const REGFILTERPINS noTypes[] = {{u"P", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 3, nullptr}};
  const REGFILTER2 version2 = {2, MERIT_NORMAL, 0, nullptr};
  const REGFILTER2 pinsMissing = {1, MERIT_NORMAL, 2, nullptr};
  const REGFILTER2 typesMissing = {1, MERIT_NORMAL, 1, noTypes};
  struct Case {
    const char* what;
    const char16_t* name;
    const REGFILTER2* record;
    HRESULT expected;
  };
  const Case cases[] = {
      {"no name", nullptr, &kTransform, E_POINTER},
      {"no record", u"x", nullptr, E_POINTER},
      {"version 2", u"x", &version2, E_NOTIMPL},
      {"pins counted, not given", u"x", &pinsMissing, E_POINTER},
      {"types counted, not given", u"x", &typesMissing, E_POINTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts with a value that is not null, so the check below proves that a refused call clears
    // the out pointer.
    IMoniker* moniker = reinterpret_cast<IMoniker*>(0x1);
    EXPECT_EQ(m_mapper->RegisterFilter(CLSID_MapperTestFilter, c.name, &moniker, nullptr, nullptr, c.record),
              c.expected);
    EXPECT_EQ(moniker, nullptr);
  }
  HKEY key = nullptr;
  // Not even the key of the category exists, so a record is checked in full before the first
  // write.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_LegacyAmFilterCategory), &key),
            ERROR_FILE_NOT_FOUND);
}

// FilterData comes from a file anyone may edit: every cut of a valid record, and counts larger than the
// data, are left out of the listing without reading past the bytes.
TEST_F(FilterMapperTest, MalformedFilterDataIsLeftOut) {
  ASSERT_EQ(m_mapper->RegisterFilter(CLSID_MapperTestFilter, u"Valid", nullptr, nullptr, nullptr, &kTransform), S_OK);
  const std::string instances = "CLSID\\" + GuidToString(CLSID_LegacyAmFilterCategory) + "\\Instance\\";
  const std::string validKey = instances + GuidToString(CLSID_MapperTestFilter);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, validKey, &key), ERROR_SUCCESS);
  std::vector<BYTE> valid(4096);
  // Goes in as the size of the buffer and comes back as the length of the value, to which the
  // buffer is then cut.
  DWORD size = static_cast<DWORD>(valid.size());
  ASSERT_EQ(RegQueryValueEx(key, "FilterData", nullptr, valid.data(), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  valid.resize(size);

  // Each broken record under an instance key named by a class id of its own.
  DWORD serial = 0;
  // Data1 becomes 1, 2, 3 and so on, so each record gets a key of its own and none overwrites
  // another or the valid one. An ASSERT that fails in here leaves only the lambda, not the test.
  auto writeBroken = [&](std::vector<BYTE> bytes) {
    GUID clsid = CLSID_MapperTestOther;
    clsid.Data1 = ++serial;
    HKEY broken = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, instances + GuidToString(clsid), &broken), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(broken, "FilterData", REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(broken);
  };
  // Cuts run from one byte up to one less than the whole, since the full length would be valid
  // again.
  for (std::size_t cut = 1; cut < valid.size(); ++cut)
    writeBroken(std::vector<BYTE>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut)));
  std::vector<BYTE> hugePins = valid;
  // The count becomes 4294967295, far more pins than the bytes can hold and enough to overflow a
  // size computed from it in 32 bits.
  hugePins[12] = hugePins[13] = hugePins[14] = hugePins[15] = 0xFF;  // pin count
  writeBroken(hugePins);
  std::vector<BYTE> hugeName = valid;
  // The length starts at offset 36, and index 39 is its highest byte in little-endian order.
  // Setting it to 0x7F asks for a name of about two billion units.
  hugeName[16 + 4 + 16 + 3] = 0x7F;  // first pin's name length
  writeBroken(hugeName);
  std::vector<BYTE> longer = valid;
  // A single byte left over after a complete record also makes it invalid.
  longer.push_back(0);
  writeBroken(longer);

  const std::vector<RegisteredFilter> filters = ListRegisteredFilters(0);
  // Every broken entry is skipped without hiding the valid one that stands beside it.
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].name, "Valid");
}

TEST_F(FilterMapperTest, CreateCategoryAddsToTheCategoryList) {
  ASSERT_EQ(m_mapper->CreateCategory(CLSID_MapperTestCategory, MERIT_NORMAL, u"Test Category"), S_OK);
  // A category is itself an entry, listed under CLSID_ActiveMovieCategories with its own id as the
  // key name.
  const std::string key = "CLSID\\" + GuidToString(CLSID_ActiveMovieCategories) + "\\Instance\\" +
                          GuidToString(CLSID_MapperTestCategory);
  std::string name;
  ASSERT_EQ(RegGetString(HKEY_CLASSES_ROOT, key, "FriendlyName", &name), ERROR_SUCCESS);
  EXPECT_EQ(name, "Test Category");
  DWORD merit = 0;
  ASSERT_EQ(RegGetDword(HKEY_CLASSES_ROOT, key, "Merit", &merit), ERROR_SUCCESS);
  EXPECT_EQ(merit, MERIT_NORMAL);
}

TEST(FilterMapperClassTest, IsBuiltInAndRefusesAggregation) {
  IFilterMapper2* mapper = CreateMapper();
  ASSERT_NE(mapper, nullptr);
  mapper->Release();
  // This address is no real object, so the refusal has to come before anything is called through
  // the outer pointer.
  IUnknown* outer = reinterpret_cast<IUnknown*>(0x10);
  IUnknown* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
}

/*
 * Stores filter registrations as registry keys and reads them back as records sorted by merit.
 * Registering checks the record, packs its pins and media types into one byte string and writes
 * that beside the name and class id; listing walks a category's keys, decodes each and drops those
 * that do not parse. The layout is purely positional, so encoder and decoder must change together.
 * A process-wide table under one lock holds the registrations still to be run and the class ids
 * already decided, and EnsureSystemFiltersRegistered has to run before a listing that should show
 * the platform's own filters.
 */
#include "platform/dshow/graph/FilterMapper.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/base/Unicode.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/graph/DeviceMoniker.h"
#include "platform/registry/Registry.h"

namespace {
constexpr DWORD kFilterDataMagic = 0x3144464F;  // "OFD1" in the first four bytes
// These bits are stored in the registry, so changing a value would misread keys written earlier.
constexpr DWORD kPinRendered = 0x1;
constexpr DWORD kPinOutput = 0x2;
constexpr DWORD kPinZero = 0x4;
constexpr DWORD kPinMany = 0x8;
// Every pin takes at least this many bytes (flags, filter GUID, two lengths, type count), every type 32:
// a count that the bytes left cannot hold marks the data as malformed before anything is allocated.
constexpr std::size_t kMinPinBytes = 4 + 16 + 4 + 4 + 4;
constexpr std::size_t kTypeBytes = 32;

[[maybe_unused]] const bool g_registered = [] {
  RegisterBuiltinClass(CLSID_FilterMapper2, &CFilterMapper2::Create);
  return true;
}();

// ---- encoding ---------------------------------------------------------------------------------------
class CFilterDataWriter {
 public:
  // Shifts the low byte out first whatever the machine's byte order: 0x3144464F becomes 4F 46 44
  // 31.
  void Dword(DWORD v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  void Word(WORD v) {
    m_bytes.push_back(static_cast<BYTE>(v));
    m_bytes.push_back(static_cast<BYTE>(v >> 8));
  }
  void Guid(const GUID* g) {
    const GUID value = g != nullptr ? *g : GUID_NULL;
    Dword(value.Data1);
    Word(value.Data2);
    Word(value.Data3);
    m_bytes.insert(m_bytes.end(), value.Data4, value.Data4 + 8);
  }
  // The prefix counts code units, without a terminator: "In" becomes 02 00 00 00 49 00 6E 00. A
  // null pointer is written as length 0, so after reading it cannot be told from an empty name.
  void Text(const WCHAR* text) {
    const std::u16string_view view = text != nullptr ? std::u16string_view(text) : std::u16string_view();
    Dword(static_cast<DWORD>(view.size()));
    for (char16_t c : view) Word(c);
  }
  const std::vector<BYTE>& Bytes() const { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

// Any nonzero BOOL sets its bit; a rendered output pin gives 0x1 | 0x2 = 0x3.
DWORD PinFlags(const REGFILTERPINS& pin) {
  return (pin.bRendered ? kPinRendered : 0) | (pin.bOutput ? kPinOutput : 0) | (pin.bZero ? kPinZero : 0) |
         (pin.bMany ? kPinMany : 0);
}

// E_POINTER when the record counts pins or types that it does not give.
HRESULT CheckRecord(const REGFILTER2& rf2) {
  // The version is tested first because it decides whether rgPins may be read as REGFILTERPINS at
  // all.
  if (rf2.dwVersion != 1) return E_NOTIMPL;
  if (rf2.cPins > 0 && rf2.rgPins == nullptr) return E_POINTER;
  for (ULONG i = 0; i < rf2.cPins; ++i) {
    if (rf2.rgPins[i].nMediaTypes > 0 && rf2.rgPins[i].lpMediaType == nullptr) return E_POINTER;
  }
  return S_OK;
}

// CheckRecord must have passed: the pin and type arrays are dereferenced here untested. A record
// without pins gives four DWORDs, 16 bytes.
std::vector<BYTE> EncodeFilterData(const REGFILTER2& rf2) {
  CFilterDataWriter out;
  out.Dword(kFilterDataMagic);
  out.Dword(rf2.dwVersion);
  out.Dword(rf2.dwMerit);
  out.Dword(rf2.cPins);
  for (ULONG i = 0; i < rf2.cPins; ++i) {
    const REGFILTERPINS& pin = rf2.rgPins[i];
    out.Dword(PinFlags(pin));
    out.Guid(pin.clsConnectsToFilter);
    out.Text(pin.strName);
    out.Text(pin.strConnectsToPin);
    out.Dword(pin.nMediaTypes);
    for (UINT t = 0; t < pin.nMediaTypes; ++t) {
      out.Guid(pin.lpMediaType[t].clsMajorType);
      out.Guid(pin.lpMediaType[t].clsMinorType);
    }
  }
  return out.Bytes();
}

// ---- decoding: the registry's bytes are not trusted ---------------------------------------------------
class CFilterDataReader {
 public:
  explicit CFilterDataReader(const std::vector<BYTE>& bytes) : m_bytes(bytes) {}

  bool Dword(DWORD* v) {
    // A short read fails before anything is consumed or written to the result.
    if (Left() < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<DWORD>(m_bytes[m_pos++]) << (8 * i);
    return true;
  }
  bool Word(WORD* v) {
    if (Left() < 2) return false;
    *v = static_cast<WORD>(m_bytes[m_pos] | m_bytes[m_pos + 1] << 8);
    m_pos += 2;
    return true;
  }
  bool Guid(GUID* g) {
    if (Left() < 16 || !Dword(&g->Data1) || !Word(&g->Data2) || !Word(&g->Data3)) return false;
    // The copy has no check of its own; the test for 16 bytes above covers it, as the three fields
    // took 8 and 8 remain.
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos), 8, g->Data4);
    m_pos += 8;
    return true;
  }
  bool Text(std::string* text) {
    DWORD length = 0;
    // The length is compared with half the bytes left, since each unit takes two: with 10 left, 5
    // passes and 6 fails. Dividing instead of doubling keeps a huge DWORD from wrapping. The test
    // precedes the allocation and also means that the Word calls below cannot fail.
    if (!Dword(&length) || length > Left() / 2) return false;
    std::u16string wide(length, u'\0');
    for (char16_t& c : wide) {
      WORD unit = 0;
      Word(&unit);
      c = unit;
    }
    *text = Utf16ToUtf8(wide);
    return true;
  }
  // A count of items of at least itemBytes each that the bytes left can hold.
  bool Count(std::size_t itemBytes, DWORD* count) { return Dword(count) && *count <= Left() / itemBytes; }
  bool AtEnd() const { return m_pos == m_bytes.size(); }

 private:
  // Cannot wrap below zero, because each read checks the bytes left before it moves the position.
  std::size_t Left() const { return m_bytes.size() - m_pos; }

  // A reference, not a copy: the byte vector must outlive the reader.
  const std::vector<BYTE>& m_bytes;
  std::size_t m_pos = 0;
};

// Reads the fields in the order in which EncodeFilterData writes them. Flag bits outside the four
// known ones are ignored.
bool DecodePin(CFilterDataReader& in, RegisteredPin* pin) {
  DWORD flags = 0;
  DWORD types = 0;
  if (!in.Dword(&flags) || !in.Guid(&pin->connectsToFilter) || !in.Text(&pin->name) ||
      !in.Text(&pin->connectsToPin) || !in.Count(kTypeBytes, &types))
    return false;
  pin->rendered = (flags & kPinRendered) != 0;
  pin->output = (flags & kPinOutput) != 0;
  pin->zero = (flags & kPinZero) != 0;
  pin->many = (flags & kPinMany) != 0;
  // Count has already bounded this allocation: with 100 bytes left, 3 types (96 bytes) pass and 4
  // do not.
  pin->mediaTypes.resize(types);
  for (RegisteredMediaType& type : pin->mediaTypes) {
    if (!in.Guid(&type.majorType) || !in.Guid(&type.subType)) return false;
  }
  return true;
}

// May leave the filter partly filled when it fails, so the caller has to discard it then.
bool DecodeFilterData(const std::vector<BYTE>& bytes, RegisteredFilter* filter) {
  CFilterDataReader in(bytes);
  DWORD magic = 0;
  DWORD version = 0;
  DWORD pins = 0;
  if (!in.Dword(&magic) || magic != kFilterDataMagic || !in.Dword(&version) || version != 1 ||
      !in.Dword(&filter->merit) || !in.Count(kMinPinBytes, &pins))
    return false;
  filter->pins.resize(pins);
  for (RegisteredPin& pin : filter->pins) {
    if (!DecodePin(in, &pin)) return false;
  }
  // Bytes left over after the last pin also make the data malformed.
  return in.AtEnd();
}

// ---- registry -----------------------------------------------------------------------------------------
std::string InstancesPath(REFGUID category) { return "CLSID\\" + GuidToString(category) + "\\Instance"; }

// Registration and removal both name the key through this function, so an entry stored under an
// instance name is found again just by giving that same name.
std::string InstanceName(REFCLSID filter, const WCHAR* szInstance) {
  return szInstance != nullptr ? Utf16ToUtf8(szInstance) : GuidToString(filter);
}

// REG_SZ data is sized in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8.
LONG SetString(HKEY key, const std::string& name, const std::string& utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                       static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t)));
}

// Stops at the first value that fails and returns its error; values written before it stay.
// Categories pass null for filterData, as they have no pins to describe.
LONG WriteInstance(const std::string& path, const std::string& friendlyName, REFCLSID clsid,
                   const std::vector<BYTE>* filterData) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyEx(HKEY_CLASSES_ROOT, path, &key);
  if (result != ERROR_SUCCESS) return result;
  result = SetString(key, "FriendlyName", friendlyName);
  if (result == ERROR_SUCCESS) result = SetString(key, "CLSID", GuidToString(clsid));
  if (result == ERROR_SUCCESS && filterData != nullptr)
    result = RegSetValueEx(key, "FilterData", REG_BINARY, filterData->data(), static_cast<DWORD>(filterData->size()));
  RegCloseKey(key);
  return result;
}

bool ReadBinary(const std::string& path, const std::string& name, std::vector<BYTE>* data) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path, &key) != ERROR_SUCCESS) return false;
  DWORD type = REG_NONE;
  DWORD size = 0;
  // A null buffer asks for type and size alone, so a value of another type is never loaded.
  LONG result = RegQueryValueEx(key, name, &type, nullptr, &size);
  if (result == ERROR_SUCCESS && type == REG_BINARY) {
    data->resize(size);
    result = RegQueryValueEx(key, name, &type, data->data(), &size);
    // The second query reports the size it delivered; this trims the buffer if the value shrank
    // between the two calls.
    data->resize(size);
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_BINARY;
}

std::optional<RegisteredFilter> ReadRegisteredFilter(const std::string& path, const std::string& keyName) {
  RegisteredFilter filter;
  std::string clsidText;
  std::optional<GUID> clsid;
  if (RegGetString(HKEY_CLASSES_ROOT, path, "CLSID", &clsidText) == ERROR_SUCCESS) clsid = GuidFromString(clsidText);
  // The default key name is the class id itself, so an entry without a usable "CLSID" value can
  // still be identified, unless its key has a name of another form.
  if (!clsid) clsid = GuidFromString(keyName);
  std::vector<BYTE> data;
  if (!clsid || !ReadBinary(path, "FilterData", &data) || !DecodeFilterData(data, &filter)) return std::nullopt;
  filter.clsid = *clsid;
  // The result is not checked: a missing friendly name does not drop the filter from the list.
  RegGetString(HKEY_CLASSES_ROOT, path, "FriendlyName", &filter.name);
  return filter;
}

HRESULT MonikerFor(REFCLSID clsid, const std::string& friendlyName, IMoniker** ppMoniker) {
  auto entry = std::make_shared<DeviceEntry>();
  entry->friendlyName = friendlyName;
  // Captures the class id by value, because the callback runs when the moniker is bound and the
  // caller's reference may be gone by then.
  entry->bind = [id = clsid](REFIID riid, void** ppv) {
    return CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
  };
  return CreateComObject<CDeviceMoniker>(IID_IMoniker, reinterpret_cast<void**>(ppMoniker), std::move(entry));
}
struct SystemFilter {
  CLSID clsid;
  HRESULT (*registration)();
};

struct SystemFilters {
  std::recursive_mutex lock;  // a registration comes back through RegisterFilter on the same thread
  std::vector<SystemFilter> pending;
  std::vector<CLSID> settled;  // registered or unregistered in this process, by anyone
};

SystemFilters& System() {
  // Built on first use, so a library can add its registration from a static initializer, whatever
  // order the initializers run in.
  static SystemFilters system;
  return system;
}

// The program has decided about this filter's entry: a system registration must not undo it.
void SettleSystemFilter(REFCLSID clsid) {
  SystemFilters& system = System();
  std::lock_guard guard(system.lock);
  if (std::find(system.settled.begin(), system.settled.end(), clsid) == system.settled.end())
    system.settled.push_back(clsid);
}

}  // namespace

// Just queues the function; nothing is written to the registry until EnsureSystemFiltersRegistered
// runs it.
void AddSystemFilterRegistration(REFCLSID clsid, HRESULT (*registration)()) {
  SystemFilters& system = System();
  std::lock_guard guard(system.lock);
  system.pending.push_back({clsid, registration});
}

void EnsureSystemFiltersRegistered() {
  SystemFilters& system = System();
  std::lock_guard guard(system.lock);
  std::vector<SystemFilter> pending;
  // Taking the queue out first makes each registration run once. One that a callback adds goes
  // into the emptied queue and waits for the next call, instead of growing the vector being
  // walked. The lock stays held throughout, so a second thread waits until the registrations are
  // done.
  pending.swap(system.pending);
  for (const SystemFilter& filter : pending) {
    // Looked up afresh for each filter, so a decision made during an earlier registration in this
    // loop counts too.
    if (std::find(system.settled.begin(), system.settled.end(), filter.clsid) == system.settled.end())
      filter.registration();
  }
}

HRESULT CFilterMapper2::CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, const WCHAR* Description) {
  if (Description == nullptr) return E_POINTER;
  // A category is stored as an instance of the category of categories, with its own GUID as both
  // key name and class id. Its merit goes into a separate DWORD value, since it has no
  // "FilterData" to carry it.
  const std::string path = InstancesPath(CLSID_ActiveMovieCategories) + "\\" + GuidToString(clsidCategory);
  LONG result = WriteInstance(path, Utf16ToUtf8(Description), clsidCategory, nullptr);
  if (result == ERROR_SUCCESS) result = RegSetDword(HKEY_CLASSES_ROOT, path, "Merit", dwCategoryMerit);
  return HRESULT_FROM_WIN32(static_cast<DWORD>(result));
}

HRESULT CFilterMapper2::UnregisterFilter(const CLSID* pclsidCategory, const WCHAR* szInstance, REFCLSID Filter) {
  // Comes before the key is looked up: removing a system filter whose registration is still queued
  // reports a missing key, yet keeps that registration from running later.
  SettleSystemFilter(Filter);
  const GUID& category = pclsidCategory != nullptr ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
  const std::string path = InstancesPath(category) + "\\" + InstanceName(Filter, szInstance);
  // RegDeleteTree does not fail on a missing key everywhere; the caller is told plainly.
  HKEY key = nullptr;
  LONG result = RegOpenKeyEx(HKEY_CLASSES_ROOT, path, &key);
  if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(result));
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(static_cast<DWORD>(RegDeleteTree(HKEY_CLASSES_ROOT, path)));
}

HRESULT CFilterMapper2::RegisterFilter(REFCLSID clsidFilter, const WCHAR* Name, IMoniker** ppMoniker,
                                       const CLSID* pclsidCategory, const WCHAR* szInstance,
                                       const REGFILTER2* prf2) {
  SettleSystemFilter(clsidFilter);
  // Cleared before the checks, so a refused call does not leave the caller with a stale pointer.
  if (ppMoniker != nullptr) *ppMoniker = nullptr;
  if (Name == nullptr || prf2 == nullptr) return E_POINTER;
  HRESULT hr = CheckRecord(*prf2);
  if (FAILED(hr)) return hr;
  const GUID& category = pclsidCategory != nullptr ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
  const std::string friendlyName = Utf16ToUtf8(Name);
  try {
    const std::vector<BYTE> data = EncodeFilterData(*prf2);
    const std::string path = InstancesPath(category) + "\\" + InstanceName(clsidFilter, szInstance);
    hr = HRESULT_FROM_WIN32(static_cast<DWORD>(WriteInstance(path, friendlyName, clsidFilter, &data)));
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  // The moniker is made once the key is written. If making it fails, that error is returned
  // although the registration stands.
  if (SUCCEEDED(hr) && ppMoniker != nullptr) hr = MonikerFor(clsidFilter, friendlyName, ppMoniker);
  return hr;
}

HRESULT CFilterMapper2::EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*,
                                            const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                                            const REGPINMEDIUM*, const CLSID*) {
  if (ppEnum != nullptr) *ppEnum = nullptr;
  return E_NOTIMPL;
}

HRESULT CFilterMapper2::Create(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  return CreateComObject<CFilterMapper2>(riid, ppv);
}

std::vector<RegisteredFilter> ListRegisteredFilters(DWORD meritFloor, REFGUID category) {
  std::vector<RegisteredFilter> filters;
  const std::string instancesPath = InstancesPath(category);
  HKEY instances = nullptr;
  // A category without an instance key gives an empty list, not an error.
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, instancesPath, &instances) != ERROR_SUCCESS) return filters;
  std::string keyName;
  for (DWORD index = 0; RegEnumKeyEx(instances, index, &keyName) == ERROR_SUCCESS; ++index) {
    auto filter = ReadRegisteredFilter(instancesPath + "\\" + keyName, keyName);
    if (filter && filter->merit >= meritFloor) filters.push_back(std::move(*filter));
  }
  RegCloseKey(instances);
  // Sorts by falling merit and keeps the enumeration order among equals: merits 5, 8, 5 become 8,
  // 5, 5, with the first 5 still ahead of the second.
  std::stable_sort(filters.begin(), filters.end(),
                   [](const RegisteredFilter& a, const RegisteredFilter& b) { return a.merit > b.merit; });
  return filters;
}

#pragma once
// The filter mapper (CLSID_FilterMapper2, IFilterMapper2): registers filters in a category of the
// registry, where the system device enumerator lists them, and answers the graph's question which
// registered filters might accept a media type (ListRegisteredFilters).
//
// A filter of a category lives under HKEY_CLASSES_ROOT "CLSID\{category}\Instance\{instance}" with the
// REG_SZ values "FriendlyName" and "CLSID" and the REG_BINARY value "FilterData". The instance key's name is
// the instance name the caller gives, or the filter's class id in braces when it gives none; a call without
// a category means CLSID_LegacyAmFilterCategory, where the modules' self-registration puts every filter.
//
// "FilterData" is this layer's own encoding of a REGFILTER2 record of version 1, little-endian throughout:
//   DWORD magic 0x3144464F ("OFD1"), DWORD version (1), DWORD merit, DWORD pin count, then per pin:
//   DWORD flags (0x1 rendered, 0x2 output, 0x4 zero, 0x8 many), GUID connects-to filter (GUID_NULL: any),
//   DWORD n + n UTF-16 code units of the pin name, DWORD n + n code units of the connects-to pin name,
//   DWORD media-type count, then per type GUID major type and GUID subtype (GUID_NULL for a NULL pointer,
//   which matches any). A GUID is written as Data1 (4 bytes), Data2, Data3 (2 bytes each), Data4 (8 bytes).
#include <cstddef>
#include <string>
#include <vector>

#include "platform/com/Moniker.h"
#include "platform/com/UnknownImpl.h"
#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/GraphInterfaces.h"

inline constexpr IID IID_IFilterMapper2 = MakeGuid("B79BB0B0-33C1-11D1-ABE1-00A0C905F375");
// The category whose instances are the categories themselves (IFilterMapper2::CreateCategory).
inline constexpr GUID CLSID_ActiveMovieCategories = MakeGuid("DA4E3DA0-D07D-11D0-BD50-00A0C911CE86");

// The setup records (REGPINTYPES, REGFILTERPINS, the MERIT_ values) and CLSID_FilterMapper2 come from the
// filter and graph interfaces; the stored layout is what this mapper relies on.
static_assert(sizeof(REGPINTYPES) == 16);
static_assert(sizeof(REGFILTERPINS) == 56);
static_assert(offsetof(REGFILTERPINS, clsConnectsToFilter) == 24);
static_assert(offsetof(REGFILTERPINS, lpMediaType) == 48);

struct REGPINMEDIUM {
  GUID clsMedium;
  DWORD dw1;
  DWORD dw2;
};

// A filter's registration record. Only version 1 (REGFILTERPINS) is stored by this mapper.
struct REGFILTER2 {
  DWORD dwVersion;
  DWORD dwMerit;
  ULONG cPins;
  const REGFILTERPINS* rgPins;
};
static_assert(sizeof(REGFILTER2) == 24);
static_assert(offsetof(REGFILTER2, rgPins) == 16);

struct IFilterMapper2 : public IUnknown {
  // Adds the category to the list of categories with its merit and description.
  virtual HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                 const WCHAR* Description) = 0;                              // slot 3
  // Removes the instance key; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none.
  virtual HRESULT UnregisterFilter(const CLSID* pclsidCategory, const WCHAR* szInstance,
                                   REFCLSID Filter) = 0;                                     // slot 4
  // Writes the instance key (replacing what an earlier registration left there). E_POINTER for a missing
  // name or record, or for pins or media types counted but not given; E_NOTIMPL for a record version
  // other than 1. With ppMoniker, also hands out a moniker that binds to the filter.
  virtual HRESULT RegisterFilter(REFCLSID clsidFilter, const WCHAR* Name, IMoniker** ppMoniker,
                                 const CLSID* pclsidCategory, const WCHAR* szInstance,
                                 const REGFILTER2* prf2) = 0;                                // slot 5
  // Not offered here (E_NOTIMPL): the graph uses ListRegisteredFilters.
  virtual HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                      BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                      const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                      BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                      const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) = 0;  // slot 6
};

class CFilterMapper2 : public CUnknownImpl<ComInterface<IFilterMapper2, IID_IFilterMapper2>> {
 public:
  HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, const WCHAR* Description) override;
  HRESULT UnregisterFilter(const CLSID* pclsidCategory, const WCHAR* szInstance, REFCLSID Filter) override;
  HRESULT RegisterFilter(REFCLSID clsidFilter, const WCHAR* Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
                         const WCHAR* szInstance, const REGFILTER2* prf2) override;
  HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                              BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                              const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                              BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                              const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) override;

  // The class table's creator; refuses aggregation.
  static HRESULT Create(IUnknown* pUnkOuter, REFIID riid, void** ppv);
};

// What a registration says, read back from "FilterData".
struct RegisteredMediaType {
  GUID majorType;  // GUID_NULL: any
  GUID subType;    // GUID_NULL: any
};

struct RegisteredPin {
  std::string name;
  bool rendered = false;
  bool output = false;
  bool zero = false;
  bool many = false;
  CLSID connectsToFilter = GUID_NULL;
  std::string connectsToPin;
  std::vector<RegisteredMediaType> mediaTypes;
};

struct RegisteredFilter {
  CLSID clsid = GUID_NULL;
  std::string name;  // "FriendlyName"
  DWORD merit = 0;
  std::vector<RegisteredPin> pins;
};

// The platform's own filters (the colour space converter) are listed with the mapper as an installation
// would list them: each adds its registration here when its library loads, and the first intelligent
// connect of a process runs the registrations, so the graph finds those filters without the program
// registering them. A filter the program has registered or unregistered itself in this process is left
// as the program set it.
void AddSystemFilterRegistration(REFCLSID clsid, HRESULT (*registration)());
void EnsureSystemFiltersRegistered();

// The filters of a category whose merit is at least meritFloor, highest merit first (registry order among
// equals). Instances without a class id or with missing or malformed "FilterData" are left out.
std::vector<RegisteredFilter> ListRegisteredFilters(DWORD meritFloor,
                                                    REFGUID category = CLSID_LegacyAmFilterCategory);

#pragma once
// CDSMResourceBag: the list of named resources (attachments, cover pictures) a demuxer offers through
// IDSMResourceBag. Every operation runs under a re-entrant lock, so the list may be read and changed from
// any thread. The IUnknown methods are the owner's: a reference on the bag is a reference on the demuxer.
#include <string>
#include <vector>

#include "platform/base/CriticalSection.h"
#include "splitter/DemuxerInterfaces.h"

struct ResourceEntry {
  DWORD tag = 0;
  std::u16string name;
  std::u16string description;
  std::u16string mime = u"application/octet-stream";
  std::vector<BYTE> data;
};

class CDSMResourceBag : public IDSMResourceBag {
 public:
  DWORD GetResourceCount() override;
  // E_INVALIDARG for an index past the end or data asked without a length; E_OUTOFMEMORY leaves every out
  // argument empty (texts already made are freed).
  HRESULT GetResource(DWORD iIndex, BSTR* ppName, BSTR* ppDesc, BSTR* ppMime, BYTE** ppData, DWORD* pDataLen,
                      DWORD* pTag) override;
  // Null texts leave the entry's text alone. Data: a pointer replaces the bytes; a null pointer with length 0
  // empties them, with another length keeps them. The tag is always replaced.
  HRESULT SetResource(DWORD iIndex, const WCHAR* pName, const WCHAR* pDesc, const WCHAR* pMime, const BYTE* pData,
                      DWORD len, DWORD tag) override;
  HRESULT AppendResource(const WCHAR* pName, const WCHAR* pDesc, const WCHAR* pMime, const BYTE* pData, DWORD len,
                         DWORD tag) override;
  HRESULT RemoveResourceAt(DWORD iIndex) override;
  // Tag 0 removes every entry.
  HRESULT RemoveResourcesByTag(DWORD tag) override;

  virtual ~CDSMResourceBag() = default;

 protected:
  CCriticalSection m_csResources;
  std::vector<ResourceEntry> m_resources;
};

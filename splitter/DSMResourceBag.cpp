/*
 * Keeps the resources in a vector addressed by index and copies texts and bytes both in and out,
 * so callers never hold pointers into the list. An index is valid only until another call removes
 * entries, which is why each indexed method checks it again under the lock.
 */
#include "splitter/DSMResourceBag.h"

#include <algorithm>
#include <cstring>

#include "platform/com/TaskMemory.h"

DWORD CDSMResourceBag::GetResourceCount() {
  CSingleLock lock(m_csResources);
  return static_cast<DWORD>(m_resources.size());
}

HRESULT CDSMResourceBag::GetResource(DWORD iIndex, BSTR* ppName, BSTR* ppDesc, BSTR* ppMime, BYTE** ppData,
                                     DWORD* pDataLen, DWORD* pTag) {
  CSingleLock lock(m_csResources);
  // The test comes before any output is written, so these failures leave the caller's variables
  // unchanged.
  if ((ppData && !pDataLen) || iIndex >= m_resources.size()) return E_INVALIDARG;
  const ResourceEntry& entry = m_resources[iIndex];
  BSTR* outs[] = {ppName, ppDesc, ppMime};
  const std::u16string* texts[] = {&entry.name, &entry.description, &entry.mime};
  auto undo = [&](int made) {
    // The caller sees a failure and frees nothing: take back what was handed out.
    for (int i = 0; i < made; ++i) {
      if (!outs[i]) continue;
      SysFreeString(*outs[i]);
      *outs[i] = nullptr;
    }
  };
  for (int i = 0; i < 3; ++i) {
    // Null output pointers mean the caller does not want that item, and nothing is allocated for
    // it.
    if (!outs[i]) continue;
    *outs[i] = SysAllocString(texts[i]->c_str());
    if (*outs[i] == nullptr) {
      // Only the texts before i were made; the failed one is already null.
      undo(i);
      return E_OUTOFMEMORY;
    }
  }
  if (ppData) {
    *ppData = static_cast<BYTE*>(CoTaskMemAlloc(entry.data.size()));
    if (*ppData == nullptr) {
      undo(3);
      return E_OUTOFMEMORY;
    }
    *pDataLen = static_cast<DWORD>(entry.data.size());
    if (!entry.data.empty()) std::memcpy(*ppData, entry.data.data(), entry.data.size());
  }
  if (pTag) *pTag = entry.tag;
  return S_OK;
}

HRESULT CDSMResourceBag::SetResource(DWORD iIndex, const WCHAR* pName, const WCHAR* pDesc, const WCHAR* pMime,
                                     const BYTE* pData, DWORD len, DWORD tag) {
  CSingleLock lock(m_csResources);
  if (iIndex >= m_resources.size()) return E_INVALIDARG;
  ResourceEntry& entry = m_resources[iIndex];
  if (pName) entry.name = pName;
  if (pDesc) entry.description = pDesc;
  if (pMime) entry.mime = pMime;
  // A null pointer with a non-zero length skips this block, so the old bytes stay.
  if (pData || len == 0) {
    entry.data.resize(len);
    if (pData && len) std::memcpy(entry.data.data(), pData, len);
  }
  entry.tag = tag;
  return S_OK;
}

HRESULT CDSMResourceBag::AppendResource(const WCHAR* pName, const WCHAR* pDesc, const WCHAR* pMime,
                                        const BYTE* pData, DWORD len, DWORD tag) {
  CSingleLock lock(m_csResources);
  m_resources.emplace_back();
  // The lock is taken again inside SetResource. Holding it across both steps keeps other threads
  // from seeing the blank entry or shifting its index. Null arguments leave the new entry's
  // defaults, such as its mime type.
  return SetResource(static_cast<DWORD>(m_resources.size() - 1), pName, pDesc, pMime, pData, len, tag);
}

HRESULT CDSMResourceBag::RemoveResourceAt(DWORD iIndex) {
  CSingleLock lock(m_csResources);
  if (iIndex >= m_resources.size()) return E_INVALIDARG;
  // Later entries move down by one, so a caller removing several by index should go from the
  // highest to the lowest.
  m_resources.erase(m_resources.begin() + iIndex);
  return S_OK;
}

HRESULT CDSMResourceBag::RemoveResourcesByTag(DWORD tag) {
  CSingleLock lock(m_csResources);
  if (tag == 0) {
    m_resources.clear();
  } else {
    std::erase_if(m_resources, [tag](const ResourceEntry& e) { return e.tag == tag; });
  }
  return S_OK;
}

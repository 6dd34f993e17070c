/*
 * Implements a moniker that names an object by text and finds it through the running-object table.
 * CreateItemMoniker builds one from a delimiter and an item; both strings and a folded key are
 * fixed at construction, so comparing and hashing need no lock. BindToObject and IsRunning go to
 * the table, which calls back into IsEqual on its registered monikers to find a match.
 * Persistence, composition and storage binding answer E_NOTIMPL.
 */
#include "platform/com/ItemMoniker.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/com/BindCtx.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/UnknownImpl.h"

namespace {
// Answered only by item monikers made here: IsEqual uses it to reach the other moniker's item.
constexpr IID IID_CItemMonikerSelf = MakeGuid("7A3C15E2-6B0D-4F5A-9C1E-2D4B8E0F1A01");

// Characters outside A to Z pass unchanged: u'Q' becomes u'q', but an accented capital still
// differs from its small form.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string Folded(std::u16string text) {
  std::transform(text.begin(), text.end(), text.begin(), FoldAscii);
  return text;
}

class CItemMoniker
    : public CUnknownImpl<ComInterface<IMoniker, IID_IMoniker, IID_IPersistStream, IID_IPersist>> {
 public:
  // m_key is built from the member m_item, not from the moved-from parameter. Members initialize
  // in declaration order, so m_item must stay declared before m_key.
  CItemMoniker(std::u16string delimiter, std::u16string item)
      : m_delimiter(std::move(delimiter)), m_item(std::move(item)), m_key(Folded(m_item)) {}

  HRESULT GetClassID(CLSID* pClassID) override {
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = CLSID_ItemMoniker;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }

  // Without a moniker to the left, the item names a running object: it is looked up in the table.
  HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override {
    if (ppvResult == nullptr) return E_POINTER;
    *ppvResult = nullptr;
    if (pmkToLeft != nullptr) return E_NOTIMPL;  // items inside containers are not served here
    // The table hands out the object with a reference, which is dropped after the query, so the
    // caller ends up with just the one on the interface asked for. A lookup failure such as
    // MK_E_UNAVAILABLE goes back unchanged.
    IUnknown* object = nullptr;
    HRESULT hr = WithTable(pbc, [&](IRunningObjectTable* rot) { return rot->GetObject(this, &object); });
    if (FAILED(hr)) return hr;
    hr = object->QueryInterface(riidResult, ppvResult);
    object->Release();
    return hr;
  }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** ppvObj) override { return Unsupported(ppvObj); }
  HRESULT Reduce(IBindCtx*, DWORD, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) override {
    (void)ppmkToLeft;
    return Unsupported(ppmkReduced);
  }
  HRESULT ComposeWith(IMoniker*, BOOL, IMoniker** ppmkComposite) override { return Unsupported(ppmkComposite); }
  // An item moniker has nothing to enumerate: S_OK with no enumerator, as on the platform.
  HRESULT Enum(BOOL, IEnumMoniker** ppenumMoniker) override {
    if (ppenumMoniker == nullptr) return E_POINTER;
    *ppenumMoniker = nullptr;
    return S_OK;
  }

  HRESULT IsEqual(IMoniker* pmkOtherMoniker) override {
    if (pmkOtherMoniker == nullptr) return S_FALSE;
    CItemMoniker* other = nullptr;
    // A moniker of another class does not answer the private id and so counts as different. A
    // successful query takes a reference on the other moniker, released once its key has been
    // read.
    if (FAILED(pmkOtherMoniker->QueryInterface(IID_CItemMonikerSelf, reinterpret_cast<void**>(&other))))
      return S_FALSE;
    const bool equal = other->m_key == m_key;
    other->Release();
    return equal ? S_OK : S_FALSE;
  }

  HRESULT Hash(DWORD* pdwHash) override {
    if (pdwHash == nullptr) return E_POINTER;
    DWORD hash = 2166136261u;  // FNV-1a over the folded item, so equal monikers hash alike
    // Each 16-bit unit goes in whole, and the product wraps modulo 2^32. An empty item hashes to
    // the start value.
    for (char16_t c : m_key) hash = (hash ^ c) * 16777619u;
    *pdwHash = hash;
    return S_OK;
  }

  HRESULT IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) override {
    if (pmkToLeft != nullptr) return E_NOTIMPL;
    // When a newly running moniker is given, the answer is whether it equals this one, and the
    // table is not asked.
    if (pmkNewlyRunning != nullptr) return IsEqual(pmkNewlyRunning);
    return WithTable(pbc, [&](IRunningObjectTable* rot) { return rot->IsRunning(this); });
  }

  HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  HRESULT Inverse(IMoniker** ppmk) override { return Unsupported(ppmk); }
  HRESULT CommonPrefixWith(IMoniker*, IMoniker** ppmkPrefix) override { return Unsupported(ppmkPrefix); }
  HRESULT RelativePathTo(IMoniker*, IMoniker** ppmkRelPath) override { return Unsupported(ppmkRelPath); }

  // The delimiter followed by the item, in task memory.
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
    if (ppszDisplayName == nullptr) return E_POINTER;
    const std::u16string name = m_delimiter + m_item;
    // One extra unit holds the terminator: delimiter "!" and item "Graph" make 6 units, so 7 are
    // allocated and copied. The caller frees the block with CoTaskMemFree.
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
    *ppszDisplayName = text;
    if (text == nullptr) return E_OUTOFMEMORY;
    std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
    return S_OK;
  }
  HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG* pchEaten, IMoniker** ppmkOut) override {
    if (pchEaten != nullptr) *pchEaten = 0;
    return Unsupported(ppmkOut);
  }
  HRESULT IsSystemMoniker(DWORD* pdwMksys) override {
    if (pdwMksys == nullptr) return E_POINTER;
    *pdwMksys = MKSYS_ITEMMONIKER;
    return S_OK;
  }

 protected:
  void* FindInterface(REFIID riid) override {
    // This must stay a CItemMoniker pointer, since IsEqual casts the void* straight back to that
    // type.
    if (riid == IID_CItemMonikerSelf) return this;
    return CUnknownImpl::FindInterface(riid);
  }

 private:
  // Clears the output if there is one, so the caller finds no stale pointer after E_NOTIMPL.
  template <class T>
  static HRESULT Unsupported(T** out) {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }

  // Runs fn on the bind context's table, or on the process's when no context is given.
  template <class Fn>
  static HRESULT WithTable(IBindCtx* pbc, Fn fn) {
    IRunningObjectTable* rot = nullptr;
    const HRESULT got = pbc != nullptr ? pbc->GetRunningObjectTable(&rot) : GetRunningObjectTable(0, &rot);
    if (FAILED(got)) return got;
    // fn must not keep the table pointer, as its reference is dropped right after the call.
    const HRESULT hr = fn(rot);
    rot->Release();
    return hr;
  }

  const std::u16string m_delimiter;
  const std::u16string m_item;
  const std::u16string m_key;  // the item folded for comparison and hashing
};
}  // namespace

HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk) {
  if (ppmk == nullptr) return E_INVALIDARG;
  *ppmk = nullptr;
  if (lpszItem == nullptr) return E_INVALIDARG;
  return CreateComObject<CItemMoniker>(IID_IMoniker, reinterpret_cast<void**>(ppmk),
                                       std::u16string(lpszDelim != nullptr ? lpszDelim : u""),
                                       std::u16string(lpszItem));
}

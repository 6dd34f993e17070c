/*
 * Implements the bind context as a reference-counted object holding a list of bound objects, a map
 * of named parameters and one options record, all guarded by a single mutex. Each list entry and
 * each map entry owns one reference, taken on registration and given back on revocation,
 * replacement or destruction. The mutex is not recursive, so entries are detached under the lock
 * and their final Release runs after it is dropped.
 */
#include "platform/com/BindCtx.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/RunningObjectTable.h"
#include "platform/com/UnknownImpl.h"

namespace {
class CBindCtx : public CUnknownImpl<ComInterface<IBindCtx, IID_IBindCtx>> {
 public:
  // Parameters are released without the lock, because the last reference is gone and no other
  // caller should still be inside.
  ~CBindCtx() override {
    ReleaseBoundObjects();
    for (auto& [key, object] : m_params) object->Release();
  }

  HRESULT RegisterObjectBound(IUnknown* punk) override {
    if (punk == nullptr) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    try {
      // Stored before AddRef, so a failed allocation returns with no reference to undo. The lock
      // is held through both, so a concurrent revoke cannot release a reference not yet taken.
      m_bound.push_back(punk);
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    punk->AddRef();
    return S_OK;
  }

  HRESULT RevokeObjectBound(IUnknown* punk) override {
    if (punk == nullptr) return E_INVALIDARG;
    {
      std::lock_guard guard(m_lock);
      // Removes the first match only; an object registered twice stays bound once, with one
      // reference left.
      auto it = std::find(m_bound.begin(), m_bound.end(), punk);
      if (it == m_bound.end()) return MK_E_NOTBOUND;
      m_bound.erase(it);
    }
    punk->Release();
    return S_OK;
  }

  HRESULT ReleaseBoundObjects() override {
    std::vector<IUnknown*> bound;
    {
      std::lock_guard guard(m_lock);
      bound.swap(m_bound);
    }
    // Outside the lock: a released object may use this context on its way out.
    for (IUnknown* object : bound) object->Release();
    return S_OK;
  }

  HRESULT SetBindOptions(BIND_OPTS* pbindopts) override {
    if (pbindopts == nullptr || pbindopts->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    m_options = *pbindopts;
    m_options.cbStruct = sizeof(BIND_OPTS);
    return S_OK;
  }

  HRESULT GetBindOptions(BIND_OPTS* pbindopts) override {
    if (pbindopts == nullptr || pbindopts->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    // A larger record is accepted: a caller passing 32 gets the 16 known bytes filled in and still
    // reads 32 in cbStruct.
    const DWORD callerSize = pbindopts->cbStruct;
    *pbindopts = m_options;
    pbindopts->cbStruct = callerSize;
    return S_OK;
  }

  HRESULT GetRunningObjectTable(IRunningObjectTable** pprot) override { return ::GetRunningObjectTable(0, pprot); }

  HRESULT RegisterObjectParam(LPOLESTR pszKey, IUnknown* punk) override {
    if (pszKey == nullptr || punk == nullptr) return E_INVALIDARG;
    IUnknown* replaced = nullptr;
    {
      std::lock_guard guard(m_lock);
      try {
        // A new key yields a null slot, an existing one the object being replaced. The old
        // reference is dropped only after the new one is taken, so registering the same object
        // again under its key cannot destroy it.
        IUnknown*& slot = m_params[std::u16string(pszKey)];
        replaced = slot;
        slot = punk;
      } catch (const std::exception&) {
        return E_OUTOFMEMORY;
      }
      punk->AddRef();
    }
    if (replaced != nullptr) replaced->Release();
    return S_OK;
  }

  HRESULT GetObjectParam(LPOLESTR pszKey, IUnknown** ppunk) override {
    if (ppunk == nullptr) return E_INVALIDARG;
    *ppunk = nullptr;
    if (pszKey == nullptr) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    auto it = m_params.find(std::u16string(pszKey));
    if (it == m_params.end()) return E_FAIL;
    // The caller's reference is taken under the lock, before another thread can revoke the entry
    // and release the object.
    it->second->AddRef();
    *ppunk = it->second;
    return S_OK;
  }

  HRESULT EnumObjectParam(IEnumString** ppenum) override {
    if (ppenum != nullptr) *ppenum = nullptr;
    return E_NOTIMPL;
  }

  HRESULT RevokeObjectParam(LPOLESTR pszKey) override {
    if (pszKey == nullptr) return E_INVALIDARG;
    IUnknown* revoked = nullptr;
    {
      std::lock_guard guard(m_lock);
      auto it = m_params.find(std::u16string(pszKey));
      if (it == m_params.end()) return S_FALSE;
      revoked = it->second;
      m_params.erase(it);
    }
    revoked->Release();
    return S_OK;
  }

 private:
  std::mutex m_lock;
  std::vector<IUnknown*> m_bound;
  std::map<std::u16string, IUnknown*> m_params;
  // The platform's defaults: no flags, read-write shared access, no deadline.
  BIND_OPTS m_options{sizeof(BIND_OPTS), 0, 0x2 /* STGM_READWRITE */, 0};
};
}  // namespace

HRESULT CreateBindCtx(DWORD /*reserved*/, IBindCtx** ppbc) {
  return CreateComObject<CBindCtx>(IID_IBindCtx, reinterpret_cast<void**>(ppbc));
}

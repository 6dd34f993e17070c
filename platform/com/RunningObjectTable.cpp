#include "platform/com/RunningObjectTable.h"

#include <mutex>
#include <new>
#include <vector>

#include "platform/com/UnknownImpl.h"

namespace {
struct Registration {
  DWORD cookie;
  IUnknown* object;  // holds a reference only when keepAlive
  IMoniker* moniker;  // always holds a reference
  bool keepAlive;
};

class CRunningObjectTable : public CUnknownImpl<ComInterface<IRunningObjectTable, IID_IRunningObjectTable>> {
 public:
  HRESULT Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName, DWORD* pdwRegister) override {
    if (pdwRegister != nullptr) *pdwRegister = 0;
    constexpr DWORD known = ROTFLAGS_REGISTRATIONKEEPSALIVE | ROTFLAGS_ALLOWANYCLIENT;
    if (punkObject == nullptr || pmkObjectName == nullptr || pdwRegister == nullptr || (grfFlags & ~known) != 0)
      return E_INVALIDARG;
    const bool keepAlive = (grfFlags & ROTFLAGS_REGISTRATIONKEEPSALIVE) != 0;
    std::lock_guard guard(m_lock);
    try {
      m_registrations.reserve(m_registrations.size() + 1);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    const bool already = FindLocked(pmkObjectName) != nullptr;
    if (++m_lastCookie == 0) ++m_lastCookie;  // 0 is never a valid cookie
    if (keepAlive) punkObject->AddRef();
    pmkObjectName->AddRef();
    m_registrations.push_back({m_lastCookie, punkObject, pmkObjectName, keepAlive});
    *pdwRegister = m_lastCookie;
    return already ? MK_S_MONIKERALREADYREGISTERED : S_OK;
  }

  HRESULT Revoke(DWORD dwRegister) override {
    Registration gone{};
    {
      std::lock_guard guard(m_lock);
      auto it = m_registrations.begin();
      while (it != m_registrations.end() && it->cookie != dwRegister) ++it;
      if (it == m_registrations.end()) return E_INVALIDARG;
      gone = *it;
      m_registrations.erase(it);
    }
    // Released outside the lock: the last reference may destroy an object that revokes other entries.
    if (gone.keepAlive) gone.object->Release();
    gone.moniker->Release();
    return S_OK;
  }

  HRESULT IsRunning(IMoniker* pmkObjectName) override {
    if (pmkObjectName == nullptr) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    return FindLocked(pmkObjectName) != nullptr ? S_OK : S_FALSE;
  }

  HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) override {
    if (ppunkObject == nullptr) return E_INVALIDARG;
    *ppunkObject = nullptr;
    if (pmkObjectName == nullptr) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    const Registration* found = FindLocked(pmkObjectName);
    if (found == nullptr) return MK_E_UNAVAILABLE;
    // Taken under the lock, so a concurrent Revoke cannot drop the last kept reference in between.
    found->object->AddRef();
    *ppunkObject = found->object;
    return S_OK;
  }

  HRESULT NoteChangeTime(DWORD, FILETIME*) override { return E_NOTIMPL; }
  HRESULT GetTimeOfLastChange(IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  HRESULT EnumRunning(IEnumMoniker** ppenumMoniker) override {
    if (ppenumMoniker != nullptr) *ppenumMoniker = nullptr;
    return E_NOTIMPL;
  }

 private:
  // Monikers compare through IsEqual; the item monikers the system registers answer it without calling
  // back into the table, so holding the lock here is safe.
  const Registration* FindLocked(IMoniker* moniker) const {
    for (const Registration& r : m_registrations) {
      if (r.moniker->IsEqual(moniker) == S_OK) return &r;
    }
    return nullptr;
  }

  std::mutex m_lock;
  std::vector<Registration> m_registrations;
  DWORD m_lastCookie = 0;
};

// One table for the process; its creation reference is never dropped, so it outlives every caller.
CRunningObjectTable& Table() {
  static auto* table = new CRunningObjectTable();
  return *table;
}
}  // namespace

HRESULT GetRunningObjectTable(DWORD /*reserved*/, IRunningObjectTable** pprot) {
  if (pprot == nullptr) return E_INVALIDARG;
  *pprot = &Table();
  (*pprot)->AddRef();
  return S_OK;
}

#include "platform/com/CUnknown.h"

#include "platform/com/ModuleObjects.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {
struct LiveObjectTable {
  std::mutex lock;
  std::unordered_set<const CUnknown*> objects;
};

// Never destroyed: objects of other modules may leave it from their static destructors at exit.
LiveObjectTable& LiveObjects() {
  static auto* table = new LiveObjectTable();
  return *table;
}

const void* ModuleBaseOf(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}
}  // namespace

void EnterLiveObject(const CUnknown* object) {
  LiveObjectTable& table = LiveObjects();
  std::lock_guard guard(table.lock);
  table.objects.insert(object);
}

void LeaveLiveObject(const CUnknown* object) {
  LiveObjectTable& table = LiveObjects();
  std::lock_guard guard(table.lock);
  table.objects.erase(object);
}

LONG ModuleObjectCount() {
  LiveObjectTable& table = LiveObjects();
  std::lock_guard guard(table.lock);
  return static_cast<LONG>(table.objects.size());
}

LONG CountLiveObjectsInModule(const void* addressInModule) {
  const void* module = ModuleBaseOf(addressInModule);
  if (module == nullptr) return 0;
  LiveObjectTable& table = LiveObjects();
  std::lock_guard guard(table.lock);
  LONG count = 0;
  for (const CUnknown* object : table.objects) {
    // The first word of a polymorphic object is its virtual table pointer; the table lies in the image of
    // the module that defines the object's most-derived class.
    const void* vtable = nullptr;
    std::memcpy(&vtable, static_cast<const void*>(object), sizeof vtable);
    if (ModuleBaseOf(vtable) == module) ++count;
  }
  return count;
}

CUnknown::CUnknown(const char* pName, LPUNKNOWN pUnk)
    : m_pName(pName), m_pUnknown(pUnk != nullptr ? pUnk : &m_nonDelegating) {
  EnterLiveObject(this);
}

CUnknown::CUnknown(const char* pName, LPUNKNOWN pUnk, HRESULT* /*phr*/) : CUnknown(pName, pUnk) {}

CUnknown::~CUnknown() { LeaveLiveObject(this); }

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown) return GetInterface(&m_nonDelegating, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() {
  return static_cast<ULONG>(m_cRef.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG CUnknown::NonDelegatingRelease() {
  // acq_rel: everything other threads did to the object happens before its destruction.
  const LONG left = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    // A destructor that hands out and drops a reference to itself must not delete the object twice.
    m_cRef.store(1, std::memory_order_relaxed);
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = pUnk;
  pUnk->AddRef();
  return S_OK;
}

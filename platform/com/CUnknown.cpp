#include "platform/com/CUnknown.h"

#include "platform/com/ModuleObjects.h"

namespace {
std::atomic<LONG> g_processObjects{0};
}  // namespace

// Process-wide defaults; a module frame that counts its own objects defines these itself.
__attribute__((weak)) void ModuleObjectCreated() { g_processObjects.fetch_add(1, std::memory_order_relaxed); }
__attribute__((weak)) void ModuleObjectDestroyed() { g_processObjects.fetch_sub(1, std::memory_order_acq_rel); }
__attribute__((weak)) LONG ModuleObjectCount() { return g_processObjects.load(std::memory_order_acquire); }

CUnknown::CUnknown(const char* pName, LPUNKNOWN pUnk)
    : m_pName(pName), m_pUnknown(pUnk != nullptr ? pUnk : &m_nonDelegating) {
  ModuleObjectCreated();
}

CUnknown::CUnknown(const char* pName, LPUNKNOWN pUnk, HRESULT* /*phr*/) : CUnknown(pName, pUnk) {}

CUnknown::~CUnknown() { ModuleObjectDestroyed(); }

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

#include "platform/moduleframe/ClassFactory.h"

#include "platform/moduleframe/ModuleState.h"

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate) : m_pTemplate(pTemplate) { ModuleFactoryCreated(); }

CClassFactory::~CClassFactory() { ModuleFactoryDestroyed(); }

HRESULT CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;

  HRESULT hr = S_OK;
  CUnknown* object = m_pTemplate->CreateInstance(pUnkOuter, &hr);
  if (object == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  // The object is born with no reference: hold one across the query, so a failed query deletes it and a
  // successful one leaves exactly the caller's reference.
  object->NonDelegatingAddRef();
  hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CClassFactory::LockServer(BOOL fLock) {
  ModuleLockServer(fLock);
  return S_OK;
}

#pragma once
// CClassFactory: the class factory DllGetClassObject hands out for one entry of the factory-template table.
// It counts as one of the module's live objects while it exists, and LockServer holds the module loaded.
#include "platform/com/ClassFactory.h"
#include "platform/com/UnknownImpl.h"
#include "platform/moduleframe/FactoryTemplate.h"

class CClassFactory : public CUnknownImpl<ComInterface<IClassFactory, IID_IClassFactory>> {
 public:
  explicit CClassFactory(const CFactoryTemplate* pTemplate);
  ~CClassFactory() override;

  // An outer object may only ask for IUnknown (CLASS_E_NOAGGREGATION otherwise), as aggregation requires:
  // the outer must hold the inner object's own non-delegating unknown.
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL fLock) override;

 private:
  const CFactoryTemplate* m_pTemplate;
};

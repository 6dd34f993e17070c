#pragma once
// The moniker of one device in a category listing: binds to the device's object and to its property bag.
#include <memory>

#include "platform/com/Moniker.h"
#include "platform/com/UnknownImpl.h"
#include "platform/dshow/graph/DeviceCategory.h"

class CDeviceMoniker
    : public CUnknownImpl<ComInterface<IMoniker, IID_IMoniker, IID_IPersistStream, IID_IPersist>> {
 public:
  explicit CDeviceMoniker(std::shared_ptr<const DeviceEntry> device);

  HRESULT GetClassID(CLSID* pClassID) override;
  HRESULT IsDirty() override;
  HRESULT Load(IStream* pStm) override;
  HRESULT Save(IStream* pStm, BOOL fClearDirty) override;
  HRESULT GetSizeMax(ULONGLONG* pcbSize) override;

  // Creates the device's object through its provider; the bind context and left moniker are not needed.
  HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override;
  // Only IID_IPropertyBag is offered.
  HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) override;
  HRESULT Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) override;
  HRESULT ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) override;
  HRESULT Enum(BOOL fForward, IEnumMoniker** ppenumMoniker) override;
  HRESULT IsEqual(IMoniker* pmkOtherMoniker) override;
  HRESULT Hash(DWORD* pdwHash) override;
  HRESULT IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) override;
  HRESULT GetTimeOfLastChange(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) override;
  HRESULT Inverse(IMoniker** ppmk) override;
  HRESULT CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) override;
  HRESULT RelativePathTo(IMoniker* pmkOther, IMoniker** ppmkRelPath) override;
  HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) override;
  HRESULT ParseDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName, ULONG* pchEaten,
                           IMoniker** ppmkOut) override;
  HRESULT IsSystemMoniker(DWORD* pdwMksys) override;

 private:
  std::shared_ptr<const DeviceEntry> m_device;
};

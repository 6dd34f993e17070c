#pragma once
// CUnknown: reference counting and interface lookup for COM objects that may be aggregated, the base of the
// filters, pins, allocators and enumerators.
//
// The object's own IUnknown is the non-delegating one (NonDelegatingQueryInterface/AddRef/Release). The
// interfaces the object exposes forward their IUnknown methods to GetOwner(): the outer object when the
// object is aggregated, else the object's own non-delegating unknown. A class puts DECLARE_IUNKNOWN in its
// body for that, and answers its interfaces by overriding NonDelegatingQueryInterface:
//
//   HRESULT CFoo::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
//     if (riid == IID_IFoo) return GetInterface(static_cast<IFoo*>(this), ppv);
//     return CUnknown::NonDelegatingQueryInterface(riid, ppv);
//   }
//
// The count starts at 0: the creator takes the first reference by querying an interface. The count is
// atomic, so references may be taken and dropped on any thread; the last NonDelegatingRelease deletes.
#include <atomic>

#include "platform/com/Unknown.h"

using LPUNKNOWN = IUnknown*;

struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  // pName names the object for diagnostics only; pUnk is the outer object, or NULL.
  CUnknown(const char* pName, LPUNKNOWN pUnk);
  CUnknown(const char* pName, LPUNKNOWN pUnk, HRESULT* phr);
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;
  virtual ~CUnknown();

  // Answers IID_IUnknown with the non-delegating unknown; E_NOINTERFACE for anything else.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // Where the exposed interfaces send their IUnknown calls.
  LPUNKNOWN GetOwner() const { return m_pUnknown; }
  // This object's own IUnknown, whose methods are the non-delegating ones (what an aggregating outer holds).
  LPUNKNOWN GetNonDelegatingUnknown() { return &m_nonDelegating; }
  const char* Name() const { return m_pName; }

 protected:
  std::atomic<LONG> m_cRef{0};

 private:
  // A real IUnknown whose methods are the object's non-delegating ones.
  class CNonDelegatingUnknown final : public IUnknown {
   public:
    explicit CNonDelegatingUnknown(CUnknown* pObject) : m_pObject(pObject) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      return m_pObject->NonDelegatingQueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return m_pObject->NonDelegatingAddRef(); }
    ULONG Release() override { return m_pObject->NonDelegatingRelease(); }

   private:
    CUnknown* m_pObject;
  };

  const char* m_pName;
  CNonDelegatingUnknown m_nonDelegating{this};
  LPUNKNOWN m_pUnknown;
};

// Hands out pUnk through ppv with a reference added: the usual answer of NonDelegatingQueryInterface.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The IUnknown methods of every interface a CUnknown-derived class exposes: they go to the owner.
#define DECLARE_IUNKNOWN                                                                                  \
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                                               \
  ULONG Release() override { return GetOwner()->Release(); }

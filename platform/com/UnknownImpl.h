#pragma once
// CUnknownImpl: IUnknown for simple COM objects, so an implementation writes only its interface methods.
//
//   class CDeviceMoniker : public CUnknownImpl<ComInterface<IMoniker, IID_IMoniker, IID_IPersistStream,
//                                                           IID_IPersist>> { ... };
//
// Each ComInterface names an interface the object derives from, its IID, and the IIDs of the interfaces
// it inherits from, which QueryInterface answers with the same pointer. IID_IUnknown is answered with the
// first interface. The reference count is atomic: references may be taken and dropped on any thread.
// An object is born with one reference, which belongs to whoever created it; the last Release deletes it.
// Objects that live inside another one (aggregation, pins that count on their filter) need more than this.
#include <atomic>
#include <new>
#include <tuple>
#include <utility>

#include "platform/com/Unknown.h"

template <class Itf, const IID& Iid, const IID&... InheritedIids>
struct ComInterface {
  using Interface = Itf;
  static bool Answers(REFIID riid) { return riid == Iid || ((riid == InheritedIids) || ...); }
};

template <class... Entries>
class CUnknownImpl : public Entries::Interface... {
  using First = std::tuple_element_t<0, std::tuple<typename Entries::Interface...>>;

 public:
  CUnknownImpl(const CUnknownImpl&) = delete;
  CUnknownImpl& operator=(const CUnknownImpl&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = FindInterface(riid);
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  ULONG AddRef() override { return m_cRef.fetch_add(1, std::memory_order_relaxed) + 1; }

  ULONG Release() override {
    // acq_rel: everything other threads did to the object happens before its destruction.
    const ULONG left = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  CUnknownImpl() = default;
  virtual ~CUnknownImpl() = default;

  IUnknown* PrimaryUnknown() { return static_cast<First*>(this); }

  // Objects that answer further interfaces override this and fall back to it. An interface may declare a
  // FindInterface of its own with other parameters (the capture graph builder's): this one hides it only
  // inside the class, callers through the interface still reach it, so clang's warning is beside the point.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
  virtual void* FindInterface(REFIID riid) {
    if (riid == IID_IUnknown) return PrimaryUnknown();
    void* found = nullptr;
    (TryEntry<Entries>(riid, &found) || ...);
    return found;
  }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

 private:
  template <class Entry>
  bool TryEntry(REFIID riid, void** found) {
    if (!Entry::Answers(riid)) return false;
    *found = static_cast<typename Entry::Interface*>(this);
    return true;
  }

  std::atomic<ULONG> m_cRef{1};
};

// Creates a T, queries it for riid into *ppv and drops the creation reference: the usual body of a class
// creator. *ppv is NULL on failure.
template <class T, class... Args>
HRESULT CreateComObject(REFIID riid, void** ppv, Args&&... args) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  T* object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (object == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

#pragma once
// CGraphRef<T>: one counted reference to a COM interface, released when the holder goes away. The graph
// code walks pins and filters through many early returns; this keeps every path balanced.
#include <utility>

#include "platform/com/Unknown.h"

template <class T>
class CGraphRef {
 public:
  CGraphRef() = default;
  // Takes over a reference the caller already owns (what Next, QueryInterface and friends hand out).
  static CGraphRef Adopt(T* p) {
    CGraphRef ref;
    ref.m_p = p;
    return ref;
  }
  // Takes a reference of its own.
  static CGraphRef Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  CGraphRef(const CGraphRef& other) : m_p(other.m_p) {
    if (m_p) m_p->AddRef();
  }
  CGraphRef(CGraphRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  CGraphRef& operator=(CGraphRef other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~CGraphRef() { SafeRelease(m_p); }

  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // For out parameters: releases what is held and gives the slot to fill.
  T** put() {
    SafeRelease(m_p);
    return &m_p;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  // Hands the reference to the caller.
  T* detach() { return std::exchange(m_p, nullptr); }

  // QueryInterface into a new holder (empty when the object does not answer iid).
  template <class U>
  CGraphRef<U> As(REFIID iid) const {
    CGraphRef<U> result;
    if (m_p) m_p->QueryInterface(iid, result.put_void());
    return result;
  }

 private:
  T* m_p = nullptr;
};

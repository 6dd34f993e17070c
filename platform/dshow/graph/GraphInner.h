#pragma once
// CGraphInner: the base of the graph's parts (control, events, seeking). Each part implements some of the
// graph's interfaces, but the graph is one COM object: every IUnknown call of a part goes to the graph, so
// a client can QueryInterface from any of its interfaces to any other and the counts are the graph's.
#include "platform/com/Unknown.h"

template <class... Interfaces>
class CGraphInner : public Interfaces... {
 public:
  explicit CGraphInner(IUnknown* pOuter) : m_pOuter(pOuter) {}
  CGraphInner(const CGraphInner&) = delete;
  CGraphInner& operator=(const CGraphInner&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_pOuter->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return m_pOuter->AddRef(); }
  ULONG Release() override { return m_pOuter->Release(); }

 protected:
  ~CGraphInner() = default;

 private:
  IUnknown* m_pOuter;
};

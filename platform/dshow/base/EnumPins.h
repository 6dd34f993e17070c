#pragma once
// CEnumPins: a filter's pins one by one. It keeps only a position and asks the filter's GetPinCount/GetPin
// at every step, because a filter's pins change (a source makes new ones on every Load): a pin added after
// the enumerator was made is seen, one dropped is not. Holds a reference on the filter.
#include "platform/com/CUnknown.h"
#include "platform/dshow/core/FilterInterfaces.h"

class CBaseFilter;

class CEnumPins : public CUnknown, public IEnumPins {
 public:
  // A new enumerator at position, handed out with one reference.
  static HRESULT Create(CBaseFilter* pFilter, int position, IEnumPins** ppEnum);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // S_OK when cPins were fetched, S_FALSE when fewer were left. pcFetched may be NULL for one pin only.
  HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  // S_FALSE, position unchanged, when fewer than cPins are left.
  HRESULT Skip(ULONG cPins) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** ppEnum) override;

 private:
  CEnumPins(CBaseFilter* pFilter, int position);
  ~CEnumPins() override;

  CBaseFilter* m_pFilter;
  int m_Position;
};

#pragma once
// CEnumMediaTypes: the types a pin offers, from its GetMediaType(0, 1, ...) asked at every step (the types a
// pin offers change with its connections and with the stream it carries). Each type handed out is a record
// of its own in task memory, freed by the receiver with DeleteMediaType. Holds a reference on the pin (that
// is, on its filter).
#include "platform/com/CUnknown.h"
#include "platform/dshow/core/FilterInterfaces.h"

class CBasePin;

class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
 public:
  // A new enumerator at position, handed out with one reference.
  static HRESULT Create(CBasePin* pPin, int position, IEnumMediaTypes** ppEnum);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // S_OK when cMediaTypes were fetched, S_FALSE when the pin had fewer left. pcFetched may be NULL for
  // one type only.
  HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  // S_FALSE when the pin has no type at the new position.
  HRESULT Skip(ULONG cMediaTypes) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** ppEnum) override;

 private:
  CEnumMediaTypes(CBasePin* pPin, int position);
  ~CEnumMediaTypes() override;

  CBasePin* m_pPin;
  int m_Position;
};

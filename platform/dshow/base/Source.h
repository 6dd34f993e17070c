#pragma once
// CSource: a filter whose output pins each push samples from a thread of their own (CSourceStream). The
// pins add themselves to the filter when they are made and take themselves out when they are deleted;
// the filter deletes the pins still listed in its destructor. Its lock (pStateLock) guards the state and
// the pin list.
#include <vector>

#include "platform/dshow/base/BaseFilter.h"

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(const char* pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
  CSource(const char* pName, LPUNKNOWN lpunk, CLSID clsid);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  // By the pin's id (its number from 1, as QueryId gives it), else by pin name.
  HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;

  // Called by the pins themselves.
  HRESULT AddPin(CSourceStream* pStream);
  HRESULT RemovePin(CSourceStream* pStream);

  // The index of a pin, or -1.
  int FindPinNumber(IPin* iPin);

 protected:
  CCritSec m_cStateLock;
  std::vector<CSourceStream*> m_paStreams;
};

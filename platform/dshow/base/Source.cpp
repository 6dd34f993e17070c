/*
 * Keeps the list of a filter's stream pins and finds pins by index, by id or by address.
 * CSourceStream calls AddPin and RemovePin from its constructor and destructor, so the list
 * follows the pins' lifetimes. Indexes count from 0 and ids from 1, and removing a pin shifts
 * those behind it.
 */
#include "platform/dshow/base/Source.h"

#include <algorithm>

#include "platform/dshow/base/SourceStream.h"

CSource::CSource(const char* pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* /*phr*/)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

CSource::CSource(const char* pName, LPUNKNOWN lpunk, CLSID clsid) : CSource(pName, lpunk, clsid, nullptr) {}

CSource::~CSource() {
  // Each pin's destructor takes it out of the list.
  while (!m_paStreams.empty()) delete m_paStreams.back();
}

int CSource::GetPinCount() {
  CAutoLock lock(&m_cStateLock);
  return static_cast<int>(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n) {
  CAutoLock lock(&m_cStateLock);
  if (n < 0 || n >= static_cast<int>(m_paStreams.size())) return nullptr;
  return m_paStreams[static_cast<std::size_t>(n)];
}

HRESULT CSource::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (Id == nullptr || ppPin == nullptr) return E_POINTER;
  int number = 0;
  const WCHAR* p = Id;
  // Reads the decimal id: "3" gives 3 and so GetPin(2), while "0" gives GetPin(-1) and is not
  // found. The bound keeps number from overflowing: "1234567" stops at 123456 with a digit left
  // and is looked up as a name.
  for (; *p >= u'0' && *p <= u'9' && number < 100000; ++p) number = number * 10 + (*p - u'0');
  if (p != Id && *p == 0) {
    // Held until AddRef is done, so the pin cannot leave the list in between. GetPin takes the
    // same lock again, which needs a recursive lock.
    CAutoLock lock(&m_cStateLock);
    CBasePin* pPin = GetPin(number - 1);
    if (pPin == nullptr) {
      *ppPin = nullptr;
      return VFW_E_NOT_FOUND;
    }
    *ppPin = static_cast<IPin*>(pPin);
    pPin->AddRef();
    return S_OK;
  }
  return CBaseFilter::FindPin(Id, ppPin);
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  m_paStreams.push_back(pStream);
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  const auto it = std::find(m_paStreams.begin(), m_paStreams.end(), pStream);
  if (it == m_paStreams.end()) return S_FALSE;
  m_paStreams.erase(it);
  return S_OK;
}

int CSource::FindPinNumber(IPin* iPin) {
  CAutoLock lock(&m_cStateLock);
  for (std::size_t i = 0; i < m_paStreams.size(); ++i)
    if (static_cast<IPin*>(m_paStreams[i]) == iPin) return static_cast<int>(i);
  return -1;
}

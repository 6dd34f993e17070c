/*
 * Walks a fixed device listing, making a new moniker for each entry as it is asked for; clones
 * share the listing but keep their own position, starting at the current one.
 */
#include "platform/dshow/graph/DeviceEnumMoniker.h"

#include "platform/dshow/graph/DeviceMoniker.h"

CDeviceEnumMoniker::CDeviceEnumMoniker(std::shared_ptr<const DeviceListing> devices, std::size_t position)
    : m_devices(std::move(devices)), m_position(position) {}

HRESULT CDeviceEnumMoniker::Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) {
  if (rgelt == nullptr || (celt > 1 && pceltFetched == nullptr)) return E_POINTER;
  ULONG fetched = 0;
  HRESULT hr = S_OK;
  // With three devices, position 2 and celt 2, one moniker is made and the result is S_FALSE. A
  // failed creation leaves m_position on that device, so the next call tries it again.
  while (fetched < celt && m_position < m_devices->size()) {
    hr = CreateComObject<CDeviceMoniker>(IID_IMoniker, reinterpret_cast<void**>(&rgelt[fetched]),
                                         (*m_devices)[m_position]);
    if (FAILED(hr)) break;
    ++fetched;
    ++m_position;
  }
  if (pceltFetched != nullptr) *pceltFetched = fetched;
  if (FAILED(hr)) return hr;
  return fetched == celt ? S_OK : S_FALSE;
}

HRESULT CDeviceEnumMoniker::Skip(ULONG celt) {
  const std::size_t left = m_devices->size() - m_position;
  // Comparing with what is left keeps m_position from passing the end, which the subtraction above
  // relies on.
  if (celt > left) {
    m_position = m_devices->size();
    return S_FALSE;
  }
  m_position += celt;
  return S_OK;
}

HRESULT CDeviceEnumMoniker::Reset() {
  m_position = 0;
  return S_OK;
}

HRESULT CDeviceEnumMoniker::Clone(IEnumMoniker** ppenum) {
  if (ppenum == nullptr) return E_POINTER;
  return CreateComObject<CDeviceEnumMoniker>(IID_IEnumMoniker, reinterpret_cast<void**>(ppenum), m_devices,
                                             m_position);
}

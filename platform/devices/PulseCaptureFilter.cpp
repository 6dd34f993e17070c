/*
 * Ties the filter's state changes to its single pin: the base class changes state first, and only
 * a successful change into or out of running is passed on, all under the state lock.
 */
#include "platform/devices/PulseCaptureFilter.h"

#include "platform/devices/PulseCapturePin.h"

CPulseCaptureFilter::CPulseCaptureFilter(const std::string& sourceName, HRESULT* phr)
    : CSource("PulseAudio capture", nullptr, CLSID_AudioRecord, phr),
      m_pPin(new CPulseCapturePin(phr, this, sourceName)) {}

HRESULT CPulseCaptureFilter::Create(const std::string& sourceName, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = S_OK;
  auto* filter = new CPulseCaptureFilter(sourceName, &hr);
  // The query takes the first reference, so a filter that fails here has no owner and is deleted
  // directly.
  if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
  if (FAILED(hr)) delete filter;  // never referenced
  return hr;
}

HRESULT CPulseCaptureFilter::Pause() {
  CAutoLock lock(&m_cStateLock);
  const bool wasRunning = m_State == State_Running;
  const HRESULT hr = CSource::Pause();
  if (SUCCEEDED(hr) && wasRunning) m_pPin->OnFilterPause();
  return hr;
}

HRESULT CPulseCaptureFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_cStateLock);
  // Read before the base class changes the state; a repeated Run then does not make the pin start
  // its sample times afresh.
  const bool wasRunning = m_State == State_Running;
  const HRESULT hr = CSource::Run(tStart);
  if (SUCCEEDED(hr) && !wasRunning) m_pPin->OnFilterRun(tStart, m_pClock);
  return hr;
}

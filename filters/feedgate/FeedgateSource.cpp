/*
 * Creates the camera filter together with its single output pin and remembers the most recently
 * created filter in g_pLiveFeedgate. The filter owns the pin and passes requests for the pin's
 * interfaces on to it. The remembered pointer lets the library's unload hook destroy a filter that
 * is still alive.
 */
#include "filters/feedgate/FeedgateSource.h"

#include <atomic>
#include <new>

#include "platform/base/ProcessExit.h"

namespace {
// Per library, like the pacing tick: the archive is linked into the camera source library only.
std::atomic<CFeedgateSource*> g_pLiveFeedgate{nullptr};
}  // namespace

CUnknown* CFeedgateSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CFeedgateSource(pUnk, phr);
  if (filter == nullptr) {
    *phr = E_OUTOFMEMORY;
  } else if (filter->m_pPin == nullptr && SUCCEEDED(*phr)) {
    *phr = E_OUTOFMEMORY;
  }
  return filter;
}

CFeedgateSource::CFeedgateSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CSource("Ornvis", pUnk, CLSID_OrnFeedgateSource) {
  m_pPin = new (std::nothrow) CFeedgateSourceOutPin(phr, this);
  g_pLiveFeedgate = this;
}

CFeedgateSource::~CFeedgateSource() {
  delete m_pPin;
  m_pPin = nullptr;
  CFeedgateSource* self = this;
  // Clears the slot only if it still names this object: when filter A is destroyed after B was
  // created, B stays remembered.
  g_pLiveFeedgate.compare_exchange_strong(self, nullptr);
}

HRESULT CFeedgateSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (m_pPin != nullptr && (riid == IID_IAMStreamConfig || riid == IID_IKsPropertySet ||
                            riid == IID_IQualityControl || riid == IID_IFeedgate)) {
    return m_pPin->QueryInterface(riid, ppv);
  }
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

CFeedgateSource* LiveFeedgateSource() { return g_pLiveFeedgate; }

void DestroyLiveFeedgateSource() {
  if (ProcessIsExiting()) return;
  // The slot is emptied before the delete, so the destructor's own compare finds null and changes
  // nothing. With no live filter this deletes null, which does nothing.
  delete g_pLiveFeedgate.exchange(nullptr);
}

/*
 * Forwards grabbed buffers to a stored function pointer: both BufferCB versions go through
 * Deliver, which filters out empty ones.
 */
#include "ornvis/engine/GrabberCallbacks.h"

HRESULT CGrabberCallback::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
    *ppv = static_cast<ISampleGrabberCB*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

void CGrabberCallback::Deliver(double sampleTime, BYTE* buffer, LONG length) const {
  // A negative length is as empty as 0: the owner would read it as a huge size.
  if (m_callback != nullptr && buffer != nullptr && length > 0) m_callback(m_context, sampleTime, buffer, length);
}

HRESULT CFramecatchCB::BufferCB(double sampleTime, BYTE* buffer, LONG length) {
  // Held until the owner's callback returns, so a slow callback makes the next buffer wait.
  CSingleLock lock(m_lock);
  Deliver(sampleTime, buffer, length);
  return S_OK;
}

HRESULT CAudioGrabberCB::BufferCB(double sampleTime, BYTE* buffer, LONG length) {
  Deliver(sampleTime, buffer, length);
  // Success is reported even when Deliver skipped the buffer.
  return S_OK;
}

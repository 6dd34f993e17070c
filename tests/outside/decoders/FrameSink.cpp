/*
 * The pin asks the filter whether a type fits and hands it each sample and end of stream; the
 * filter stores them under m_mutex, which the reading methods also take, so a test thread can read
 * while samples still arrive.
 */
#include "tests/outside/decoders/FrameSink.h"

#include "platform/dshow/core/DShowErrors.h"

CFrameSinkPin::CFrameSinkPin(CFrameSink* pSink, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin("Frame sink input", pSink, pLock, phr, u"In"), m_pSink(pSink) {}

HRESULT CFrameSinkPin::CheckMediaType(const CMediaType* pmt) {
  return m_pSink->Accepts(*pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFrameSinkPin::Receive(IMediaSample* pSample) {
  const HRESULT hr = CBaseInputPin::Receive(pSample);
  // Success codes other than S_OK, such as S_FALSE, also go back to the caller with nothing
  // recorded.
  if (hr != S_OK) return hr;
  m_pSink->Record(pSample);
  return S_OK;
}

HRESULT CFrameSinkPin::EndOfStream() {
  m_pSink->OnEndOfStream();
  return S_OK;
}

CFrameSink::CFrameSink(AcceptType accept)
    : CBaseFilter("Frame sink", nullptr, &m_csFilter, CLSID_TestFrameSink),
      m_pin(this, &m_csFilter, nullptr),
      m_accept(std::move(accept)) {}

CGraphRef<CFrameSink> CFrameSink::Create(AcceptType accept) {
  return CGraphRef<CFrameSink>::Share(new CFrameSink(std::move(accept)));
}

void CFrameSink::Record(IMediaSample* pSample) {
  SinkSample s;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  s.bytes.assign(data, data + pSample->GetActualDataLength());
  s.hasTime = SUCCEEDED(pSample->GetTime(&s.start, &s.stop));
  // S_FALSE means no discontinuity yet counts as success, so SUCCEEDED would not do here.
  s.discontinuity = pSample->IsDiscontinuity() == S_OK;
  // The bytes are already copied, so the lock covers only the append.
  std::lock_guard guard(m_mutex);
  m_samples.push_back(std::move(s));
}

void CFrameSink::OnEndOfStream() {
  std::lock_guard guard(m_mutex);
  ++m_endOfStreams;
}

std::vector<SinkSample> CFrameSink::Samples() {
  std::lock_guard guard(m_mutex);
  return m_samples;
}

int CFrameSink::EndOfStreams() {
  std::lock_guard guard(m_mutex);
  return m_endOfStreams;
}

std::vector<BYTE> CFrameSink::Joined() {
  std::lock_guard guard(m_mutex);
  std::vector<BYTE> all;
  // Arrival order decides; times and gaps leave no trace.
  for (const SinkSample& s : m_samples) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
  return all;
}

/*
 * Takes samples and stream events from the pin, stores them under m_mutex, and lets test threads
 * read copies or wait on m_cv. The filter keeps its own run state beside the hold, flush and
 * end-of-stream flags, so that a single wait condition can look at them together. EC_COMPLETE is
 * sent by whichever comes second, Run or the end of stream, and m_bCompleteSent stops a repeat
 * until a stop or flush clears it. Base class calls and notifications are made with m_mutex
 * released.
 */
#include "tests/platform/dshow/kit/RecordingSink.h"

#include <chrono>
#include <cstdint>

#include "tests/platform/dshow/kit/TestMediaTypes.h"

CRecordingSinkPin::CRecordingSinkPin(CRecordingSink* pSink, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin("Recording sink input", pSink, pLock, phr, u"In"), m_pSink(pSink) {}

HRESULT CRecordingSinkPin::CheckMediaType(const CMediaType* pmt) {
  return m_pSink->Accepts(*pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRecordingSinkPin::Receive(IMediaSample* pSample) {
  const HRESULT hr = CBaseInputPin::Receive(pSample);
  // Anything but S_OK, such as S_FALSE during a flush, means the base refused the sample, so it
  // goes back unrecorded.
  if (hr != S_OK) return hr;
  return m_pSink->Record(pSample, *SampleProps());
}

HRESULT CRecordingSinkPin::EndOfStream() {
  m_pSink->OnEndOfStream();
  return S_OK;
}

HRESULT CRecordingSinkPin::BeginFlush() {
  // The base goes first so that new samples are already refused when OnFlush releases a held one.
  const HRESULT hr = CBaseInputPin::BeginFlush();
  m_pSink->OnFlush(true);
  return hr;
}

HRESULT CRecordingSinkPin::EndFlush() {
  // Reverse order of BeginFlush: the sink leaves its flushing state before the base admits samples
  // again, so a hold applies from the first new one.
  m_pSink->OnFlush(false);
  return CBaseInputPin::EndFlush();
}

HRESULT CRecordingSinkPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_pSink->OnNewSegment(tStart);
  return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

CRecordingSink::CRecordingSink(AcceptType accept)
    : CBaseFilter("Recording sink", nullptr, &m_csFilter, CLSID_TestRecordingSink),
      m_pin(this, &m_csFilter, nullptr),
      m_accept(std::move(accept)) {}

CGraphRef<CRecordingSink> CRecordingSink::Create(AcceptType accept) {
  return CGraphRef<CRecordingSink>::Share(new CRecordingSink(std::move(accept)));
}

HRESULT CRecordingSink::Stop() {
  {
    std::lock_guard guard(m_mutex);
    // Set before the base class stops, so a streaming thread held in Record is let go first.
    m_sinkState = State_Stopped;
    m_bEndOfStream = m_bCompleteSent = false;
    m_cv.notify_all();
  }
  return CBaseFilter::Stop();
}

HRESULT CRecordingSink::Pause() {
  {
    std::lock_guard guard(m_mutex);
    // Pausing from running keeps both flags, so the next Run does not report the same end of
    // stream twice.
    if (m_sinkState == State_Stopped) m_bEndOfStream = m_bCompleteSent = false;
    m_sinkState = State_Paused;
    m_cv.notify_all();
  }
  return CBaseFilter::Pause();
}

HRESULT CRecordingSink::Run(REFERENCE_TIME tStart) {
  const HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  bool ended = false;
  {
    std::lock_guard guard(m_mutex);
    m_sinkState = State_Running;
    // The stream may have ended while paused, when OnEndOfStream could not report it. The report
    // is claimed under the lock and sent after it.
    ended = m_bEndOfStream && !m_bCompleteSent;
    m_bCompleteSent = m_bCompleteSent || ended;
  }
  if (ended) NotifyEvent(EC_COMPLETE, S_OK, 0);
  return S_OK;
}

HRESULT CRecordingSink::Record(IMediaSample*, const AM_SAMPLE2_PROPERTIES& props) {
  RecordedSample sample;
  sample.stamp = (props.pbBuffer != nullptr && props.lActual >= 8) ? ReadFrameStamp(props.pbBuffer) : UINT64_MAX;
  sample.hasTime = (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  sample.start = props.tStart;
  sample.stop = props.tStop;
  sample.length = props.lActual;
  sample.discontinuity = (props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0;
  std::unique_lock lock(m_mutex);
  m_samples.push_back(sample);
  m_bBlocked = m_bHold;
  // A thread waiting for many samples is woken once, when the last of them comes, not at every one: a
  // benchmark that waits for a batch would otherwise pay a thread wake-up per frame that the graph never asked for.
  const bool awaitedCountReached = !m_awaitedCounts.empty() && m_samples.size() >= *m_awaitedCounts.begin();
  // The set's first entry is the smallest count: with threads waiting for 5 and 20, sample 5
  // notifies, and once that thread has removed its entry, sample 20 is next.
  if (m_bHold || awaitedCountReached) m_cv.notify_all();
  m_cv.wait(lock, [this] { return !m_bHold || m_bFlushing || m_sinkState == State_Stopped; });
  m_bBlocked = false;
  return S_OK;
}

void CRecordingSink::OnEndOfStream() {
  bool ended = false;
  {
    std::lock_guard guard(m_mutex);
    if (m_sinkState == State_Stopped || m_bFlushing) return;
    ++m_endOfStreams;
    m_bEndOfStream = true;
    ended = m_sinkState == State_Running && !m_bCompleteSent;
    m_bCompleteSent = m_bCompleteSent || ended;
    m_cv.notify_all();
  }
  if (ended) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CRecordingSink::OnFlush(bool begin) {
  std::lock_guard guard(m_mutex);
  m_bFlushing = begin;
  if (begin) {
    ++m_flushes;
    // A flush cancels the end of stream, so data sent afterwards can end and complete again.
    m_bEndOfStream = m_bCompleteSent = false;
  }
  m_cv.notify_all();
}

void CRecordingSink::OnNewSegment(REFERENCE_TIME tStart) {
  std::lock_guard guard(m_mutex);
  m_segmentStarts.push_back(tStart);
}

std::vector<RecordedSample> CRecordingSink::Samples() {
  std::lock_guard guard(m_mutex);
  return m_samples;
}

int CRecordingSink::EndOfStreams() {
  std::lock_guard guard(m_mutex);
  return m_endOfStreams;
}

int CRecordingSink::Flushes() {
  std::lock_guard guard(m_mutex);
  return m_flushes;
}

std::vector<REFERENCE_TIME> CRecordingSink::SegmentStarts() {
  std::lock_guard guard(m_mutex);
  return m_segmentStarts;
}

void CRecordingSink::Clear() {
  std::lock_guard guard(m_mutex);
  // Only the records are emptied; run state, hold and end-of-stream flags stay as they are.
  m_samples.clear();
  m_endOfStreams = m_flushes = 0;
  m_segmentStarts.clear();
}

template <class Pred>
bool CRecordingSink::WaitFor(DWORD ms, Pred pred) {
  // The predicate runs with m_mutex held: it may read members directly, but must not call locking
  // methods such as Samples.
  std::unique_lock lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(ms), pred);
}

bool CRecordingSink::WaitForSamples(size_t count, DWORD ms) {
  std::unique_lock lock(m_mutex);
  // Registered under the lock that also covers the first check, so Record cannot slip a sample in
  // between. Erasing by iterator leaves another thread's equal count in place.
  const auto awaited = m_awaitedCounts.insert(count);
  const bool reached = m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_samples.size() >= count; });
  m_awaitedCounts.erase(awaited);
  return reached;
}

bool CRecordingSink::WaitForEndOfStreams(int count, DWORD ms) {
  return WaitFor(ms, [&] { return m_endOfStreams >= count; });
}

void CRecordingSink::HoldDelivery(bool hold) {
  std::lock_guard guard(m_mutex);
  m_bHold = hold;
  m_cv.notify_all();
}

bool CRecordingSink::WaitUntilBlocked(DWORD ms) {
  return WaitFor(ms, [&] { return m_bBlocked; });
}

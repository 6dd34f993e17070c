/*
 * Active starts a thread that runs StreamLoop: a new segment, then the frames through
 * DeliverFrame, then the end of stream. A seek on a running pin flushes, joins that thread, moves
 * the positions and starts a fresh one, while a seek on a stopped pin just stores them for the
 * next Active. m_mutex guards positions, rate and run flag, and is let go before delivering or
 * joining, because the streaming thread takes it too.
 */
#include "tests/platform/dshow/kit/TestSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/graph/GraphInterfaces.h"

namespace {
constexpr DWORD kSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                               AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
constexpr LONG kBuffers = 3;

// Resolves one bound of a seek. With current at 800000, an absolute 400000 gives 400000 and a
// relative 400000 gives 1200000. Without positioning bits the bound stays as it is and value is
// not read.
LONGLONG Position(DWORD flags, const LONGLONG* value, LONGLONG current) {
  switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_AbsolutePositioning:
      return *value;
    case AM_SEEKING_RelativePositioning:
    case AM_SEEKING_IncrementalPositioning:
      return current + *value;
    default:
      return current;
  }
}
}  // namespace

CTestSourcePin::CTestSourcePin(CTestSource* pSource, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin("Test source output", pSource, pLock, phr, u"Out"), m_pSource(pSource) {}

// Destroying a std::thread that is still joinable terminates the process, so the thread is joined
// first.
CTestSourcePin::~CTestSourcePin() { StopThread(); }

HRESULT CTestSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // The optional interfaces exist only when the configuration asks for them. Otherwise the query
  // falls through to the base class, so a test can build a source that cannot seek or has no pin
  // category.
  if (riid == IID_IMediaSeeking && m_pSource->Config().seekable)
    return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IKsPropertySet && m_pSource->Config().capturePin)
    return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTestSourcePin::CheckMediaType(const CMediaType* pmt) {
  const CMediaType mine = MakeVideoType(m_pSource->Config().format);
  // Compares the three GUIDs only. Frame size and bit count in the format block play no part.
  return (*pmt->Type() == *mine.Type() && *pmt->Subtype() == *mine.Subtype() &&
          *pmt->FormatType() == *mine.FormatType())
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = MakeVideoType(m_pSource->Config().format);
  return S_OK;
}

HRESULT CTestSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
  pProperties->cBuffers = std::max(pProperties->cBuffers, kBuffers);
  pProperties->cbBuffer = std::max(pProperties->cbBuffer, m_pSource->Config().format.FrameBytes());
  pProperties->cbAlign = std::max<LONG>(pProperties->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(pProperties, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than it was asked for. A buffer smaller than one frame is refused
  // here, because DeliverFrame writes without checking the size.
  return actual.cbBuffer < m_pSource->Config().format.FrameBytes() ? E_FAIL : S_OK;
}

HRESULT CTestSourcePin::Active() {
  // The base class goes first because the thread asks for delivery buffers as soon as it runs.
  const HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  StartThread();
  return S_OK;
}

HRESULT CTestSourcePin::Inactive() {
  {
    std::lock_guard guard(m_mutex);
    m_bStreaming = false;
  }
  // Decommitting wakes the thread if it waits for a buffer; then it can be joined.
  const HRESULT hr = CBaseOutputPin::Inactive();
  StopThread();
  return hr;
}

void CTestSourcePin::StartThread() {
  // A loop that ended by itself, for example after the end of stream, leaves m_thread joinable,
  // and assigning over a joinable std::thread terminates the process.
  StopThread();
  {
    std::lock_guard guard(m_mutex);
    m_bStreaming = true;
  }
  m_thread = std::thread([this] { StreamLoop(); });
}

void CTestSourcePin::StopThread() {
  {
    std::lock_guard guard(m_mutex);
    m_bStreaming = false;
  }
  // Joined outside the lock: StreamLoop takes m_mutex for each frame, so holding it here would
  // deadlock. For the same reason of waiting on itself, the streaming thread must not call this.
  if (m_thread.joinable()) m_thread.join();
}

REFERENCE_TIME CTestSourcePin::Duration() const {
  const TestSourceConfig& config = m_pSource->Config();
  // Ten frames of 400000 units last 4000000, or 0.4 seconds. An endless stream, with frameCount 0,
  // reports 0.
  return static_cast<REFERENCE_TIME>(config.frameCount) * config.format.frameDuration;
}

REFERENCE_TIME CTestSourcePin::SegmentStart() {
  std::lock_guard guard(m_mutex);
  return m_rtStart;
}

void CTestSourcePin::StreamLoop() {
  const TestSourceConfig& config = m_pSource->Config();
  const REFERENCE_TIME frameDuration = std::max<REFERENCE_TIME>(config.format.frameDuration, 1);
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  double rate = 1.0;
  {
    // The range and rate are read once per run. A seek on a running pin joins this thread before
    // changing the positions, so they cannot move under the loop.
    std::lock_guard guard(m_mutex);
    start = std::max<REFERENCE_TIME>(m_rtStart, 0);
    stop = m_rtStop;
    rate = m_dRate;
  }
  // The start rounds down and the stop rounds up, so partly covered frames are included. With
  // 400000 per frame, start 1000000 gives first = 2 and stop 1700000 gives end = 5, so frames 2, 3
  // and 4 are sent.
  const std::uint64_t first = static_cast<std::uint64_t>(start / frameDuration);
  std::uint64_t end = config.frameCount == 0 ? UINT64_MAX : static_cast<std::uint64_t>(config.frameCount);
  if (stop > 0) end = std::min(end, static_cast<std::uint64_t>((stop + frameDuration - 1) / frameDuration));
  DeliverNewSegment(start, stop > 0 ? stop : Duration(), rate);
  for (std::uint64_t frame = first; frame < end; ++frame) {
    {
      std::lock_guard guard(m_mutex);
      // A stop request leaves without an end of stream, which downstream would take for the real
      // end of the frames.
      if (!m_bStreaming) return;
    }
    // Passes the index within this run, not the frame number, so that sample times begin at 0
    // after each restart.
    if (!DeliverFrame(frame - first, frame == first)) return;
  }
  // Reached when the range is used up, and also at once when it is empty: a seek past the last
  // frame yields just a segment and the end of stream.
  DeliverEndOfStream();
}

bool CTestSourcePin::DeliverFrame(std::uint64_t index, bool first) {
  const TestSourceConfig& config = m_pSource->Config();
  IMediaSample* sample = nullptr;
  // Getting a buffer can block until downstream returns one. It fails once the allocator is
  // decommitted, which is how Inactive gets a waiting thread out.
  if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) return false;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // Turns the index back into the number within the whole stream. With a start of 1000000 and
  // 400000 per frame, index 1 is stamped 1 + 2 = 3, while its sample times run from 400000 to
  // 800000.
  const std::uint64_t frame = index + static_cast<std::uint64_t>(SegmentStart() / config.format.frameDuration);
  // The picture must be copied before the stamp is written, or it would overwrite the stamp. It is
  // exactly FrameBytes() long, which DecideBufferSize made sure fits.
  if (config.fillFrames) std::memcpy(data, m_pSource->Picture().data(), m_pSource->Picture().size());
  WriteFrameStamp(data, frame);
  sample->SetActualDataLength(config.format.FrameBytes());
  REFERENCE_TIME tStart = static_cast<REFERENCE_TIME>(index) * config.format.frameDuration;
  REFERENCE_TIME tStop = tStart + config.format.frameDuration;
  sample->SetTime(&tStart, &tStop);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(first ? TRUE : FALSE);
  const HRESULT hr = Deliver(sample);
  // Released whatever Deliver returned, since a reference kept here would hold the buffer back
  // from the allocator's small pool.
  sample->Release();
  // Compared with S_OK rather than tested with FAILED, because S_FALSE from downstream also means
  // that it wants no more samples. A refused frame is not counted.
  if (hr != S_OK) return false;
  ++m_delivered;
  return true;
}

HRESULT CTestSourcePin::GetCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  *pCapabilities = kSeekingCaps;
  return S_OK;
}

HRESULT CTestSourcePin::CheckCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  const DWORD wanted = *pCapabilities;
  *pCapabilities &= kSeekingCaps;
  // Asking for nothing succeeds. Otherwise the result is S_OK when all wanted bits are supported,
  // S_FALSE when some are and E_FAIL when none is, and the supported ones are left in
  // *pCapabilities.
  if (wanted != 0 && *pCapabilities == 0) return E_FAIL;
  return *pCapabilities == wanted ? S_OK : S_FALSE;
}

HRESULT CTestSourcePin::IsFormatSupported(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CTestSourcePin::QueryPreferredFormat(GUID* pFormat) { return GetTimeFormat(pFormat); }

HRESULT CTestSourcePin::GetTimeFormat(GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CTestSourcePin::IsUsingTimeFormat(const GUID* pFormat) { return IsFormatSupported(pFormat); }

HRESULT CTestSourcePin::SetTimeFormat(const GUID* pFormat) {
  return IsFormatSupported(pFormat) == S_OK ? S_OK : E_INVALIDARG;
}

HRESULT CTestSourcePin::GetDuration(LONGLONG* pDuration) {
  if (pDuration == nullptr) return E_POINTER;
  *pDuration = Duration();
  return S_OK;
}

HRESULT CTestSourcePin::GetStopPosition(LONGLONG* pStop) {
  if (pStop == nullptr) return E_POINTER;
  std::lock_guard guard(m_mutex);
  *pStop = m_rtStop > 0 ? m_rtStop : Duration();
  return S_OK;
}

HRESULT CTestSourcePin::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

HRESULT CTestSourcePin::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) { return E_NOTIMPL; }

HRESULT CTestSourcePin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  const bool moveStart = (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != 0 && pCurrent != nullptr;
  const bool moveStop = (dwStopFlags & AM_SEEKING_PositioningBitsMask) != 0 && pStop != nullptr;
  if (!moveStart && !moveStop) return S_OK;
  // Counts requests that move at least one bound, on a stopped pin too. Calls that change nothing
  // have already returned.
  ++m_seeks;
  CAutoLock lock(m_pLock);  // no state change while the stream restarts
  const bool active = !IsStopped() && IsConnected();
  if (active) {
    // The order matters. Beginning the flush frees a thread blocked downstream so that it can be
    // joined, and ending it only after the join keeps frames of the old position from arriving
    // behind the flush.
    DeliverBeginFlush();
    StopThread();
    DeliverEndFlush();
  }
  {
    std::lock_guard guard(m_mutex);
    if (moveStart) m_rtStart = Position(dwCurrentFlags, pCurrent, m_rtStart);
    if (moveStop) m_rtStop = Position(dwStopFlags, pStop, m_rtStop);
  }
  if (active) StartThread();
  return S_OK;
}

HRESULT CTestSourcePin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  std::lock_guard guard(m_mutex);
  // This is the position the stream last started from or will start from. It does not advance as
  // frames are delivered.
  if (pCurrent) *pCurrent = m_rtStart;
  if (pStop) *pStop = m_rtStop > 0 ? m_rtStop : Duration();
  return S_OK;
}

HRESULT CTestSourcePin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (pEarliest) *pEarliest = 0;
  if (pLatest) *pLatest = Duration();
  return S_OK;
}

HRESULT CTestSourcePin::SetRate(double dRate) {
  if (dRate <= 0) return E_INVALIDARG;
  std::lock_guard guard(m_mutex);
  // A running stream keeps its old rate, because StreamLoop reads it once and passes it on with
  // the segment. Frame times are not scaled by it.
  m_dRate = dRate;
  return S_OK;
}

HRESULT CTestSourcePin::GetRate(double* pdRate) {
  if (pdRate == nullptr) return E_POINTER;
  std::lock_guard guard(m_mutex);
  *pdRate = m_dRate;
  return S_OK;
}

HRESULT CTestSourcePin::GetPreroll(LONGLONG* pllPreroll) {
  if (pllPreroll == nullptr) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}

HRESULT CTestSourcePin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_NOTIMPL; }

HRESULT CTestSourcePin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData, DWORD cbPropData,
                            DWORD* pcbReturned) {
  return GetPinCategoryProperty(PIN_CATEGORY_CAPTURE, guidPropSet, dwPropID, pPropData, cbPropData, pcbReturned);
}

HRESULT CTestSourcePin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  return QueryPinCategorySupport(guidPropSet, dwPropID, pTypeSupport);
}

// m_pin is the last member declared, so it is destroyed first. Its destructor joins the streaming
// thread while m_config and m_picture, which that thread reads, still exist.
CTestSource::CTestSource(const TestSourceConfig& config)
    : CBaseFilter("Test source", nullptr, &m_csFilter, CLSID_TestSource),
      m_config(config),
      m_pin(this, &m_csFilter, nullptr) {
  if (config.fillFrames) m_picture.assign(static_cast<size_t>(config.format.FrameBytes()), 0x5A);
}

CGraphRef<CTestSource> CTestSource::Create(const TestSourceConfig& config) {
  return CGraphRef<CTestSource>::Share(new CTestSource(config));
}

// The splitter's demux thread, packet delivery and seeking: the thread pulls packets from the demuxer, makes
// their times relative to the segment (hiding jumps in containers whose clocks jump), and hands each to the
// pin of its stream; a seek flushes the pins and starts a new pass.
#include <algorithm>
#include <cstdlib>

#include "platform/dshow/core/MediaGuids.h"
#include "splitter/OrnInputPin.h"
#include "splitter/OrnOutputPin.h"
#include "splitter/OrnSplitter.h"

namespace {
constexpr REFERENCE_TIME kJumpLimit = 50000000;  // 5 s
constexpr REFERENCE_TIME kNoTime = Packet::INVALID_TIME;
constexpr DWORD kSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                               AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// Time arithmetic that stays defined when a time is near the ends of the range.
REFERENCE_TIME SubtractOrKeep(REFERENCE_TIME t, REFERENCE_TIME base) {
  // A missing time stays missing; subtracting from the marker would turn it into an ordinary
  // number.
  if (t == kNoTime) return t;
  REFERENCE_TIME r;
  // On overflow the time is returned unshifted instead of wrapped round.
  return __builtin_sub_overflow(t, base, &r) ? t : r;
}
REFERENCE_TIME AddOrKeep(REFERENCE_TIME t, REFERENCE_TIME offset) {
  if (t == kNoTime || offset == kNoTime) return t;
  REFERENCE_TIME r;
  return __builtin_add_overflow(t, offset, &r) ? t : r;
}
}  // namespace

// ---- Thread

DWORD COrnSplitter::ThreadProc() {
  // Without a demuxer no pass will run, so the event is set here to release anyone waiting for
  // streaming to start.
  if (m_pDemux == nullptr) {
    m_evStreamingStarted.Set();
    return 0;
  }
  SetThreadName("COrnSplitter Demux");
  m_pDemux->Start();
  m_bSeekFlush = false;
  // The first pass has no flush before it, so the event is set in advance; otherwise DemuxPass
  // would wait for it forever.
  m_evFlushDone.Set();
  DWORD lastCommand = static_cast<DWORD>(-1);
  for (;;) {
    bool exit = false;
    DemuxPass(lastCommand, &exit);
    if (exit) break;
    // Returns at once when a command broke off the pass; after a pass that ended by itself the
    // thread sleeps here, so a seek can still restart reading.
    lastCommand = GetRequest();
    if (lastCommand == CMD_EXIT) break;
  }
  // Answers CMD_EXIT, whose sender is blocked in CallWorker until this reply.
  Reply(S_OK);
  m_evStreamingStarted.Set();
  return 0;
}

void COrnSplitter::SeekDemuxer() {
  const REFERENCE_TIME start = m_rtSegmentStart;
  if (m_pInputPin != nullptr) {
    // S_OK means the input pin did the whole seek and the demuxer only drops its state. Another
    // success code needs the reset and a demuxer seek as well; a failure leaves the seek to the
    // demuxer alone.
    const HRESULT hr = m_pInputPin->SeekSource(start);
    if (SUCCEEDED(hr)) {
      m_pDemux->Reset();
      if (hr == S_OK) return;
    }
  }
  m_pDemux->Seek(start < 0 ? 0 : start);
}

HRESULT COrnSplitter::DemuxPass(DWORD lastCommand, bool* exit) {
  const bool commanded = lastCommand != static_cast<DWORD>(-1);
  m_evStreamingStarted.Reset();
  m_rtSegmentStart = m_rtPendingStart.load();
  m_rtSegmentStop = m_rtPendingStop.load();
  // Only a first pass from position 0 skips the seek, as the demuxer then still stands at its
  // beginning.
  if (m_bStreamingStarted || m_rtSegmentStart != 0 || lastCommand == CMD_SEEK) SeekDemuxer();
  // The reply must come before the wait. The seeking client sits in CallWorker until it arrives,
  // and only afterwards ends the flush and sets m_evFlushDone; the other way round both threads
  // would hang. The wait itself keeps new packets out of pins that are still flushing.
  if (commanded) Reply(S_OK);
  m_evFlushDone.Wait(INFINITE);
  // The pin list is not held while the pins call downstream.
  std::vector<COrnOutputPin*> streaming;
  for (COrnOutputPin* pin : OutputPinsSnapshot()) {
    // The flag is lowered before the event is set, so finding it up here means a further seek has
    // begun.
    if (m_bSeekFlush) break;
    if (!pin->IsConnected()) continue;
    pin->DeliverNewSegment(m_rtSegmentStart, m_rtSegmentStop, m_dPlayRate);
    streaming.push_back(pin);
  }
  {
    CAutoLock lock(&m_csPinList);
    m_vStreamingPins = std::move(streaming);
  }
  // Jump correction and discontinuity marks start afresh in each pass, so the first packet queued
  // for each stream is marked.
  m_rtJumpOffset = kNoTime;
  m_setDiscontinuitySent.clear();
  m_bStreamingStarted = true;
  m_evStreamingStarted.Set();

  DWORD cmd = 0;
  while (!CheckRequest(&cmd)) {
    Packet* p = nullptr;
    const HRESULT hr = m_pDemux->GetNextPacket(&p);
    if (FAILED(hr)) break;
    // A success without a packet is not the end: the loop checks for a command and reads again.
    if (hr != S_OK || p == nullptr) continue;
    if (FAILED(DeliverPacket(p))) break;
  }
  // Only a pass that ended by itself queues the closing null packet. After a command it would put
  // an end into queues that are about to be refilled.
  if (!CheckRequest(&cmd)) {
    std::vector<COrnOutputPin*> pins;
    {
      CAutoLock lock(&m_csPinList);
      pins = m_vStreamingPins;
    }
    for (COrnOutputPin* pin : pins) pin->QueuePacket(nullptr);
  }
  *exit = false;
  return S_OK;
}

// Owns the packet: it is deleted when dropped, otherwise handed to QueuePacket and not touched
// again. S_FALSE means no pin wanted it and reading goes on; a failure ends the pass for all
// streams.
HRESULT COrnSplitter::DeliverPacket(Packet* pPacket) {
  // Relabelled before the search, so the packet goes to the forced-subtitle pin and not to the pin
  // of its original stream.
  if (pPacket->dwFlags & PACKET_FLAG_FORCED_SUBTITLE) pPacket->StreamId = static_cast<DWORD>(FORCED_SUBTITLE_PID);
  COrnOutputPin* pin = nullptr;
  {
    CAutoLock lock(&m_csPinList);
    for (COrnOutputPin* candidate : m_vStreamingPins) {
      if (candidate->m_nStreamId == pPacket->StreamPid()) {
        pin = candidate;
        break;
      }
    }
  }
  if (pin == nullptr || !pin->IsConnected()) {
    delete pPacket;
    return S_FALSE;
  }
  if (pPacket->rtStart != kNoTime) {
    // Taken before the segment start is subtracted, because clients are told positions in source
    // time.
    m_rtPosition = pPacket->rtStop;
    m_bPositionFromSeek = false;
    // Also compared in source time. A packet starting exactly at the stop still goes out, and a
    // stop of 0 counts as none.
    if (m_bStopGiven && m_rtSegmentStop != 0 && pPacket->rtStart > m_rtSegmentStop) {
      delete pPacket;
      return E_FAIL;
    }
    pPacket->rtStart = SubtractOrKeep(pPacket->rtStart, m_rtSegmentStart);
    pPacket->rtStop = SubtractOrKeep(pPacket->rtStop, m_rtSegmentStart);
    if (m_pDemux->HasTimestampDiscontinuities()) {
      // Type 2 streams get the offset below but are not used to detect a jump.
      if (pin->m_nStreamType != 2) {
        // The first packet of a pass is measured against 0, so a clock that begins far from the
        // segment start is pulled back to it.
        if (pin->m_rtLastStart == kNoTime && m_rtJumpOffset == kNoTime) pin->m_rtLastStart = m_rtJumpOffset = 0;
        const REFERENCE_TIME t = AddOrKeep(pPacket->rtStart, m_rtJumpOffset);
        if (pin->m_rtLastStart != kNoTime && t != kNoTime) {
          const REFERENCE_TIME jump = t - pin->m_rtLastStart;
          // With no offset yet, a last start of 60 s and a new one of 3600 s, the offset becomes
          // 60 - 3600 = -3540 s. This packet goes out at 60 s, and one at 3601 s follows at 61 s.
          // A step of exactly 5 s is left alone.
          if (jump > kJumpLimit || jump < -kJumpLimit) {
            m_rtJumpOffset = AddOrKeep(m_rtJumpOffset, pin->m_rtLastStart - t);
            // Makes the next packet of each stream carry the discontinuity mark again.
            m_setDiscontinuitySent.clear();
          }
        }
      }
      pPacket->rtStart = AddOrKeep(pPacket->rtStart, m_rtJumpOffset);
      pPacket->rtStop = AddOrKeep(pPacket->rtStop, m_rtJumpOffset);
      // Kept with the offset applied, since the next packet is compared after its own shift.
      pin->m_rtLastStart = pPacket->rtStart;
    }
    // Read once, so that a SetRate in between cannot scale start and stop differently. At rate 2,
    // a start of 3 s becomes 1.5 s.
    const double rate = m_dPlayRate;
    pPacket->rtStart = static_cast<REFERENCE_TIME>(static_cast<double>(pPacket->rtStart) / rate);
    if (pPacket->rtStop != kNoTime) {
      pPacket->rtStop = static_cast<REFERENCE_TIME>(static_cast<double>(pPacket->rtStop) / rate);
    }
  }
  const int pid = pPacket->StreamPid();
  const bool discontinuity = m_setDiscontinuitySent.count(pid) == 0;
  if (discontinuity) pPacket->bDiscontinuity = TRUE;
  // A pin that refuses a packet leaves this pass while the others go on; when none is left, the
  // failure stops reading.
  if (pin->QueuePacket(pPacket) != S_OK) {
    CAutoLock lock(&m_csPinList);
    m_vStreamingPins.erase(std::remove(m_vStreamingPins.begin(), m_vStreamingPins.end(), pin),
                           m_vStreamingPins.end());
    return m_vStreamingPins.empty() ? E_FAIL : S_OK;
  }
  // Recorded only after the pin took the packet, so a refused one does not use up the mark.
  if (discontinuity) m_setDiscontinuitySent.insert(pid);
  return S_OK;
}

// ---- IMediaSeeking

HRESULT COrnSplitter::GetCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  *pCapabilities = kSeekingCaps;
  return S_OK;
}

HRESULT COrnSplitter::CheckCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  if (*pCapabilities == 0) return S_OK;
  const DWORD asked = *pCapabilities;
  *pCapabilities &= kSeekingCaps;
  // None of the asked capabilities is a failure; only some of them gives S_FALSE, with the mask
  // cut down to those.
  if (*pCapabilities == 0) return E_FAIL;
  return *pCapabilities == asked ? S_OK : S_FALSE;
}

HRESULT COrnSplitter::IsFormatSupported(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT COrnSplitter::GetTimeFormat(GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT COrnSplitter::SetTimeFormat(const GUID* pFormat) {
  // S_FALSE is a success code, hence the comparison with S_OK instead of SUCCEEDED.
  return IsFormatSupported(pFormat) == S_OK ? S_OK : E_INVALIDARG;
}

HRESULT COrnSplitter::GetDuration(LONGLONG* pDuration) {
  if (pDuration == nullptr) return E_POINTER;
  // Asked by players from any thread, also while a Load replaces the demuxer: never the filter lock, which a
  // seek holds through its whole flush.
  const CDemuxerRef demux = GetDemuxer();
  if (!demux) return E_UNEXPECTED;
  // The upstream duration wins; a failed or negative answer falls back to the demuxer's.
  if (m_pInputPin != nullptr) {
    REFERENCE_TIME upstream = 0;
    if (SUCCEEDED(m_pInputPin->GetSourceDuration(&upstream)) && upstream >= 0) {
      *pDuration = upstream;
      return S_OK;
    }
  }
  const REFERENCE_TIME duration = demux->GetDuration();
  if (duration < 0) return E_FAIL;
  *pDuration = duration;
  return S_OK;
}

HRESULT COrnSplitter::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  if (pCurrent) *pCurrent = m_rtPosition;
  if (pStop) *pStop = m_rtSegmentStop;
  return S_OK;
}

HRESULT COrnSplitter::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (pEarliest) *pEarliest = 0;
  return pLatest ? GetDuration(pLatest) : S_OK;
}

HRESULT COrnSplitter::SetRate(double dRate) {
  // Written this way to reject NaN along with zero and negatives, because DeliverPacket divides by
  // the rate.
  if (!(dRate > 0)) return E_INVALIDARG;
  m_dPlayRate = dRate;
  return S_OK;
}

HRESULT COrnSplitter::GetRate(double* pdRate) {
  if (pdRate == nullptr) return E_POINTER;
  *pdRate = m_dPlayRate;
  return S_OK;
}

HRESULT COrnSplitter::GetPreroll(LONGLONG* pllPreroll) {
  if (pllPreroll == nullptr) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}

HRESULT COrnSplitter::SetPositionsInternal(const void* caller, LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                           LONGLONG* pStop, DWORD dwStopFlags) {
  CAutoLock lock(&m_csFilter);
  const DWORD currentMode = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopMode = dwStopFlags & AM_SEEKING_PositioningBitsMask;
  if ((pCurrent == nullptr && pStop == nullptr) || (currentMode == 0 && stopMode == 0)) return S_OK;
  REFERENCE_TIME start = m_rtPosition, stop = m_rtSegmentStop;
  if (pCurrent != nullptr) {
    if (currentMode == AM_SEEKING_AbsolutePositioning) start = *pCurrent;
    else if (currentMode != 0) start = AddOrKeep(start, *pCurrent);
  }
  // With the position at 60 s, a relative start of +10 s gives 70 s. An incremental stop of +30 s
  // counts from that new start and gives 100 s, while a relative stop counts from the old stop.
  if (pStop != nullptr && stopMode != 0) {
    if (stopMode == AM_SEEKING_AbsolutePositioning) stop = *pStop;
    else if (stopMode == AM_SEEKING_RelativePositioning) stop = AddOrKeep(stop, *pStop);
    else stop = AddOrKeep(start, *pStop);
    m_bStopGiven = true;
  }
  if (start == m_rtPosition && stop == m_rtSegmentStop && m_bPositionFromSeek) return S_OK;
  // If pin A has sought to 30 s, the same request from pin B is only noted. A second one from A
  // finds A in the set and seeks again.
  if (start == m_rtRequestedStart && stop == m_rtRequestedStop && m_setPositionCallers.count(caller) == 0) {
    // The other pins pass the same request on: one seek serves them all.
    m_setPositionCallers.insert(caller);
    return S_OK;
  }
  m_rtRequestedStart = start;
  m_rtRequestedStop = stop;
  m_setPositionCallers = {caller};
  m_rtPosition = start;
  m_bPositionFromSeek = true;
  // Without a thread these values simply wait for the next pass, which copies them into the
  // segment.
  m_rtPendingStart = start;
  m_rtPendingStop = stop;
  if (ThreadExists()) {
    // The flush begins before CallWorker, which returns only when the demux thread has left its
    // loop and replied; a flush frees delivery calls held downstream. The filter lock stays held
    // throughout, so seeks run one after another.
    m_bSeekFlush = true;
    BeginFlushOutputs();
    CallWorker(CMD_SEEK);
    EndFlushOutputs();
    m_bSeekFlush = false;
    m_evFlushDone.Set();
  }
  return S_OK;
}

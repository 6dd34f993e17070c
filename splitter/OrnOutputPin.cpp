/*
 * Carries one stream from the demux thread to the downstream filter. QueuePacket waits for room,
 * attaches a pending type and hands the packet to the parser, which works on the queue; the pin's
 * own thread takes packets out and delivers them as media samples. The two sides meet in
 * m_hrDeliver: anything but S_OK makes the producer give up and the thread drop what it pops. A
 * flush sets that state, empties the queue and holds the thread until it ends. Queries about the
 * stream go to the demuxer, and seeking goes to the splitter.
 */
#include "splitter/OrnOutputPin.h"

#include <cstring>

#include "platform/base/Time.h"
#include "platform/dshow/graph/GraphPins.h"
#include "splitter/OrnSplitter.h"
#include "splitter/PacketAllocator.h"
#include "splitter/SplitterGuids.h"

namespace {
constexpr REFERENCE_TIME kOneSecond = 10000000;
// How long an idle delivery thread sleeps when no packet wakes it: every packet queued and the stop wake
// it at once, so this only bounds a wake that was missed.
constexpr DWORD kIdleWaitMs = 100;
const GUID kSubtitleSubtypeA = MakeGuid("7B57308F-5154-4C36-B903-52FE76E184FC");
const GUID kSubtitleSubtypeB = MakeGuid("DA5B82EE-6BD2-426F-BF1E-30112DA78AE1");

// Scales the queue limits for formats cut into many small packets. Audio counts four times on top
// of the format's own factor: DTS gives 2 * 4 = 8, TrueHD 30 * 4 = 120, other audio 4, and plain
// video 1.
int QueueFactor(const AM_MEDIA_TYPE& mt) {
  int f = 1;
  if (mt.subtype == MEDIASUBTYPE_DOLBY_TRUEHD) {
    f = 30;
  } else if (mt.subtype == MEDIASUBTYPE_HDMV_LPCM_AUDIO || mt.subtype == MEDIASUBTYPE_BD_LPCM_AUDIO ||
             mt.subtype == MEDIASUBTYPE_PCM) {
    f = 4;
  } else if (mt.subtype == MEDIASUBTYPE_DTS || mt.subtype == MEDIASUBTYPE_WAVE_DTS) {
    f = 2;
  }
  return mt.majortype == MEDIATYPE_Audio ? f * 4 : f;
}

const char* ThreadNameFor(int type) {
  switch (type) {
    case 0: return "COrnOutputPin Video";
    case 1: return "COrnOutputPin Audio";
    case 2: return "COrnOutputPin Subtitle";
    default: return "COrnOutputPin Unknown";
  }
}
}  // namespace

COrnOutputPin::COrnOutputPin(const std::vector<AM_MEDIA_TYPE>& mts, LPCWSTR pName, COrnSplitter* pFilter,
                             CCritSec* pLock, HRESULT* phr, int streamType, const char* container)
    : CBaseOutputPin("ornf dshow output pin", pFilter, pLock, phr, pName),
      CAMThread(phr),
      m_nStreamType(streamType),
      m_pSplitter(pFilter),
      m_parser(m_queue, container ? container : "") {
  for (const AM_MEDIA_TYPE& mt : mts) m_vMediaTypes.emplace_back(mt);
  // No flush is running yet; left unset, the event would hold the delivery thread after its first
  // packet.
  m_evFlushEnd.Set();
  // Must follow the filling of the type list, whose first entry decides the limits.
  UpdateQueueLimits();
}

COrnOutputPin::~COrnOutputPin() {
  // The thread has to be gone before the queue it pops from is emptied and destroyed.
  CAMThread::Close();
  m_queue.Clear();
}

HRESULT COrnOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IOrnPinInfo) return GetInterface(static_cast<IOrnPinInfo*>(this), ppv);
  if (riid == IID_IBitRateInfo) return GetInterface(static_cast<IBitRateInfo*>(this), ppv);
  if (riid == IID_IMediaSideData) return GetInterface(static_cast<IMediaSideData*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// ---- Connection

HRESULT COrnOutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  bool disguise = false;
  if (pReceivePin != nullptr) {
    CGraphRef<IBaseFilter> peer = PinFilter(pReceivePin);
    CLSID clsid{};
    disguise = peer && SUCCEEDED(peer->GetClassID(&clsid)) && clsid == CLSID_DisguiseRequester;
  }
  // The disguise lasts just for the base class's connection attempt and is taken off again whether
  // that succeeds or fails.
  if (disguise) m_pSplitter->SetClsidDisguise(true);
  const HRESULT hr = CBaseOutputPin::Connect(pReceivePin, pmt);
  if (disguise) m_pSplitter->SetClsidDisguise(false);
  return hr;
}

HRESULT COrnOutputPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);  // the connection itself changes under the filter lock
  if (!IsConnected()) {
    // Cleared so that a caller who frees the type after the failure finds no stray pointers in it.
    std::memset(pmt, 0, sizeof(*pmt));
    return VFW_E_NOT_CONNECTED;
  }
  // Lock order: the filter lock first, then the pin's own. The delivery thread takes only the
  // latter when it changes m_mt.
  CAutoLock types(&m_csPin);
  return CopyMediaType(pmt, &m_mt);
}

HRESULT COrnOutputPin::CheckMediaType(const CMediaType* pmt) {
  CAutoLock lock(&m_csPin);
  for (const CMediaType& mt : m_vMediaTypes) {
    if (mt == *pmt) return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT COrnOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CAutoLock lock(&m_csPin);
  if (iPosition < 0) return E_INVALIDARG;
  // This is a success code, which ends an enumeration without an error.
  if (static_cast<std::size_t>(iPosition) >= m_vMediaTypes.size()) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_vMediaTypes[iPosition];
  return S_OK;
}

HRESULT COrnOutputPin::CompleteConnect(IPin* pReceivePin) {
  {
    CAutoLock lock(&m_csPin);
    // Two types are kept: m_mtCurrent is the one packets are being queued with, m_mt the one being
    // delivered. They start equal; on a change m_mtCurrent moves first, in QueuePacket, and m_mt
    // follows when that packet reaches DeliverPacket.
    m_mtCurrent = m_mt;
  }
  return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT COrnOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  *ppAlloc = nullptr;
  ALLOCATOR_PROPERTIES prop{};
  pPin->GetAllocatorRequirements(&prop);
  // The downstream pin may leave the requirements empty, and an alignment of 0 is no valid
  // request.
  if (prop.cbAlign == 0) prop.cbAlign = 1;
  HRESULT hr = S_OK;
  auto* pAlloc = new (std::nothrow) CPacketAllocator(nullptr, &hr);
  if (pAlloc != nullptr) {
    // This reference is the one handed to the caller through ppAlloc on success, or dropped below
    // when the peer refuses.
    pAlloc->AddRef();
    // Set before DecideBufferSize, which reads it to choose the number of buffers.
    m_bPacketSamples = true;
    hr = DecideBufferSize(pAlloc, &prop);
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(pAlloc, FALSE);
    if (SUCCEEDED(hr)) {
      *ppAlloc = pAlloc;
      return S_OK;
    }
    pAlloc->Release();
  }
  // The downstream pin wants its own memory: payloads are copied into its samples.
  m_bPacketSamples = false;
  hr = pPin->GetAllocator(ppAlloc);
  if (FAILED(hr)) return hr;
  hr = DecideBufferSize(*ppAlloc, &prop);
  if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
  if (FAILED(hr)) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  return hr;
}

HRESULT COrnOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
  if (pAlloc == nullptr || pProperties == nullptr) return E_POINTER;
  // The peer's own request is only ever raised. When samples carry the packets themselves, at
  // least 20 are asked for.
  pProperties->cBuffers = std::max<LONG>(pProperties->cBuffers, m_bPacketSamples ? 20 : m_nMinBuffers);
  pProperties->cbBuffer =
      std::max<LONG>({pProperties->cbBuffer, 256000, static_cast<LONG>(m_mt.GetSampleSize())});
  if (m_mt.subtype == MEDIASUBTYPE_Vorbis && m_mt.formattype == FORMAT_VorbisInfo) {
    pProperties->cBuffers = std::max<LONG>(pProperties->cBuffers, 2);
  }
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(pProperties, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than was asked and still succeed; buffers smaller than asked are
  // refused here.
  return actual.cbBuffer < pProperties->cbBuffer ? E_FAIL : S_OK;
}

// ---- Streaming state

HRESULT COrnOutputPin::Active() {
  CAutoLock lock(m_pLock);
  if (IsConnected()) {
    // The state a previous run or flush left behind is reset before the thread starts, because the
    // thread and QueuePacket act on it at once.
    m_hrDeliver = S_OK;
    m_bFlushing = false;
    m_evFlushEnd.Set();
    m_bStopWanted = false;
    if (!ThreadExists() && !Create()) return E_FAIL;
  }
  return CBaseOutputPin::Active();
}

HRESULT COrnOutputPin::Inactive() {
  CAutoLock lock(m_pLock);
  // Decommit first: a delivery thread waiting for a downstream buffer wakes only then.
  const HRESULT hr = CBaseOutputPin::Inactive();
  if (ThreadExists()) {
    // A thread waiting for the end of a flush would not look for the stop request, so it is let go
    // first.
    m_evFlushEnd.Set();
    m_bStopWanted = true;
    m_evPacketQueued.Set();  // an idle delivery thread wakes and looks for the request that follows
    // Returns when the thread replies, which it does on leaving its loop. The value sent does not
    // matter, as any request ends the loop.
    CallWorker(0);
    Close();
  }
  // After the thread is gone, so nothing is popped while the leftovers are deleted.
  m_queue.Clear();
  return hr;
}

HRESULT COrnOutputPin::DeliverBeginFlush() {
  // The event is reset before the state changes, so a delivery that returns during the flush waits
  // for its end. The delivery lock is not taken: a delivery blocked downstream holds it, and the
  // peer's BeginFlush is what frees that delivery.
  m_evFlushEnd.Reset();
  m_bFlushing = true;
  m_bFlushSeen = false;
  // Makes a producer waiting in QueuePacket give up and the thread discard what it still pops.
  m_hrDeliver = S_FALSE;
  m_queue.Clear();
  HRESULT hr = S_OK;
  if (IPin* peer = GetConnected()) {
    hr = peer->BeginFlush();
    // The peer did not take up the flush, so the delivery thread is not kept waiting for it.
    if (hr != S_OK) m_evFlushEnd.Set();
  }
  return hr;
}

HRESULT COrnOutputPin::DeliverEndFlush() {
  // Waits for the delivery under way to return, so no old sample follows the end of the flush.
  CAutoLock delivering(&m_csDelivery);
  HRESULT hr = S_OK;
  if (IPin* peer = GetConnected()) hr = peer->EndFlush();
  // Cleared again here: the demux thread may have pushed a packet of the old position between its check of
  // the delivery state and the begin-flush. It is parked in the seek handshake now, so nothing comes after.
  m_queue.Clear();
  m_parser.Reset();
  m_hrDeliver = S_OK;
  m_bFlushing = false;
  // Set before the event wakes the thread, which then ignores the result of the delivery that the
  // flush cut short.
  m_bFlushSeen = true;
  m_evFlushEnd.Set();
  return hr;
}

HRESULT COrnOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_rtLastStart = Packet::INVALID_TIME;
  if (m_bFlushing || !ThreadExists()) return S_FALSE;
  // Only a request: the bit rate fields belong to the delivery thread, which starts the new period
  // itself in CountBitRate.
  m_bRestartPeriod.store(true);
  const HRESULT hr = CBaseOutputPin::DeliverNewSegment(tStart, tStop, dRate);
  if (FAILED(hr)) return hr;
  if (m_nStreamType == 2) QueueSubtitleClear();
  return S_OK;
}

bool COrnOutputPin::SubtitleClearRendererDownstream() {
  std::vector<CGraphRef<IBaseFilter>> frontier;
  if (IPin* peer = GetConnected()) frontier.push_back(PinFilter(peer));
  // Searches the graph downstream level by level, all filters at one distance before the next. The
  // depth limit of 16 also ends the search if the connections form a loop.
  for (int depth = 0; depth < 16 && !frontier.empty(); ++depth) {
    std::vector<CGraphRef<IBaseFilter>> next;
    for (auto& filter : frontier) {
      if (!filter) continue;
      CLSID clsid{};
      if (SUCCEEDED(filter->GetClassID(&clsid)) && clsid == CLSID_SubtitleClearRenderer) return true;
      for (auto& pin : FilterPins(filter.get(), PINDIR_OUTPUT)) {
        if (CGraphRef<IPin> peer = ConnectedPeer(pin.get())) next.push_back(PinFilter(peer.get()));
      }
    }
    frontier.swap(next);
  }
  return false;
}

void COrnOutputPin::QueueSubtitleClear() {
  if (!SubtitleClearRendererDownstream()) return;
  static const BYTE kClear[2] = {0x20, 0x00};
  Packet* p = NewPacketWithData(kClear, sizeof(kClear));
  if (p == nullptr) return;
  p->StreamId = static_cast<DWORD>(m_nStreamId);
  // The packet spans the 100 ns just before time zero, so DeliverPacket marks it as preroll. It is
  // pushed directly, past the parser and the wait for room.
  p->rtStart = -1;
  p->rtStop = 0;
  m_queue.Push(p);
  m_evPacketQueued.Set();
}

// ---- Queue

void COrnOutputPin::UpdateQueueLimits() {
  int f = 1;
  {
    CAutoLock lock(&m_csPin);
    // The first type speaks for the whole list; without any the factor stays 1.
    if (!m_vMediaTypes.empty()) f = QueueFactor(m_vMediaTypes.front());
  }
  IOrnFSettingsInternal* settings = m_pSplitter->Settings();
  // For DTS audio, with a factor of 8, the low mark is 400 packets.
  m_nLowWater = 50 * f;
  m_nMaxPackets = f * settings->GetQueueMaxPackets();
  // Widened before the shift, as a setting of 2048 or more would overflow an int. Zero falls back
  // to 256 MiB.
  const long long bytes = static_cast<long long>(settings->GetQueueMaxSize()) << 20;
  m_nMaxBytes = bytes != 0 ? bytes : 0x10000000LL;
}

void COrnOutputPin::SetMediaTypes(const std::vector<CMediaType>& mts) {
  {
    CAutoLock lock(&m_csPin);
    m_vMediaTypes = mts;
  }
  // Called after the lock is released, since it takes the same lock to read the new list.
  UpdateQueueLimits();
}

void COrnOutputPin::SetPendingType(const AM_MEDIA_TYPE* pmt) {
  CAutoLock lock(&m_csPin);
  // Held until the next real packet is queued, which then carries it. A second call before that
  // replaces the first, and null withdraws it.
  m_pPendingType.reset(pmt ? new (std::nothrow) CMediaType(*pmt) : nullptr);
}

void COrnOutputPin::GetQueueFill(int* packets, int* bytes) const {
  std::size_t n = 0, b = 0;
  m_queue.Fill(&n, &b);
  if (packets) *packets = static_cast<int>(n);
  // Capped, because the queue may hold more bytes than an int can express.
  if (bytes) *bytes = static_cast<int>(std::min<std::size_t>(b, INT32_MAX));
}

AM_MEDIA_TYPE* COrnOutputPin::CopyDeliveredType() {
  CAutoLock lock(&m_csPin);
  // A separate copy, which the caller frees; it stays valid when the delivery thread changes the
  // type.
  return CreateMediaType(&m_mt);
}

bool COrnOutputPin::IsSubtitlePin() {
  CAutoLock lock(&m_csPin);
  const GUID& major = m_mtCurrent.majortype;
  const GUID& sub = m_mtCurrent.subtype;
  return major == MEDIATYPE_Text || major == MEDIATYPE_ScriptCommand || major == SUBTITLE_MAJOR_TYPE ||
         sub == MEDIASUBTYPE_DVD_SUBPICTURE || sub == kSubtitleSubtypeA || sub == kSubtitleSubtypeB;
}

bool COrnOutputPin::QueueHasRoom() {
  std::size_t n = 0, b = 0;
  m_queue.Fill(&n, &b);
  // With a limit of 350, up to 350 packets always fit, 351 to 700 fit only while some streaming
  // pin runs dry, and more never do. The allowance keeps the single demux thread from waiting on a
  // full pin while another starves. The byte limit has no such allowance. A negative setting
  // counts as 0.
  const auto maxPackets = static_cast<std::size_t>(std::max(0, m_nMaxPackets.load()));
  if (b > static_cast<std::size_t>(m_nMaxBytes.load()) || n > 2 * maxPackets) return false;
  return n <= maxPackets || m_pSplitter->SomeStreamingPinRunsDry();
}

HRESULT COrnOutputPin::QueuePacket(Packet* pPacket) {
  // The packet belongs to this method from here on, and each way out either deletes it or passes
  // it to the parser. Without a thread nobody would empty the queue.
  if (!ThreadExists()) {
    delete pPacket;
    return S_FALSE;
  }
  while (m_hrDeliver == S_OK && !QueueHasRoom()) m_evQueueRoom.Wait(10);
  // Checked again after the wait, which also ends on a flush or a delivery error. The result tells
  // the demux thread why its packet was dropped.
  if (m_hrDeliver != S_OK) {
    delete pPacket;
    return m_hrDeliver;
  }
  CMediaType current;
  {
    CAutoLock lock(&m_csPin);
    // A null packet marks the end of the stream and cannot carry a type, so the pending one stays
    // for a later packet.
    if (m_pPendingType && pPacket != nullptr) {
      DeleteMediaType(pPacket->pmt);
      pPacket->pmt = CreateMediaType(m_pPendingType.get());
      m_mtCurrent = *m_pPendingType;
      m_pPendingType.reset();
    }
    // Copied so that the parser runs without the pin's lock, which the delivery thread needs for a
    // type change.
    current = m_mtCurrent;
  }
  m_parser.Parse(current, pPacket);
  m_evPacketQueued.Set();
  return m_hrDeliver;
}

// ---- Delivery thread

COrnOutputPin::Taken COrnOutputPin::TakeNextPacket(HRESULT* hr, std::size_t* left) {
  // Held from the pop to the end of the delivery, so DeliverEndFlush cannot finish while a packet
  // is between queue and peer.
  CAutoLock delivering(&m_csDelivery);
  Packet* p = nullptr;
  if (!m_queue.TryPop(&p, left)) return Taken::kNothing;
  // Signalled for dropped packets too, since they free room just the same.
  m_evQueueRoom.Set();
  if (m_hrDeliver != S_OK) {
    delete p;
    return Taken::kDropped;
  }
  // Cleared under the delivery lock, so finding it set after the delivery means that a flush ended
  // in between.
  m_bFlushSeen = false;
  *hr = p != nullptr ? DeliverPacket(p) : DeliverEndOfStream();
  return Taken::kDelivered;
}

// Each round looks for a stop request, takes at most one packet and judges the result. It goes
// straight on while TryPop reported at least two and the state is good; otherwise it waits for a
// wake or the timeout.
DWORD COrnOutputPin::ThreadProc() {
  SetThreadName(ThreadNameFor(m_nStreamType));
  m_bFlushSeen = false;
  bool flushedOnce = false;
  Sleep(1);
  for (;;) {
    DWORD cmd = 0;
    if (CheckRequest(&cmd)) break;
    HRESULT hr = S_OK;
    std::size_t n = 0;
    const Taken taken = TakeNextPacket(&hr, &n);
    if (taken == Taken::kDelivered) {
      // Passes at once unless a flush is running. Waiting here means the result is judged only
      // after DeliverEndFlush has set m_bFlushSeen.
      m_evFlushEnd.Wait(INFINITE);
      if (hr != S_OK && !m_bFlushSeen) {
        // Granted once in the life of the thread; a second S_FALSE, or any other result but S_OK,
        // is taken as final.
        if (hr == S_FALSE && !flushedOnce) {
          // A downstream filter that refuses one sample gets one flush and another chance.
          flushedOnce = true;
          if (IPin* peer = GetConnected()) {
            peer->BeginFlush();
            peer->EndFlush();
          }
        } else {
          // Stops the stream: QueuePacket returns this value to the demux thread, and packets
          // still queued are dropped until a flush or Active resets it.
          m_hrDeliver = hr;
        }
      } else if (n >= 2 && m_hrDeliver == S_OK) {
        continue;
      }
    } else if (taken == Taken::kDropped && n >= 2 && m_hrDeliver == S_OK) {
      continue;
    }
    // While stopping, the wait is short: the wake in Inactive comes before the request itself, so
    // the thread may look too early and must soon look again.
    m_evPacketQueued.Wait(m_bStopWanted ? 1 : kIdleWaitMs);
  }
  // Releases Inactive, which is blocked in CallWorker until this reply.
  Reply(S_OK);
  return 0;
}

// May replace the sample by a larger one. On failure *ppSample can be null, so the caller must
// test it before releasing.
HRESULT COrnOutputPin::CopyIntoSample(Packet* pPacket, IMediaSample** ppSample) {
  IMediaSample* pSample = *ppSample;
  const LONG size = pPacket->GetDataSize();
  if (pSample->GetSize() < size) {
    // Given back first, because an allocator cannot be resized while its buffers are out.
    pSample->Release();
    *ppSample = nullptr;
    ALLOCATOR_PROPERTIES props{}, actual{};
    HRESULT hr = m_pAllocator->GetProperties(&props);
    if (FAILED(hr)) return hr;
    // Doubled so that slightly larger packets do not force another resize: a packet of 300000
    // bytes sets buffers of 600000.
    props.cbBuffer = size * 2;
    if (props.cBuffers > 1 && GetConnected() != nullptr) {
      // Its samples must come back before the allocator can be resized.
      GetConnected()->BeginFlush();
      GetConnected()->EndFlush();
    }
    if (FAILED(hr = m_pAllocator->Decommit()) || FAILED(hr = m_pAllocator->SetProperties(&props, &actual)) ||
        FAILED(hr = m_pAllocator->Commit()) || FAILED(hr = GetDeliveryBuffer(ppSample, nullptr, nullptr, 0))) {
      return hr;
    }
    pSample = *ppSample;
  }
  BYTE* dst = nullptr;
  pSample->GetPointer(&dst);
  std::memcpy(dst, pPacket->GetData(), static_cast<std::size_t>(size));
  return S_OK;
}

void COrnOutputPin::CountBitRate(const Packet* p) {
  if (m_bRestartPeriod.exchange(false)) m_rtPeriodStart = Packet::INVALID_TIME;
  // Packets without a time still add their bytes to the running period; they just cannot open or
  // close one.
  m_llPeriodBytes += p->GetDataSize();
  if (p->rtStart == Packet::INVALID_TIME) return;
  if (m_rtPeriodStart == Packet::INVALID_TIME) {
    m_rtPeriodStart = p->rtStart;
    // The packet that opens the first period is not counted in it; its time is only the starting
    // point.
    m_llPeriodBytes = 0;
  } else if (p->rtStart - m_rtPeriodStart > kOneSecond) {
    const REFERENCE_TIME elapsed = p->rtStart - m_rtPeriodStart;
    // Times are in 100 ns units: 500000 bytes over 20000000 units, which is 2 s, give 2000000 bits
    // per second. A period closes only after more than one second, so elapsed is not zero.
    m_nCurrentBitRate = static_cast<DWORD>(m_llPeriodBytes * 8.0 / (elapsed / double(kOneSecond)));
    m_llTotalBytes += m_llPeriodBytes;
    m_rtTotalTime += elapsed;
    // Taken over the sums of all closed periods, so longer periods weigh more than they would in a
    // mean of the rates.
    m_nAverageBitRate = static_cast<DWORD>(m_llTotalBytes * 8.0 / (m_rtTotalTime / double(kOneSecond)));
    m_rtPeriodStart = p->rtStart;
    m_llPeriodBytes = 0;
  }
}

HRESULT COrnOutputPin::DeliverPacket(Packet* pPacket) {
  // Frees the packet on each return until its ownership passes to a sample.
  std::unique_ptr<Packet> owned(pPacket);
  // Nothing to send is no error: any other result would count against the stream in ThreadProc.
  if (pPacket->GetData() == nullptr || pPacket->GetDataSize() <= 0) return S_OK;
  IMediaSample* pSample = nullptr;
  HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  const bool packetSamples = m_bPacketSamples;
  if (packetSamples) {
    IOrnMediaSample* pOrn = nullptr;
    if (SUCCEEDED(pSample->QueryInterface(IID_IOrnMediaSample, reinterpret_cast<void**>(&pOrn)))) {
      // The sample owns the packet from here on. The lines below still read pPacket, which relies
      // on the sample keeping it until the release at the end.
      pOrn->SetPacket(owned.release());
      pOrn->Release();
    } else {
      hr = CopyIntoSample(pPacket, &pSample);
    }
  } else {
    hr = CopyIntoSample(pPacket, &pSample);
  }
  if (FAILED(hr)) {
    if (pSample) pSample->Release();
    return hr;
  }
  if (pPacket->pmt != nullptr) {
    // The new type travels with the first sample that needs it, so samples already delivered keep
    // the old one. The break is marked as a discontinuity too.
    pSample->SetMediaType(pPacket->pmt);
    pPacket->bDiscontinuity = TRUE;
    // Under the pin's own lock: Stop holds the filter lock while it waits for this thread.
    CAutoLock lock(&m_csPin);
    // From now on the pin offers just the type in use, so a reconnection cannot go back to an
    // earlier one.
    m_vMediaTypes.clear();
    m_vMediaTypes.emplace_back(*pPacket->pmt);
    m_mt = *pPacket->pmt;
  }
  CountBitRate(pPacket);
  pSample->SetActualDataLength(pPacket->GetDataSize());
  if (pPacket->rtStart != Packet::INVALID_TIME) {
    REFERENCE_TIME start = pPacket->rtStart, stop = pPacket->rtStop;
    // A null stop time gives the sample a start time only.
    pSample->SetTime(&start, stop != Packet::INVALID_TIME ? &stop : nullptr);
  } else {
    pSample->SetTime(nullptr, nullptr);
  }
  pSample->SetMediaTime(nullptr, nullptr);
  pSample->SetDiscontinuity(pPacket->bDiscontinuity);
  pSample->SetSyncPoint(pPacket->bSyncPoint);
  // A start before zero lies ahead of the segment's start: the decoder needs the data, but it is
  // not to be shown.
  pSample->SetPreroll(pPacket->rtStart != Packet::INVALID_TIME && pPacket->rtStart < 0);
  hr = Deliver(pSample);
  pSample->Release();
  return hr;
}

// ---- Demuxer queries and seeking, through the filter

DWORD COrnOutputPin::GetStreamFlags() {
  // The local reference is tested because there may be no demuxer; the answer is then 0 here, -1
  // from the two number queries below and E_FAIL for side data.
  const CDemuxerRef d = m_pSplitter->GetDemuxer();
  return d ? d->GetStreamFlags(static_cast<DWORD>(m_nStreamId)) : 0;
}
int COrnOutputPin::GetPixelFormat() {
  const CDemuxerRef d = m_pSplitter->GetDemuxer();
  return d ? d->GetPixelFormat(static_cast<DWORD>(m_nStreamId)) : -1;
}
int COrnOutputPin::GetHasBFrames() {
  const CDemuxerRef d = m_pSplitter->GetDemuxer();
  return d ? d->GetHasBFrames(static_cast<DWORD>(m_nStreamId)) : -1;
}
HRESULT COrnOutputPin::GetSideData(GUID guidType, const BYTE** pData, size_t* pSize) {
  const CDemuxerRef d = m_pSplitter->GetDemuxer();
  return d ? d->GetSideData(static_cast<DWORD>(m_nStreamId), guidType, pData, pSize) : E_FAIL;
}

// Position, rate and duration belong to the whole source, so every pin gives the splitter's
// answer.
HRESULT COrnOutputPin::GetCapabilities(DWORD* p) { return m_pSplitter->GetCapabilities(p); }
HRESULT COrnOutputPin::CheckCapabilities(DWORD* p) { return m_pSplitter->CheckCapabilities(p); }
HRESULT COrnOutputPin::IsFormatSupported(const GUID* p) { return m_pSplitter->IsFormatSupported(p); }
HRESULT COrnOutputPin::QueryPreferredFormat(GUID* p) { return m_pSplitter->QueryPreferredFormat(p); }
HRESULT COrnOutputPin::GetTimeFormat(GUID* p) { return m_pSplitter->GetTimeFormat(p); }
HRESULT COrnOutputPin::IsUsingTimeFormat(const GUID* p) { return m_pSplitter->IsUsingTimeFormat(p); }
HRESULT COrnOutputPin::SetTimeFormat(const GUID* p) { return m_pSplitter->SetTimeFormat(p); }
HRESULT COrnOutputPin::GetDuration(LONGLONG* p) { return m_pSplitter->GetDuration(p); }
HRESULT COrnOutputPin::GetStopPosition(LONGLONG* p) { return m_pSplitter->GetStopPosition(p); }
HRESULT COrnOutputPin::GetCurrentPosition(LONGLONG* p) { return m_pSplitter->GetCurrentPosition(p); }
HRESULT COrnOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                         const GUID* pSourceFormat) {
  return m_pSplitter->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
}
HRESULT COrnOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  // The pin passes itself along, so the splitter can tell apart the same seek arriving through
  // several pins.
  return m_pSplitter->SetPositionsInternal(this, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}
HRESULT COrnOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  return m_pSplitter->GetPositions(pCurrent, pStop);
}
HRESULT COrnOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  return m_pSplitter->GetAvailable(pEarliest, pLatest);
}
HRESULT COrnOutputPin::SetRate(double dRate) { return m_pSplitter->SetRate(dRate); }
HRESULT COrnOutputPin::GetRate(double* pdRate) { return m_pSplitter->GetRate(pdRate); }
HRESULT COrnOutputPin::GetPreroll(LONGLONG* pllPreroll) { return m_pSplitter->GetPreroll(pllPreroll); }

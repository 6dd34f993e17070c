/*
 * Runs a source filter from opening to teardown: it reads through the input pin, opens a demuxer,
 * creates up to one video, one audio and one subtitle output pin, and starts and stops the demux
 * thread. An open goes through OpenFromInputPin, OpenDemuxer and BuildOutputs. CloseSource stops
 * streaming, then takes the pins down, then releases the demuxer. m_csFilter covers state changes,
 * m_csPinList the pin lists, and m_demuxReach the demuxer pointers, so that an abort can reach a
 * demuxer that is still opening.
 */
#include "splitter/OrnSplitter.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/graph/GraphPins.h"
#include "platform/registry/Registry.h"
#include "splitter/FormatNames.h"
#include "splitter/OrnFDemuxer.h"
#include "splitter/OrnInputPin.h"
#include "splitter/OrnOutputPin.h"

namespace {
constexpr char kBlacklistKey[] = "Software\\Orn\\Splitter\\Blacklist";

// Takes the part after the last slash of the process's own path: /usr/bin/player gives "player".
// Empty when the link cannot be read. readlink writes no terminating zero, so the text is built
// from the returned length.
std::u16string HostExecutableName() {
  char path[1025] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return u"";
  std::string text(path, static_cast<std::size_t>(n));
  const std::size_t slash = text.find_last_of('/');
  return Utf8ToUtf16(slash == std::string::npos ? text : text.substr(slash + 1));
}

bool SameTextIgnoringCase(const std::u16string& a, const char* b) {
  return strcasecmp(Utf16ToUtf8(a).c_str(), b) == 0;
}

std::vector<std::string> FormatNamesOf(const std::map<std::string, std::string>& formats) {
  std::vector<std::string> names;
  for (const auto& [name, description] : formats) names.push_back(name);
  return names;
}

// emplace keeps the first description when a name comes twice.
std::map<std::string, std::string> LoadFormatList() {
  std::map<std::string, std::string> formats;
  for (auto& [name, description] : BuildFormatList()) formats.emplace(name, description);
  return formats;
}

// A blacklist value of the host under that root: false when the key does not open (see IsHostBlacklisted).
bool ReadBlacklist(HKEY root, const std::string& host, bool* opened) {
  HKEY key = nullptr;
  *opened = RegOpenKeyEx(root, kBlacklistKey, &key) == ERROR_SUCCESS;
  if (!*opened) return false;
  // size goes in as 4, the room in value, and comes back as the stored length. A missing value,
  // another length or a zero means not listed; a 4-byte 1 means listed.
  DWORD value = 0, type = 0, size = sizeof(value);
  const bool set = RegQueryValueEx(key, host, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                   size == sizeof(value) && value != 0;
  RegCloseKey(key);
  return set;
}
}  // namespace

// A failure inside the constructor is reported through *phr while the object is still returned, so
// the caller has to check both.
CUnknown* COrnSplitter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  auto* p = new (std::nothrow) COrnSplitter(pUnk, phr);
  if (p == nullptr && phr) *phr = E_OUTOFMEMORY;
  return p;
}

// The comma expression silences libav's log and starts its network layer before the format list is
// built. m_settings takes its names from m_mapFormats, so m_mapFormats must be declared ahead of
// it in the class.
COrnSplitter::COrnSplitter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter("Ornf dshow source filter", pUnk, &m_csFilter, CLSID_OrnSplitter),
      CAMThread(phr),
      m_mapFormats((av_log_set_callback(nullptr), avformat_network_init(), LoadFormatList())),
      m_settings(this, FormatNamesOf(m_mapFormats)) {
  m_strHostExe = HostExecutableName();
  m_pInputPin = new (std::nothrow) COrnInputPin(this, &m_csFilter, phr);
  if (m_pInputPin == nullptr && phr) *phr = E_OUTOFMEMORY;
  // StopStreaming waits for this event without a timeout. Set from the start, it lets a Stop or
  // CloseSource before the first Pause go through.
  m_evStreamingStarted.Set();
}

COrnSplitter::~COrnSplitter() {
  delete m_pInputPin;
  m_pInputPin = nullptr;
  CloseSource();
  // CloseSource has just moved the output pins to this list, so here both they and the pins of
  // earlier sources are deleted.
  for (COrnOutputPin* pin : m_vDetachedPins) delete pin;
  m_vDetachedPins.clear();
  if (m_pSite) m_pSite->Release();
  CAMThread::Close();
}

HRESULT COrnSplitter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // These interfaces belong to the demuxer. With none open, the request falls through to the base
  // class.
  if (riid == IID_IKeyFrameInfo || riid == IID_ITrackInfo || riid == IID_IAMExtendedSeeking ||
      riid == IID_IAMMediaContent || riid == IID_IPropertyBag || riid == IID_IDSMResourceBag) {
    // The interface handed out holds its own reference on the demuxer, so a Load after this returns leaves
    // it usable; only the look-up itself must not meet a demuxer being released.
    if (const CDemuxerRef demux = GetDemuxer()) return demux->NonDelegatingQueryInterface(riid, ppv);
  }
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IAMStreamSelect) return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == IID_IOrnFSettings || riid == IID_IOrnFSettingsInternal) {
    return GetInterface(static_cast<IOrnFSettingsInternal*>(&m_settings), ppv);
  }
  if (riid == IID_IObjectWithSite) return GetInterface(static_cast<IObjectWithSite*>(this), ppv);
  if (riid == IID_IBufferInfo) return GetInterface(static_cast<IBufferInfo*>(&m_bufferInfo), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT COrnSplitter::GetClassID(CLSID* pClsID) {
  if (pClsID == nullptr) return E_POINTER;
  *pClsID = m_bClsidDisguise ? CLSID_SplitterDisguise : m_clsid;
  return S_OK;
}

HRESULT COrnSplitter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CAutoLock lock(&m_csFilter);
  return CBaseFilter::JoinFilterGraph(pGraph, pName);
}

int COrnSplitter::GetPinCount() {
  CAutoLock lock(&m_csPinList);
  return static_cast<int>(m_vOutputPins.size()) + (m_pInputPin ? 1 : 0);
}

// Index 0 is the input pin and the outputs follow, so GetPin(1) is m_vOutputPins[0]. Without an
// input pin the outputs start at 0. The pin is returned without an added reference.
CBasePin* COrnSplitter::GetPin(int n) {
  CAutoLock lock(&m_csPinList);
  if (m_pInputPin != nullptr) {
    if (n == 0) return m_pInputPin;
    --n;
  }
  if (n < 0 || static_cast<std::size_t>(n) >= m_vOutputPins.size()) return nullptr;
  return m_vOutputPins[n];
}

// ---- Opening and closing

bool COrnSplitter::IsHostBlacklisted() const {
  // With in-memory settings the registry is not consulted at all.
  if (m_settings.IsMemorySettings()) return false;
  const std::string host = Utf16ToUtf8(m_strHostExe);
  bool opened = false;
  const bool machine = ReadBlacklist(HKEY_LOCAL_MACHINE, host, &opened);
  // The user's list counts only when the machine has none.
  if (opened) return machine;
  return ReadBlacklist(HKEY_CURRENT_USER, host, &opened);
}

// Prefers the demuxer still being opened, so a blocking open can be cut short. The call is made
// under m_demuxReach because both pointers are cleared under that lock before their reference is
// dropped.
HRESULT COrnSplitter::AbortDemuxer(int abort, int seconds) {
  std::lock_guard guard(m_demuxReach);
  CBaseDemuxer* demux = m_pOpeningDemux != nullptr ? m_pOpeningDemux : m_pDemux;
  return demux != nullptr ? demux->AbortOpening(abort, seconds) : E_UNEXPECTED;
}

CDemuxerRef COrnSplitter::GetDemuxer() {
  std::lock_guard guard(m_demuxReach);
  return CDemuxerRef(m_pDemux);
}

// Takes the pointer out under the lock but releases outside it, so a demuxer's teardown never runs
// with m_demuxReach held. A second call finds null and does nothing.
void COrnSplitter::ReleaseDemuxer() {
  CBaseDemuxer* demux = nullptr;
  {
    std::lock_guard guard(m_demuxReach);
    std::swap(demux, m_pDemux);
  }
  if (demux != nullptr) demux->NonDelegatingRelease();
}

// m_pDemux must be null on entry: success overwrites it without releasing what it held. The
// reference added here passes to m_pDemux on success and is dropped on failure.
HRESULT COrnSplitter::OpenDemuxer(const std::function<HRESULT(COrnFDemuxer*)>& open) {
  auto* demux = new (std::nothrow) COrnFDemuxer(&m_csFilter, &m_settings);
  if (demux == nullptr) return E_OUTOFMEMORY;
  demux->NonDelegatingAddRef();
  {
    std::lock_guard guard(m_demuxReach);
    m_pOpeningDemux = demux;
  }
  // Runs without m_demuxReach; otherwise AbortDemuxer would block until the open it is meant to
  // interrupt had finished.
  HRESULT hr = open(demux);
  {
    std::lock_guard guard(m_demuxReach);
    m_pOpeningDemux = nullptr;
    if (SUCCEEDED(hr)) m_pDemux = demux;
  }
  if (FAILED(hr)) {
    demux->NonDelegatingRelease();
    return hr;
  }
  hr = BuildOutputs();
  if (FAILED(hr)) {
    // Nothing of a source whose outputs could not be built stays behind.
    TakeOutputsDown();
    ReleaseDemuxer();
  }
  return hr;
}

HRESULT COrnSplitter::CloseSource() {
  CAutoLock lock(&m_csFilter);
  // A demux thread may sit in a full queue: the whole stop sequence runs, not only the exit command.
  if (m_State != State_Stopped) Stop();
  // Needed even after Stop, which ends by lifting the abort again.
  AbortDemuxer(1, 0);
  if (ThreadExists()) {
    CallWorker(CMD_EXIT);
    CAMThread::Close();
  }
  m_State = State_Stopped;
  TakeOutputsDown();
  ReleaseDemuxer();
  return S_OK;
}

// Pins are disconnected and parked in m_vDetachedPins instead of deleted, so pointers obtained
// from GetPin or OutputPinsSnapshot stay valid until the filter is destroyed.
HRESULT COrnSplitter::TakeOutputsDown() {
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  CAutoLock lock(&m_csPinList);
  for (COrnOutputPin* pin : m_vOutputPins) {
    if (IPin* peer = pin->GetConnected()) {
      peer->Disconnect();
      pin->Disconnect();
    }
    m_vDetachedPins.push_back(pin);
  }
  m_vOutputPins.clear();
  m_vStreamingPins.clear();
  return S_OK;
}

// Resets the segment to 0 up to the duration, then adds a pin for each kind of stream found. A
// missing kind is no error, but a source that yields no pin at all gives E_FAIL.
HRESULT COrnSplitter::BuildOutputs() {
  static const char* const kNoSubtitleHosts[] = {"dllhost.exe", "explorer.exe", "powerpnt.exe", "pptview.exe"};
  const bool noSubtitles = std::any_of(std::begin(kNoSubtitleHosts), std::end(kNoSubtitleHosts),
                                       [&](const char* host) { return SameTextIgnoringCase(m_strHostExe, host); });
  const REFERENCE_TIME duration = m_pDemux->GetDuration();
  m_rtSegmentStart = m_rtPosition = m_rtPendingStart = 0;
  m_bPositionFromSeek = true;
  m_rtSegmentStop = m_rtPendingStop = duration;
  m_bStreamingStarted = false;

  HRESULT hr = S_OK;
  const char* container = m_pDemux->GetContainerFormat();
  // hr is shared by the calls below and checked once after the last. A pin enters the list, and
  // its stream becomes active, only when its construction succeeded.
  auto addPin = [&](const CBaseDemuxer::stream* s, LPCWSTR name, CBaseDemuxer::StreamType type) {
    if (s == nullptr) return;
    auto* pin = new (std::nothrow) COrnOutputPin(s->streamInfo->mtypes, name, this, &m_csFilter, &hr, type, container);
    if (pin == nullptr) hr = E_OUTOFMEMORY;
    if (pin == nullptr || FAILED(hr)) {
      delete pin;
      return;
    }
    pin->m_nStreamId = s->pid;
    {
      CAutoLock lock(&m_csPinList);
      m_vOutputPins.push_back(pin);
    }
    m_pDemux->SetActiveStream(type, s->pid);
  };
  addPin(m_pDemux->SelectVideoStream(), u"Video", CBaseDemuxer::video);
  // Selected before the subtitle because its language feeds that choice; without audio an empty
  // language is passed.
  const CBaseDemuxer::stream* audio = m_pDemux->SelectAudioStream(PreferredAudioLanguages());
  addPin(audio, u"Audio", CBaseDemuxer::audio);
  const CBaseDemuxer::stream* sub =
      m_pDemux->SelectSubtitleStream(SubtitleSelectors(), audio ? audio->language : std::string());
  if (!noSubtitles) addPin(sub, u"Subtitle", CBaseDemuxer::subtitle);
  if (FAILED(hr)) return hr;
  CAutoLock lock(&m_csPinList);
  return m_vOutputPins.empty() ? E_FAIL : S_OK;
}

HRESULT COrnSplitter::OpenFromInputPin() {
  if (IsHostBlacklisted()) return E_FAIL;
  // Must come before OpenDemuxer, which expects m_pDemux to be empty.
  ReleaseDemuxer();
  AVIOContext* avio = nullptr;
  HRESULT hr = m_pInputPin->GetAVIOContext(&avio);
  if (FAILED(hr)) return hr;
  std::u16string fileName;
  BOOL fileReader = FALSE;
  IPin* peer = m_pInputPin->GetConnected();
  // The file name is optional: it stays empty when the upstream filter has no IFileSourceFilter or
  // reports no name. GetCurFile allocates the string, so it is freed here once copied.
  if (CGraphRef<IBaseFilter> upstream = PinFilter(peer)) {
    IFileSourceFilter* fs = nullptr;
    if (SUCCEEDED(upstream->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&fs)))) {
      LPOLESTR name = nullptr;
      if (SUCCEEDED(fs->GetCurFile(&name, nullptr)) && name != nullptr) {
        fileName = name;
        CoTaskMemFree(name);
      }
      fs->Release();
    }
    CLSID clsid{};
    fileReader = SUCCEEDED(upstream->GetClassID(&clsid)) && clsid == CLSID_AsyncFileReader;
  }
  const char* format = m_pInputPin->CurrentMediaType().subtype == MEDIASUBTYPE_MPEG2_TRANSPORT ? "mpegts" : nullptr;
  // Capturing by reference works because OpenDemuxer calls the function before it returns, while
  // fileName and avio still exist.
  return OpenDemuxer([&](COrnFDemuxer* demux) {
    return demux->OpenSource(avio, fileName.c_str(), format, FALSE, fileReader);
  });
}

// ---- State

HRESULT COrnSplitter::Pause() {
  CAutoLock lock(&m_csFilter);
  if (m_pDemux == nullptr) return E_UNEXPECTED;
  // Read before the base call, which changes m_State. Pausing from running leaves the demux thread
  // and the settings as they are.
  const bool wasStopped = m_State == State_Stopped;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  if (wasStopped) {
    m_pDemux->SettingsChanged(&m_settings);
    if (!ThreadExists()) {
      // Reset before the thread is created; done afterwards, it could wipe out a signal the new
      // thread had already given, and the next Stop would wait forever.
      m_evStreamingStarted.Reset();
      if (!Create()) {
        // Nobody will set it otherwise, and the next Stop waits for it.
        m_evStreamingStarted.Set();
        return E_FAIL;
      }
    }
  }
  return S_OK;
}

// A success code such as S_FALSE from the base is turned into S_OK.
HRESULT COrnSplitter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_csFilter);
  const HRESULT hr = CBaseFilter::Run(tStart);
  return FAILED(hr) ? hr : S_OK;
}

// Stop holds m_csFilter throughout, so the demux thread must not need that lock to signal its
// start or to answer CMD_EXIT, or both sides would wait on each other.
HRESULT COrnSplitter::StopStreaming() {
  m_evStreamingStarted.Wait(INFINITE);
  AbortDemuxer(1, 0);
  m_bSeekFlush = true;
  // Comes before CMD_EXIT: the demux thread may be waiting in QueuePacket on a full queue, and the
  // flush makes that call return so the thread can take the command.
  BeginFlushOutputs();
  if (ThreadExists()) {
    CallWorker(CMD_EXIT);
    CAMThread::Close();
  }
  EndFlushOutputs();
  m_bSeekFlush = false;
  m_evFlushDone.Set();
  // Lifts the abort so the same demuxer can be read again after the next Pause.
  AbortDemuxer(0, 0);
  return S_OK;
}

// The demux thread is gone before the base stops the pins, so no packet is queued to a pin that is
// shutting down.
HRESULT COrnSplitter::Stop() {
  CAutoLock lock(&m_csFilter);
  StopStreaming();
  const HRESULT hr = CBaseFilter::Stop();
  return FAILED(hr) ? hr : S_OK;
}

// Copies the pointers so that callers work on the pins without holding m_csPinList. Ending a flush
// can wait for a delivery in progress, which would otherwise block everyone needing the list.
std::vector<COrnOutputPin*> COrnSplitter::OutputPinsSnapshot() {
  CAutoLock lock(&m_csPinList);
  return m_vOutputPins;
}

void COrnSplitter::BeginFlushOutputs() {
  for (COrnOutputPin* pin : OutputPinsSnapshot()) pin->DeliverBeginFlush();
}

void COrnSplitter::EndFlushOutputs() {
  for (COrnOutputPin* pin : OutputPinsSnapshot()) pin->DeliverEndFlush();
}

// ---- Site, buffers, settings owner

HRESULT COrnSplitter::SetSite(IUnknown* pUnkSite) {
  // The new site is referenced before the old one is released, so setting the same site again
  // cannot destroy it. Null clears the site.
  if (pUnkSite) pUnkSite->AddRef();
  if (m_pSite) m_pSite->Release();
  m_pSite = pUnkSite;
  return S_OK;
}

HRESULT COrnSplitter::GetSite(REFIID riid, void** ppvSite) {
  if (ppvSite == nullptr) return E_POINTER;
  *ppvSite = nullptr;
  if (m_pSite == nullptr) return E_FAIL;
  const HRESULT hr = m_pSite->QueryInterface(riid, ppvSite);
  return FAILED(hr) || *ppvSite == nullptr ? E_NOINTERFACE : S_OK;
}

int COrnSplitter::GetOutputPinCount() {
  CAutoLock lock(&m_csPinList);
  return static_cast<int>(m_vOutputPins.size());
}

// index counts output pins only, so 0 here is the pin that GetPin returns for 1 when there is an
// input pin.
HRESULT COrnSplitter::GetQueueFill(int index, int* packets, int* bytes) {
  CAutoLock lock(&m_csPinList);
  if (index < 0 || static_cast<std::size_t>(index) >= m_vOutputPins.size()) return E_FAIL;
  m_vOutputPins[index]->GetQueueFill(packets, bytes);
  return S_OK;
}

// With a low-water mark of 50, a pin holding 49 packets is dry and one holding 50 is not. Subtitle
// pins are left out because their packets are sparse and they would count as dry nearly all the
// time.
bool COrnSplitter::SomeStreamingPinRunsDry() {
  CAutoLock lock(&m_csPinList);
  for (COrnOutputPin* pin : m_vStreamingPins) {
    if (pin->IsConnected() && !pin->IsSubtitlePin() &&
        pin->QueuedPackets() < static_cast<std::size_t>(pin->LowWater())) {
      return true;
    }
  }
  return false;
}

void COrnSplitter::RecomputeQueueLimits() {
  for (COrnOutputPin* pin : OutputPinsSnapshot()) pin->UpdateQueueLimits();
}

// The caller owns the returned copy. Null means no connected output pin carries that stream.
AM_MEDIA_TYPE* COrnSplitter::GetOutputPinMediaType(int streamId) {
  // The pin lock is taken inside the pin-list lock, as everywhere.
  CAutoLock lock(&m_csPinList);
  for (COrnOutputPin* pin : m_vOutputPins) {
    if (pin->m_nStreamId == streamId && pin->IsConnected()) return pin->CopyDeliveredType();
  }
  return nullptr;
}

// Unlike the base method this adds a reference, which the caller must release. GetGraphFilters
// therefore calls the base version and has nothing to release.
IFilterGraph* COrnSplitter::GetFilterGraph() {
  IFilterGraph* graph = CBaseFilter::GetFilterGraph();
  if (graph) graph->AddRef();
  return graph;
}

std::vector<GraphFilterInfo> COrnSplitter::GetGraphFilters() {
  std::vector<GraphFilterInfo> filters;
  IFilterGraph* graph = CBaseFilter::GetFilterGraph();
  IEnumFilters* en = nullptr;
  if (graph == nullptr || FAILED(graph->EnumFilters(&en))) return filters;
  IBaseFilter* f = nullptr;
  // Next hands over a reference to each filter, released at the end of the pass. If the graph
  // changes meanwhile, Next stops returning S_OK and the list holds what was gathered so far.
  while (en->Next(1, &f, nullptr) == S_OK) {
    GraphFilterInfo info{};
    f->GetClassID(&info.clsid);
    for (auto& pin : FilterPins(f, PINDIR_INPUT)) {
      AM_MEDIA_TYPE mt{};
      // Fails for an unconnected pin, which is skipped; the filter is still listed, perhaps with
      // no subtypes.
      if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
        info.connectedInputSubtypes.push_back(mt.subtype);
        FreeMediaType(mt);
      }
    }
    filters.push_back(info);
    f->Release();
  }
  en->Release();
  return filters;
}

// The splitter's stream choice as a client sees it: the settings turned into the demuxer's choice rules,
// IAMStreamSelect over every stream (and title), and switching a pin to another stream of its type.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/graph/GraphPins.h"
#include "splitter/OrnOutputPin.h"
#include "splitter/OrnSplitter.h"
#include "splitter/SubtitleSelectors.h"

namespace {
constexpr DWORD kTitleGroup = 18;

// Code page 1252 for 0x80-0x9F; the rest of the page equals the first 256 code points.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0 || i + more >= s.size() + (more == 0 ? 1 : 0)) return false;
    for (int k = 1; k <= more; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += 1 + more;
  }
  return true;
}

// Strict UTF-8 first, then the ANSI page (which reads every byte).
std::u16string StreamName(const std::string& text) {
  if (IsValidUtf8(text)) return Utf8ToUtf16(text);
  std::u16string out;
  for (unsigned char c : text) out += (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : char16_t(c);
  return out;
}

WCHAR* TaskString(const std::u16string& s) {
  const std::size_t bytes = (s.size() + 1) * sizeof(WCHAR);
  auto* p = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
  if (p) std::memcpy(p, s.c_str(), bytes);
  return p;
}
}  // namespace

std::list<std::string> COrnSplitter::PreferredAudioLanguages() {
  WCHAR* langs = nullptr;
  m_settings.GetPrefAudioLangs(&langs);
  const std::string text = langs ? Utf16ToUtf8(langs) : std::string();
  CoTaskMemFree(langs);
  return SplitLanguageList(text);
}

std::list<SubtitleSelector> COrnSplitter::SubtitleSelectors() {
  WCHAR* sub = nullptr;
  WCHAR* advanced = nullptr;
  m_settings.GetPrefSubLangs(&sub);
  m_settings.GetSubtitleAdvanced(&advanced);
  const std::string subText = sub ? Utf16ToUtf8(sub) : std::string();
  const std::string advText = advanced ? Utf16ToUtf8(advanced) : std::string();
  CoTaskMemFree(sub);
  CoTaskMemFree(advanced);
  const int mode = m_settings.GetSubtitleMode();
  return ParseSubtitleSelectors(
      SubtitleSelectorTokens(mode, SplitLanguageList(subText), PreferredAudioLanguages(), advText), mode);
}

COrnOutputPin* COrnSplitter::FindPinForStream(int pid) {
  CAutoLock lock(&m_csPinList);
  for (COrnOutputPin* pin : m_vOutputPins) {
    if (pin->m_nStreamId == pid) return pin;
  }
  return nullptr;
}

// The stream records are the demuxer's, guarded by the filter lock: a Load replaces the demuxer and a switch
// of the sound relabels the forced-subtitle record under it. Count and Info read them under it; a client
// that calls them therefore waits out an open or a seek, never the other way round (neither the demux thread
// nor a delivery thread calls them).
HRESULT COrnSplitter::Count(DWORD* pcStreams) {
  if (pcStreams == nullptr) return E_POINTER;
  CAutoLock lock(&m_csFilter);
  if (m_pDemux == nullptr) return E_UNEXPECTED;
  DWORD n = 0;
  for (int t = 0; t < 3; ++t) n += static_cast<DWORD>(m_pDemux->GetStreams(CBaseDemuxer::StreamType(t))->size());
  const int titles = m_pDemux->GetNumTitles();
  if (titles > 1) n += static_cast<DWORD>(titles);
  *pcStreams = n;
  return S_OK;
}

HRESULT COrnSplitter::Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
                           WCHAR** ppszName, IUnknown** ppObject, IUnknown** ppUnk) {
  CAutoLock lock(&m_csFilter);
  if (m_pDemux == nullptr) return E_UNEXPECTED;
  if (ppObject) *ppObject = nullptr;
  if (ppUnk) *ppUnk = nullptr;
  LONG i = lIndex;
  for (int t = 0; t < 3; ++t) {
    const CBaseDemuxer::CStreamList& list = *m_pDemux->GetStreams(CBaseDemuxer::StreamType(t));
    if (i < 0) return S_FALSE;
    if (static_cast<std::size_t>(i) < list.size()) {
      const CBaseDemuxer::stream& s = list[i];
      if (ppmt) {
        *ppmt = s.streamInfo && !s.streamInfo->mtypes.empty() ? CreateMediaType(&s.streamInfo->mtypes.front())
                                                              : nullptr;
      }
      if (pdwFlags) {
        *pdwFlags = FindPinForStream(s.pid) ? (AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE) : 0;
      }
      if (pdwGroup) *pdwGroup = static_cast<DWORD>(t);
      std::u16string name;
      if (s.pid == NO_SUBTITLE_PID) {
        if (plcid) *plcid = 0xFFFFFFFF;
        name = u"S: No subtitles";
      } else {
        if (plcid) *plcid = s.lcid;
        name = s.pid == FORCED_SUBTITLE_PID ? u"S: Forced Subtitles (auto)"
                                            : StreamName(s.streamInfo ? s.streamInfo->codecInfo : "");
      }
      if (ppszName) *ppszName = TaskString(name);
      return S_OK;
    }
    i -= static_cast<LONG>(list.size());
  }
  const int titles = m_pDemux->GetNumTitles();
  if (titles <= 1 || i >= titles) return S_FALSE;
  if (ppmt) *ppmt = nullptr;
  if (pdwFlags) *pdwFlags = m_pDemux->GetTitle() == i ? 3 : 0;
  if (pdwGroup) *pdwGroup = kTitleGroup;
  if (ppszName) {
    WCHAR* title = nullptr;
    *ppszName = SUCCEEDED(m_pDemux->GetTitleInfo(i, nullptr, &title)) ? title : nullptr;
  }
  return S_OK;
}

COrnSplitter::EnableStep COrnSplitter::FindEnableStepLocked(LONG index, StreamSwitch* to) {
  LONG i = index;
  for (int t = 0; t < 3; ++t) {
    const CBaseDemuxer::CStreamList& list = *m_pDemux->GetStreams(CBaseDemuxer::StreamType(t));
    if (i < 0 || static_cast<std::size_t>(i) >= list.size()) {
      i -= static_cast<LONG>(list.size());
      continue;
    }
    const auto carried = std::find_if(list.begin(), list.end(),
                                      [&](const CBaseDemuxer::stream& s) { return FindPinForStream(s.pid); });
    if (carried == list.end()) return EnableStep::kNothing;
    to->oldPid = carried->pid;
    to->newPid = list[i].pid;
    if (list[i].streamInfo) to->mtypes.assign(list[i].streamInfo->mtypes.begin(), list[i].streamInfo->mtypes.end());
    return to->oldPid == to->newPid ? EnableStep::kAlreadyCarried : EnableStep::kSwitch;
  }
  const int titles = m_pDemux->GetNumTitles();
  if (titles <= 1 || i < 0 || i >= titles || FAILED(m_pDemux->SetTitle(i))) return EnableStep::kNothing;
  return EnableStep::kTitleChanged;
}

HRESULT COrnSplitter::Enable(LONG lIndex, DWORD dwFlags) {
  StreamSwitch to;
  EnableStep step = EnableStep::kNothing;
  {
    // What a switch needs of the records is copied under the lock: the switch runs outside it (the graph
    // is stopped around it) while a Load or another switch may change the records.
    CAutoLock lock(&m_csFilter);
    if (m_pDemux == nullptr) return E_UNEXPECTED;
    if (!(dwFlags & AMSTREAMSELECTENABLE_ENABLE)) return E_NOTIMPL;
    step = FindEnableStepLocked(lIndex, &to);
  }
  switch (step) {
    case EnableStep::kSwitch: return SwitchStream(to);
    case EnableStep::kAlreadyCarried: return S_OK;
    case EnableStep::kNothing: return S_FALSE;
    case EnableStep::kTitleChanged: break;
  }
  if (IFilterGraph* graph = CBaseFilter::GetFilterGraph()) {
    IMediaSeeking* seeking = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
      LONGLONG zero = 0;
      seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
      seeking->Release();
    }
  }
  NotifyEvent(EC_LENGTH_CHANGED, 0, 0);
  return S_FALSE;
}

// The forced-subtitle pin takes the record's type, which the demuxer relabelled (under the filter lock) for the
// new sound.
void COrnSplitter::RenewForcedSubtitlePin() {
  CAutoLock lock(&m_csFilter);
  COrnOutputPin* forced = FindPinForStream(FORCED_SUBTITLE_PID);
  const CBaseDemuxer::stream* record = forced && m_pDemux ? m_pDemux->FindStream(FORCED_SUBTITLE_PID) : nullptr;
  if (record && record->streamInfo && !record->streamInfo->mtypes.empty()) {
    forced->SetPendingType(&record->streamInfo->mtypes[0]);
  }
}

HRESULT COrnSplitter::SwitchStream(const StreamSwitch& to) {
  if (!m_bStreamingStarted) {
    const std::string host = Utf16ToUtf8(m_strHostExe);
    if (strcasecmp(host.c_str(), "wmplayer.exe") == 0 || strcasecmp(host.c_str(), "ehshell.exe") == 0) return S_OK;
  }
  COrnOutputPin* pin = FindPinForStream(to.oldPid);
  if (pin == nullptr) return E_FAIL;
  const std::vector<CMediaType>& mtypes = to.mtypes;
  auto changePin = [&]() -> HRESULT {
    CAutoLock lock(&m_csFilter);
    // A Load or another switch since Enable looked: the pin no longer carries the stream this switch is from.
    if (m_pDemux == nullptr || FindPinForStream(to.oldPid) != pin) return E_FAIL;
    {
      CAutoLock pins(&m_csPinList);  // the stream ids are read under it
      pin->m_nStreamId = to.newPid;
    }
    m_pDemux->SetActiveStream(CBaseDemuxer::StreamType(pin->m_nStreamType), to.newPid);
    pin->SetMediaTypes(mtypes);
    return S_OK;
  };
  if (!pin->IsConnected()) return changePin();
  // A connected pin: the graph stops around the change (never under the filter lock: Stop takes it).
  IFilterGraph* graph = CBaseFilter::GetFilterGraph();
  IMediaControl* control = nullptr;
  OAFilterState state = State_Stopped;
  if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)))) {
    control->GetState(10, &state);
    control->Stop();
  }
  const HRESULT changed = changePin();
  IPin* peer = SUCCEEDED(changed) ? pin->GetConnected() : nullptr;
  std::size_t accepted = mtypes.size();
  for (std::size_t k = 0; peer && k < mtypes.size(); ++k) {
    if (peer->QueryAccept(&mtypes[k]) == S_OK) {
      accepted = k;
      break;
    }
  }
  const std::size_t chosen = accepted < mtypes.size() ? accepted : 0;
  HRESULT hr = E_FAIL;
  IStreamSwitchSite* site = nullptr;
  if (FAILED(changed)) {
    hr = changed;  // nothing to switch; the graph's state is still restored
  } else if (m_pSite && SUCCEEDED(m_pSite->QueryInterface(IID_IStreamSwitchSite, reinterpret_cast<void**>(&site)))) {
    hr = site->SwitchPin(graph, pin);
    site->Release();
    if (hr == S_FALSE && !mtypes.empty()) pin->SetPendingType(&mtypes[chosen]);
  }
  if (FAILED(hr) && SUCCEEDED(changed)) {
    const bool removeAudio = m_settings.GetStreamSwitchRemoveAudio() != FALSE;
    CGraphRef<IBaseFilter> downstream = peer ? PinFilter(peer) : CGraphRef<IBaseFilter>();
    if (pin->m_nStreamType == 0 || !downstream) {
      if (!mtypes.empty()) pin->SetPendingType(&mtypes[chosen]);
      hr = S_OK;
    } else if (pin->m_nStreamType == 2 || (!removeAudio && accepted < mtypes.size())) {
      hr = ReconnectPin(pin, &mtypes[chosen]);
    } else {
      IGraphBuilder* builder = nullptr;
      hr = graph ? graph->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&builder)) : E_NOINTERFACE;
      if (SUCCEEDED(hr)) {
        builder->RemoveFilter(downstream.get());
        hr = builder->Render(pin);
        builder->Release();
      }
    }
    if (pin->m_nStreamType == 1 && m_settings.GetPGSForcedStream()) RenewForcedSubtitlePin();
  }
  if (control) {
    if (state == State_Paused) hr = control->Pause();
    else if (state == State_Running) hr = control->Run();
    control->Release();
  }
  return hr;
}

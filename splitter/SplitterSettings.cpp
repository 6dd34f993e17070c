/*
 * Hands out and changes one splitter filter's settings, and passes changes on to the registry and
 * the demuxer. A successful setter changes the member first and then runs SaveSettings, which
 * writes the complete record from the members and, as its last step, gives the demuxer this
 * object. In memory-only mode the registry step drops out and the demuxer is still told. The two
 * queue setters also have the owner recompute its queue limits between storing and saving. Strings
 * and name lists leave as task-memory copies that belong to the caller. The remaining queries are
 * answered from the owner's graph, pins and current demuxer.
 */
#include "splitter/SplitterSettings.h"

#include <strings.h>

#include <cstring>

#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"
#include "platform/registry/Registry.h"
#include "splitter/BaseDemuxer.h"

namespace {

// Class ids of the decoders whose presence decides the VC-1 time-stamp mode.
constexpr CLSID CLSID_OrnVideo = MakeGuid("9A1C746A-6490-471E-A550-8A2E16D69672");
constexpr CLSID CLSID_Vc1MatroskaDecoder = MakeGuid("FE1A08EE-C1D6-483A-99C6-A38E9F862899");
constexpr CLSID CLSID_Vc1DecoderA = MakeGuid("008BAC12-FBAF-497B-9670-BC6F6FBAE2C4");
constexpr CLSID CLSID_Vc1DecoderB = MakeGuid("0B0EFF97-C750-462C-9488-B10E7D87F1A6");
constexpr CLSID CLSID_Vc1WrapperA = MakeGuid("E1A8B82A-32CE-4B0D-BE0D-AA68C772E423");
constexpr CLSID CLSID_Vc1WrapperB = MakeGuid("94297043-BD82-4DFD-B0DE-8177739C6D20");
constexpr GUID MEDIASUBTYPE_WVC1 = MakeGuid("31435657-0000-0010-8000-00AA00389B71");

// Empty text yields S_OK with a null pointer, not an empty string, so callers have to test the
// pointer as well as the result.
HRESULT CopyOut(const std::u16string& text, WCHAR** ppOut) {
  if (ppOut == nullptr) return E_POINTER;
  *ppOut = nullptr;
  if (text.empty()) return S_OK;
  // Bytes, not characters, with the terminator included: "eng" takes (3 + 1) * 2 = 8.
  const std::size_t bytes = (text.size() + 1) * sizeof(WCHAR);
  auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), bytes);
  *ppOut = copy;
  return S_OK;
}

void SetDword(HKEY key, const char* name, int value) {
  const DWORD data = static_cast<DWORD>(value);
  RegSetValueEx(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
}

// The registry takes a size in bytes, and a REG_SZ value's size includes its terminator, hence the
// + 1 before the multiplication.
void SetWideString(HKEY key, const char* name, const std::u16string& value) {
  RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

// The value name a format gets: its name as at most 79 wide characters.
std::string FormatValueName(const std::string& format) {
  std::u16string wide = Utf8ToUtf16(format);
  // The cut is made on the UTF-16 form, so the limit counts 16-bit units and not UTF-8 bytes.
  if (wide.size() > 79) wide.resize(79);
  return Utf16ToUtf8(wide);
}

// The result of the creation is not passed on: the opening alone decides, so a key that exists but
// cannot be created still works. The first handle is closed here; the caller closes the returned
// one, or gets null.
HKEY CreateAndOpen(const char* path) {
  HKEY created = nullptr, opened = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, path, &created) == ERROR_SUCCESS) RegCloseKey(created);
  if (RegOpenKeyEx(HKEY_CURRENT_USER, path, &opened) != ERROR_SUCCESS) return nullptr;
  return opened;
}

}  // namespace

CSplitterSettings::CSplitterSettings(ISplitterSettingsOwner* pOwner, const std::vector<std::string>& formatNames)
    : m_pOwner(pOwner) {
  // The names must be in the map before LoadDefaults, which only resets entries it finds there. A
  // name listed twice ends up as one switch.
  for (const std::string& name : formatNames) m_formats[name] = 1;
  LoadDefaults();
}

// The record keeps no reference count of its own. A reference taken on it holds the whole filter,
// and the filter's QueryInterface decides which interfaces can be reached from here.
HRESULT CSplitterSettings::QueryInterface(REFIID riid, void** ppv) {
  return m_pOwner->GetOwner()->QueryInterface(riid, ppv);
}
ULONG CSplitterSettings::AddRef() { return m_pOwner->GetOwner()->AddRef(); }
ULONG CSplitterSettings::Release() { return m_pOwner->GetOwner()->Release(); }

// Only the members change: nothing is saved, the demuxer is not told and queue limits are not
// recomputed. The memory-only flag keeps its value, which SetMemorySettings relies on.
void CSplitterSettings::LoadDefaults() {
  m_trayIcon = 0;
  m_prefAudioLangs.clear();
  m_prefSubLangs.clear();
  m_subtitleAdvanced.clear();
  m_subtitleMode = 2;
  m_PGSForcedStream = 1;
  m_PGSOnlyForced = 0;
  m_vc1TimestampMode = 2;
  m_substreams = 1;
  m_matroskaExternalSegments = 1;
  m_streamSwitchRemoveAudio = 0;
  m_impairedAudio = 0;
  m_preferHighQualityAudio = 1;
  m_queueMaxPackets = 350;
  m_queueMaxSize = 256;
  m_networkAnalysisDuration = 1000;
  for (auto& entry : m_formats) entry.second = 1;
}

// Switching in either direction discards the values set so far, so the mode has to be chosen
// before other setters are called.
HRESULT CSplitterSettings::SetMemorySettings(BOOL bMemory) {
  m_bMemorySettings = bMemory;
  LoadDefaults();
  return S_OK;
}

// The member must change before the save, because SaveSettings takes its values from the members.
// In memory-only mode the result is S_FALSE, which still counts as success.
HRESULT CSplitterSettings::Store(std::atomic<int>& member, int value) {
  member = value;
  return SaveSettings();
}

HRESULT CSplitterSettings::StoreString(std::u16string& member, const WCHAR* value) {
  member = value ? std::u16string(value) : std::u16string();  // a null string counts as empty
  return SaveSettings();
}

HRESULT CSplitterSettings::GetPrefAudioLangs(WCHAR** ppLangs) { return CopyOut(m_prefAudioLangs, ppLangs); }
HRESULT CSplitterSettings::SetPrefAudioLangs(const WCHAR* langs) { return StoreString(m_prefAudioLangs, langs); }
HRESULT CSplitterSettings::GetPrefSubLangs(WCHAR** ppLangs) { return CopyOut(m_prefSubLangs, ppLangs); }
HRESULT CSplitterSettings::SetPrefSubLangs(const WCHAR* langs) { return StoreString(m_prefSubLangs, langs); }
HRESULT CSplitterSettings::GetSubtitleAdvanced(WCHAR** ppAdvanced) { return CopyOut(m_subtitleAdvanced, ppAdvanced); }
HRESULT CSplitterSettings::SetSubtitleAdvanced(const WCHAR* pAdvanced) {
  return StoreString(m_subtitleAdvanced, pAdvanced);
}

// Only names given to the constructor can be switched; an unknown one fails without being added,
// saved or announced.
HRESULT CSplitterSettings::SetFormatSwitch(const char* strFormat, BOOL bEnabled) {
  if (strFormat == nullptr) return E_FAIL;
  const auto it = m_formats.find(strFormat);
  if (it == m_formats.end()) return E_FAIL;
  it->second = bEnabled;
  return SaveSettings();
}

BOOL CSplitterSettings::GetFormatSwitch(const char* strFormat) {
  if (strFormat == nullptr) return FALSE;
  const auto it = m_formats.find(strFormat);
  return it == m_formats.end() ? FALSE : it->second;
}

HRESULT CSplitterSettings::SetQueueMaxSize(int dwMaxSize) {
  m_queueMaxSize = dwMaxSize;
  // Comes after the store, since the owner computes the limits from the settings as they stand at
  // this call.
  m_pOwner->RecomputeQueueLimits();
  return SaveSettings();
}

HRESULT CSplitterSettings::SetQueueMaxPackets(int dwMaxPackets) {
  m_queueMaxPackets = dwMaxPackets;
  m_pOwner->RecomputeQueueLimits();
  return SaveSettings();
}

HRESULT CSplitterSettings::GetFormatNames(char*** pppszFormats, UINT* pnFormats) {
  if (pppszFormats == nullptr || pnFormats == nullptr) return E_POINTER;
  *pppszFormats = nullptr;
  *pnFormats = static_cast<UINT>(m_formats.size());
  // Room for at least one pointer, so that an empty map does not ask for zero bytes and still
  // gives a non-null array with a count of 0.
  auto** names = static_cast<char**>(CoTaskMemAlloc(sizeof(char*) * (m_formats.size() ? m_formats.size() : 1)));
  if (names == nullptr) return E_OUTOFMEMORY;
  std::size_t made = 0;
  for (const auto& entry : m_formats) {
    names[made] = static_cast<char*>(CoTaskMemAlloc(entry.first.size() + 1));
    if (names[made] == nullptr) {
      // Undoes a partial list: if the third name fails, made is 2, so names 0 and 1 are freed and
      // then the array. The caller's array pointer is still null at this point.
      for (std::size_t i = 0; i < made; ++i) CoTaskMemFree(names[i]);
      CoTaskMemFree(names);
      return E_OUTOFMEMORY;
    }
    std::memcpy(names[made], entry.first.c_str(), entry.first.size() + 1);
    ++made;
  }
  *pppszFormats = names;
  return S_OK;
}

void CSplitterSettings::NotifyDemuxer() {
  // The reference lives as long as the if statement, so the demuxer stays held during the call
  // even if a load replaces it. Without a source nothing happens.
  if (CDemuxerRef demuxer = m_pOwner->GetDemuxer()) demuxer->SettingsChanged(this);
}

void CSplitterSettings::WriteValues(HKEY key) {
  SetDword(key, "TrayIcon", m_trayIcon);
  SetWideString(key, "prefAudioLangs", m_prefAudioLangs);
  SetWideString(key, "prefSubLangs", m_prefSubLangs);
  SetWideString(key, "subtitleAdvanced", m_subtitleAdvanced);
  SetDword(key, "subtitleMode", m_subtitleMode);
  SetDword(key, "PGSForcedStream", m_PGSForcedStream);
  SetDword(key, "PGSOnlyForced", m_PGSOnlyForced);
  SetDword(key, "vc1TimestampMode", m_vc1TimestampMode);
  SetDword(key, "substreams", m_substreams);
  SetDword(key, "MatroskaExternalSegments", m_matroskaExternalSegments);
  SetDword(key, "StreamSwitchRemoveAudio", m_streamSwitchRemoveAudio);
  SetDword(key, "PreferHighQualityAudio", m_preferHighQualityAudio);
  SetDword(key, "ImpairedAudio", m_impairedAudio);
  SetDword(key, "QueueMaxSize", m_queueMaxSize);
  SetDword(key, "NetworkAnalysisDuration", m_networkAnalysisDuration);
  SetDword(key, "QueueMaxPackets", m_queueMaxPackets);
}

void CSplitterSettings::WriteFormats(HKEY key) {
  for (const auto& entry : m_formats) SetDword(key, FormatValueName(entry.first).c_str(), entry.second);
}

HRESULT CSplitterSettings::SaveSettings() {
  if (m_bMemorySettings) {
    NotifyDemuxer();
    return S_FALSE;
  }
  // A key that cannot be opened is skipped: registry trouble never fails a setter.
  if (HKEY key = CreateAndOpen(kSplitterSettingsKey)) {
    WriteValues(key);
    RegCloseKey(key);
  }
  // Opened separately from the settings key, so failing to open one does not keep the other from
  // being written.
  if (HKEY key = CreateAndOpen(kSplitterFormatsKey)) {
    WriteFormats(key);
    RegCloseKey(key);
  }
  NotifyDemuxer();
  return S_OK;
}

BOOL CSplitterSettings::QueryVc1DecoderInGraph() {
  const char* container = GetContainerFormatName();
  // Compares the first 8 characters only, ignoring case, so "matroska,webm" matches while
  // "mov,mp4" does not. Without a demuxer the name is null and this is false.
  const bool matroska = container != nullptr && strncasecmp(container, "matroska", 8) == 0;
  for (const GraphFilterInfo& filter : m_pOwner->GetGraphFilters()) {
    const CLSID& clsid = filter.clsid;
    if (clsid == CLSID_OrnVideo) return TRUE;
    if (clsid == CLSID_Vc1MatroskaDecoder && matroska) return TRUE;
    if (clsid == CLSID_Vc1DecoderA || clsid == CLSID_Vc1DecoderB) return TRUE;
    // For these two classes being in the graph is not enough: a connected input must carry WVC1.
    // The classes above count by presence alone, one of them just for Matroska sources.
    if (clsid == CLSID_Vc1WrapperA || clsid == CLSID_Vc1WrapperB) {
      for (const GUID& subtype : filter.connectedInputSubtypes)
        if (subtype == MEDIASUBTYPE_WVC1) return TRUE;
    }
  }
  return FALSE;
}

const char* CSplitterSettings::GetContainerFormatName() {
  const CDemuxerRef demuxer = m_pOwner->GetDemuxer();
  return demuxer ? demuxer->GetContainerFormat() : nullptr;
}

AM_MEDIA_TYPE* CSplitterSettings::GetPinMediaType(int streamId) { return m_pOwner->GetOutputPinMediaType(streamId); }

// The reference added by the owner passes to the caller, who must release it.
IFilterGraph* CSplitterSettings::GetGraph() { return m_pOwner->GetFilterGraph(); }

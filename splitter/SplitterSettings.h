#pragma once
// CSplitterSettings: the settings record of one splitter filter behind IOrnFSettingsInternal. A new record
// always starts from the defaults (nothing reads the registry back); setters store the value and write the
// whole record to HKCU "Software\Orn\Splitter", or, in memory-only mode, only tell the demuxer.
//
// The record lives inside the filter: its IUnknown methods forward to the filter, and what it needs of the
// filter (demuxer, output pins, graph) it asks through ISplitterSettingsOwner.
#include <atomic>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "splitter/OrnFSettings.h"

#include "splitter/DemuxerRef.h"

// A filter of the graph: its class and the subtypes its connected input pins carry.
struct GraphFilterInfo {
  CLSID clsid;
  std::vector<GUID> connectedInputSubtypes;
};

class ISplitterSettingsOwner {
 public:
  virtual IUnknown* GetOwner() = 0;
  // The current demuxer, held for the caller (a Load may replace it meanwhile); empty without a source.
  virtual CDemuxerRef GetDemuxer() = 0;
  // Every output pin recomputes its queue limits from the settings now.
  virtual void RecomputeQueueLimits() = 0;
  // A new copy of the connection type of the output pin carrying that stream; null when none.
  virtual AM_MEDIA_TYPE* GetOutputPinMediaType(int streamId) = 0;
  // The graph the filter joined, with a reference added; null outside a graph.
  virtual IFilterGraph* GetFilterGraph() = 0;
  virtual std::vector<GraphFilterInfo> GetGraphFilters() = 0;

 protected:
  ~ISplitterSettingsOwner() = default;
};

inline constexpr char kSplitterSettingsKey[] = "Software\\Orn\\Splitter";
inline constexpr char kSplitterFormatsKey[] = "Software\\Orn\\Splitter\\Formats";

class CSplitterSettings : public IOrnFSettingsInternal {
 public:
  // formatNames: the demuxer's format list; each gets a switch, on by default.
  CSplitterSettings(ISplitterSettingsOwner* pOwner, const std::vector<std::string>& formatNames);

  // IUnknown, forwarded to the owning filter.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT SetMemorySettings(BOOL bMemory) override;
  HRESULT GetPrefAudioLangs(WCHAR** ppLangs) override;
  HRESULT SetPrefAudioLangs(const WCHAR* langs) override;
  HRESULT GetPrefSubLangs(WCHAR** ppLangs) override;
  HRESULT SetPrefSubLangs(const WCHAR* langs) override;
  int GetSubtitleMode() override { return m_subtitleMode; }
  HRESULT SetSubtitleMode(int mode) override { return Store(m_subtitleMode, mode); }
  BOOL GetRetiredSettingA() override { return FALSE; }
  HRESULT SetRetiredSettingA(BOOL) override { return E_FAIL; }
  BOOL GetPGSForcedStream() override { return m_PGSForcedStream; }
  HRESULT SetPGSForcedStream(BOOL bFlag) override { return Store(m_PGSForcedStream, bFlag); }
  BOOL GetPGSOnlyForced() override { return m_PGSOnlyForced; }
  HRESULT SetPGSOnlyForced(BOOL bForced) override { return Store(m_PGSOnlyForced, bForced); }
  int GetVc1TimestampMode() override { return m_vc1TimestampMode; }
  HRESULT SetVc1TimestampMode(int iMode) override { return Store(m_vc1TimestampMode, iMode); }
  HRESULT SetSubstreams(BOOL bSubStreams) override { return Store(m_substreams, bSubStreams); }
  BOOL GetSubstreams() override { return m_substreams; }
  HRESULT SetRetiredSettingB(BOOL) override { return E_FAIL; }
  BOOL GetRetiredSettingB() override { return TRUE; }
  HRESULT SetRetiredSettingC(BOOL) override { return E_FAIL; }
  BOOL GetRetiredSettingC() override { return TRUE; }
  HRESULT SetFormatSwitch(const char* strFormat, BOOL bEnabled) override;
  BOOL GetFormatSwitch(const char* strFormat) override;
  HRESULT SetStreamSwitchRemoveAudio(BOOL bEnabled) override { return Store(m_streamSwitchRemoveAudio, bEnabled); }
  BOOL GetStreamSwitchRemoveAudio() override { return m_streamSwitchRemoveAudio; }
  HRESULT GetSubtitleAdvanced(WCHAR** ppAdvanced) override;
  HRESULT SetSubtitleAdvanced(const WCHAR* pAdvanced) override;
  HRESULT SetImpairedAudio(BOOL bEnabled) override { return Store(m_impairedAudio, bEnabled); }
  BOOL GetImpairedAudio() override { return m_impairedAudio; }
  HRESULT SetQueueMaxSize(int dwMaxSize) override;
  int GetQueueMaxSize() override { return m_queueMaxSize; }
  HRESULT SetPreferHighQualityAudio(BOOL bEnabled) override { return Store(m_preferHighQualityAudio, bEnabled); }
  BOOL GetPreferHighQualityAudio() override { return m_preferHighQualityAudio; }
  HRESULT SetMatroskaExternalSegments(BOOL bEnabled) override { return Store(m_matroskaExternalSegments, bEnabled); }
  BOOL GetMatroskaExternalSegments() override { return m_matroskaExternalSegments; }
  HRESULT GetFormatNames(char*** pppszFormats, UINT* pnFormats) override;
  HRESULT SetNetworkAnalysisDuration(int dwDuration) override { return Store(m_networkAnalysisDuration, dwDuration); }
  int GetNetworkAnalysisDuration() override { return m_networkAnalysisDuration; }
  HRESULT SetQueueMaxPackets(int dwMaxPackets) override;
  int GetQueueMaxPackets() override { return m_queueMaxPackets; }

  BOOL QueryVc1DecoderInGraph() override;
  const char* GetContainerFormatName() override;
  const FormatSwitchMap* GetFormatMap() override { return &m_formats; }
  AM_MEDIA_TYPE* GetPinMediaType(int streamId) override;
  IFilterGraph* GetGraph() override;

  BOOL GetTrayIcon() const { return m_trayIcon; }
  BOOL IsMemorySettings() const { return m_bMemorySettings; }
  // Every member back to its default, every format switch on.
  void LoadDefaults();

 private:
  HRESULT Store(std::atomic<int>& member, int value);
  HRESULT StoreString(std::u16string& member, const WCHAR* value);
  HRESULT SaveSettings();
  void WriteValues(HKEY key);
  void WriteFormats(HKEY key);
  void NotifyDemuxer();

  ISplitterSettingsOwner* m_pOwner;
  std::atomic<int> m_bMemorySettings{FALSE};

  // The record, in its order. Ints are read by the pins and the demuxer on the filter's threads.
  std::atomic<int> m_trayIcon{0};
  std::u16string m_prefAudioLangs;
  std::u16string m_prefSubLangs;
  std::u16string m_subtitleAdvanced;
  std::atomic<int> m_subtitleMode{2};
  std::atomic<int> m_PGSForcedStream{1};
  std::atomic<int> m_PGSOnlyForced{0};
  std::atomic<int> m_vc1TimestampMode{2};
  std::atomic<int> m_substreams{1};
  std::atomic<int> m_matroskaExternalSegments{1};
  std::atomic<int> m_streamSwitchRemoveAudio{0};
  std::atomic<int> m_impairedAudio{0};
  std::atomic<int> m_preferHighQualityAudio{1};
  std::atomic<int> m_queueMaxPackets{350};
  std::atomic<int> m_queueMaxSize{256};
  std::atomic<int> m_networkAnalysisDuration{1000};
  FormatSwitchMap m_formats;
};

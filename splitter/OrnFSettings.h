/*
 * Declares the settings as pure virtual calls reached by their place in the vtable, so the order
 * of declaration is the binary contract with clients. A client asks for one of the two IIDs and
 * calls through the pointer it gets. The internal interface derives from the public one and
 * continues its slots, so a method added to the public one would move those behind it. The output
 * pins read their queue limits through the internal interface.
 */
#pragma once
// The splitter's settings interface. One pointer answers both IIDs: IOrnFSettings (slots 3-42, what a
// client may set) and IOrnFSettingsInternal (slots 43-47, what the filter's own parts ask). Strings out are
// task memory the caller frees; an empty string comes back as a null pointer with S_OK.
#include <map>
#include <string>

#include "platform/dshow/core/AmMediaType.h"

struct IFilterGraph;

inline constexpr IID IID_IOrnFSettings = MakeGuid("38444A67-DE30-41E3-B3EE-9CEF6A8AA13A");
inline constexpr IID IID_IOrnFSettingsInternal = MakeGuid("00A42BB7-4F84-429B-8BC2-599383957596");

// Format name (UTF-8) to its switch, in byte-wise name order.
using FormatSwitchMap = std::map<std::string, int>;

// A method may not be moved, removed or inserted, even where a setter stands before its getter.
// The retired settings keep slots 10, 11 and 20 to 23 for that reason: without them, the methods
// after them would answer for the wrong slot.
struct IOrnFSettings : IUnknown {
  // The trailing numbers are vtable slots; IUnknown's three methods take 0 to 2.
  virtual HRESULT SetMemorySettings(BOOL bMemory) = 0;  // 3
  virtual HRESULT GetPrefAudioLangs(WCHAR** ppLangs) = 0;
  virtual HRESULT SetPrefAudioLangs(const WCHAR* langs) = 0;
  virtual HRESULT GetPrefSubLangs(WCHAR** ppLangs) = 0;
  virtual HRESULT SetPrefSubLangs(const WCHAR* langs) = 0;
  virtual int GetSubtitleMode() = 0;  // 8
  virtual HRESULT SetSubtitleMode(int mode) = 0;
  virtual BOOL GetRetiredSettingA() = 0;
  virtual HRESULT SetRetiredSettingA(BOOL) = 0;
  virtual BOOL GetPGSForcedStream() = 0;
  virtual HRESULT SetPGSForcedStream(BOOL bFlag) = 0;
  virtual BOOL GetPGSOnlyForced() = 0;
  virtual HRESULT SetPGSOnlyForced(BOOL bForced) = 0;
  virtual int GetVc1TimestampMode() = 0;  // 16
  virtual HRESULT SetVc1TimestampMode(int iMode) = 0;
  virtual HRESULT SetSubstreams(BOOL bSubStreams) = 0;
  virtual BOOL GetSubstreams() = 0;
  virtual HRESULT SetRetiredSettingB(BOOL) = 0;  // 20
  virtual BOOL GetRetiredSettingB() = 0;
  virtual HRESULT SetRetiredSettingC(BOOL) = 0;
  virtual BOOL GetRetiredSettingC() = 0;
  virtual HRESULT SetFormatSwitch(const char* strFormat, BOOL bEnabled) = 0;  // 24
  virtual BOOL GetFormatSwitch(const char* strFormat) = 0;
  virtual HRESULT SetStreamSwitchRemoveAudio(BOOL bEnabled) = 0;
  virtual BOOL GetStreamSwitchRemoveAudio() = 0;
  virtual HRESULT GetSubtitleAdvanced(WCHAR** ppAdvanced) = 0;  // 28
  virtual HRESULT SetSubtitleAdvanced(const WCHAR* pAdvanced) = 0;
  virtual HRESULT SetImpairedAudio(BOOL bEnabled) = 0;
  virtual BOOL GetImpairedAudio() = 0;
  // In units of 1 MiB: the output pin shifts the value left by 20 bits. Zero selects the pin's own
  // limit of 256 MiB.
  virtual HRESULT SetQueueMaxSize(int dwMaxSize) = 0;  // 32
  virtual int GetQueueMaxSize() = 0;
  virtual HRESULT SetPreferHighQualityAudio(BOOL bEnabled) = 0;
  virtual BOOL GetPreferHighQualityAudio() = 0;
  virtual HRESULT SetMatroskaExternalSegments(BOOL bEnabled) = 0;  // 36
  virtual BOOL GetMatroskaExternalSegments() = 0;
  virtual HRESULT GetFormatNames(char*** pppszFormats, UINT* pnFormats) = 0;
  virtual HRESULT SetNetworkAnalysisDuration(int dwDuration) = 0;
  virtual int GetNetworkAnalysisDuration() = 0;  // 40
  // A base value: each output pin multiplies it by a factor for its media type, so a DTS audio pin
  // holds eight times as many.
  virtual HRESULT SetQueueMaxPackets(int dwMaxPackets) = 0;
  virtual int GetQueueMaxPackets() = 0;
};

struct IOrnFSettingsInternal : IOrnFSettings {
  virtual BOOL QueryVc1DecoderInGraph() = 0;  // 43
  virtual const char* GetContainerFormatName() = 0;
  virtual const FormatSwitchMap* GetFormatMap() = 0;
  virtual AM_MEDIA_TYPE* GetPinMediaType(int streamId) = 0;
  virtual IFilterGraph* GetGraph() = 0;  // 47
};

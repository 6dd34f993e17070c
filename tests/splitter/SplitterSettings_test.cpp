/*
 * Drives a CSplitterSettings through its getters and setters and checks where a change shows up:
 * in the getters, in the registry under HKEY_CURRENT_USER, and at the owner it calls back.
 * CFakeFilter plays that owner: it hands out the demuxer, counts queue recomputations and serves a
 * graph table, while CNotedDemuxer notes the SettingsChanged calls. They are linked by raw
 * pointers that a test sets itself, so a test that needs a demuxer creates it, stores it in the
 * filter and drops its own reference at the end. Registry checks rely on the fixture deleting the
 * settings key before each case.
 */
#include "splitter/SplitterSettings.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/BaseDemuxer.h"
#include "tests/support/RegistryNames.h"

namespace {

// The first field is the FourCC in little-endian order: bytes 57 56 43 31 spell WVC1. The rest is
// the usual tail of FourCC media subtypes.
constexpr GUID kWvc1 = MakeGuid("31435657-0000-0010-8000-00AA00389B71");

class CNotedDemuxer : public CBaseDemuxer {
 public:
  // Takes a reference for the test, so the CDemuxerRefs that come and go during a call do not
  // release the last one. Drop gives it back, and the pointer must not be used after that.
  CNotedDemuxer() : CBaseDemuxer("noted", nullptr) { GetNonDelegatingUnknown()->AddRef(); }
  void Drop() { GetNonDelegatingUnknown()->Release(); }
  HRESULT Open(const WCHAR*) override { return S_OK; }
  REFERENCE_TIME GetDuration() const override { return -1; }
  HRESULT GetNextPacket(Packet**) override { return E_FAIL; }
  HRESULT Seek(REFERENCE_TIME) override { return S_OK; }
  HRESULT Reset() override { return S_OK; }
  // The pointer goes into the format member, so assigning a new format invalidates one fetched
  // earlier.
  const char* GetContainerFormat() const override { return format.c_str(); }
  const stream* SelectVideoStream() override { return nullptr; }
  const stream* SelectAudioStream(std::list<std::string>) override { return nullptr; }
  const stream* SelectSubtitleStream(std::list<SubtitleSelector>, std::string) override { return nullptr; }
  // Reads the mode back through the interface it is given, which shows that the new value is
  // already stored when the demuxer is told.
  void SettingsChanged(IOrnFSettingsInternal* settings) override {
    ++changes;
    lastSubtitleMode = settings->GetSubtitleMode();
  }
  std::string format = "matroska";
  int changes = 0;
  // Starts at a mode no test sets, so a notification that never came cannot look like one.
  int lastSubtitleMode = -1;
};

// The filter around the record: counts queue recomputations and answers graph questions from a table.
class CFakeFilter : public IUnknown, public ISplitterSettingsOwner {
 public:
  // Both settings interfaces get the same CSplitterSettings pointer; other IIDs, or an unset
  // settings member, get null and E_NOINTERFACE. The reference is counted on the filter, not on
  // the settings object.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = (riid == IID_IOrnFSettings || riid == IID_IOrnFSettingsInternal) ? settings : nullptr;
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Only counts. The filter lives on the test's stack, so reaching zero must not delete it.
  ULONG Release() override { return --refs; }

  IUnknown* GetOwner() override { return this; }
  CDemuxerRef GetDemuxer() override { return CDemuxerRef(demuxer); }
  // Reads the size as it stands during the callback, with 0 mapped to 256. Without a linked
  // settings object only the call is counted.
  void RecomputeQueueLimits() override {
    ++recomputes;
    if (settings == nullptr) return;
    seenQueueSize = settings->GetQueueMaxSize() == 0 ? 256 : settings->GetQueueMaxSize();
  }
  AM_MEDIA_TYPE* GetOutputPinMediaType(int) override { return nullptr; }
  IFilterGraph* GetFilterGraph() override { return nullptr; }
  std::vector<GraphFilterInfo> GetGraphFilters() override { return graph; }

  CSplitterSettings* settings = nullptr;
  CBaseDemuxer* demuxer = nullptr;
  std::vector<GraphFilterInfo> graph;
  // The one reference stands for the test itself, so a balanced case ends at 1 again.
  ULONG refs = 1;
  int recomputes = 0;
  int seenQueueSize = 0;
};

// Each case starts from a registry without the splitter's keys (cases may share a process).
class SplitterSettingsTest : public ::testing::Test {
 protected:
  // The result is ignored because the key may not exist yet.
  void SetUp() override { RegDeleteTree(HKEY_CURRENT_USER, kSplitterSettingsKey); }
};

// Deliberately unsorted. The capital in Zeta tells byte-wise order from alphabetical order, and
// the last name has 24 + 70 = 94 characters, enough to be cut when saved.
const std::vector<std::string> kFormats = {"mp4", "avi", "matroska", "Zeta", "a-very-long-format-name-" +
                                           std::string(70, 'x')};

// The result of the read is not checked, so value starts at a number that no test expects.
DWORD Dword(const char* path, const std::string& name) {
  DWORD value = 0xDEAD;
  RegGetDword(HKEY_CURRENT_USER, path, name, &value);
  return value;
}

// Takes ownership of the text and frees it. CoTaskMemFree accepts null, so a null text needs no
// branch of its own and comes back as "(null)".
std::string TakeText(WCHAR* text) {
  std::string utf8 = text ? Utf16ToUtf8(text) : "(null)";
  CoTaskMemFree(text);
  return utf8;
}

TEST_F(SplitterSettingsTest, NewRecordHoldsTheDefaultsWhateverTheRegistryHolds) {
  // Both planted values differ from the defaults of 2 and 350, so a constructor that loaded the
  // registry would fail the checks below.
  RegSetDword(HKEY_CURRENT_USER, kSplitterSettingsKey, "subtitleMode", 0);
  RegSetDword(HKEY_CURRENT_USER, kSplitterSettingsKey, "QueueMaxPackets", 5);
  CFakeFilter filter;
  CSplitterSettings s(&filter, kFormats);
  EXPECT_EQ(s.GetTrayIcon(), 0);
  EXPECT_EQ(s.GetSubtitleMode(), 2);
  EXPECT_EQ(s.GetPGSForcedStream(), 1);
  EXPECT_EQ(s.GetPGSOnlyForced(), 0);
  EXPECT_EQ(s.GetVc1TimestampMode(), 2);
  EXPECT_EQ(s.GetSubstreams(), 1);
  EXPECT_EQ(s.GetMatroskaExternalSegments(), 1);
  EXPECT_EQ(s.GetStreamSwitchRemoveAudio(), 0);
  EXPECT_EQ(s.GetImpairedAudio(), 0);
  EXPECT_EQ(s.GetPreferHighQualityAudio(), 1);
  EXPECT_EQ(s.GetQueueMaxPackets(), 350);
  EXPECT_EQ(s.GetQueueMaxSize(), 256);
  EXPECT_EQ(s.GetNetworkAnalysisDuration(), 1000);
  for (const std::string& format : kFormats) EXPECT_TRUE(s.GetFormatSwitch(format.c_str())) << format;
  // A non-null start value, never dereferenced, so the null check fails if the getter leaves the
  // pointer untouched.
  WCHAR* text = reinterpret_cast<WCHAR*>(&filter);
  EXPECT_EQ(s.GetPrefAudioLangs(&text), S_OK);
  EXPECT_EQ(text, nullptr);  // an empty list comes back as null
  EXPECT_EQ(s.GetPrefSubLangs(nullptr), E_POINTER);
  // The retired slots answer fixed values and store nothing.
  EXPECT_FALSE(s.GetRetiredSettingA());
  EXPECT_TRUE(s.GetRetiredSettingB());
  EXPECT_TRUE(s.GetRetiredSettingC());
  EXPECT_EQ(s.SetRetiredSettingA(TRUE), E_FAIL);
  EXPECT_EQ(s.SetRetiredSettingB(FALSE), E_FAIL);
  EXPECT_EQ(s.SetRetiredSettingC(FALSE), E_FAIL);
}

TEST_F(SplitterSettingsTest, SettersSaveTheWholeRecordInOrderAndTellTheDemuxer) {
  CFakeFilter filter;
  CNotedDemuxer* demuxer = new CNotedDemuxer;
  filter.demuxer = demuxer;
  CSplitterSettings s(&filter, kFormats);
  filter.settings = &s;

  EXPECT_EQ(s.SetSubtitleMode(3), S_OK);
  EXPECT_EQ(demuxer->changes, 1);
  EXPECT_EQ(demuxer->lastSubtitleMode, 3);
  // A single setter call writes all sixteen values, unchanged ones included, in exactly this
  // order. A new setting or a reordered save has to be matched here.
  EXPECT_EQ(ValuesOf(HKEY_CURRENT_USER, kSplitterSettingsKey),
            (std::vector<std::string>{"TrayIcon", "prefAudioLangs", "prefSubLangs", "subtitleAdvanced",
                                      "subtitleMode", "PGSForcedStream", "PGSOnlyForced", "vc1TimestampMode",
                                      "substreams", "MatroskaExternalSegments", "StreamSwitchRemoveAudio",
                                      "PreferHighQualityAudio", "ImpairedAudio", "QueueMaxSize",
                                      "NetworkAnalysisDuration", "QueueMaxPackets"}));
  // Formats in byte-wise order, a name longer than 79 characters cut to 79.
  const std::vector<std::string> formats = ValuesOf(HKEY_CURRENT_USER, kSplitterFormatsKey);
  ASSERT_EQ(formats.size(), kFormats.size());
  EXPECT_EQ(formats[0], "Zeta");
  // The 94-character name keeps its first 79. It sorts before avi because '-' has a lower byte
  // value than 'v'.
  EXPECT_EQ(formats[1], kFormats[4].substr(0, 79));
  EXPECT_EQ(formats[2], "avi");

  ASSERT_EQ(s.SetPrefAudioLangs(u"ger,eng"), S_OK);
  ASSERT_EQ(s.SetSubtitleAdvanced(nullptr), S_OK);  // null stores an empty text
  ASSERT_EQ(s.SetFormatSwitch("avi", FALSE), S_OK);
  ASSERT_EQ(s.SetNetworkAnalysisDuration(50), S_OK);
  ASSERT_EQ(s.SetPGSOnlyForced(TRUE), S_OK);

  // Load back what was saved.
  std::string langs;
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, kSplitterSettingsKey, "prefAudioLangs", &langs), ERROR_SUCCESS);
  EXPECT_EQ(langs, "ger,eng");
  DWORD type = 0, size = 0;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kSplitterSettingsKey, &key), ERROR_SUCCESS);
  // Without a data buffer the call reports just the type and size, which is enough to tell an
  // empty text from an absent value.
  EXPECT_EQ(RegQueryValueEx(key, "subtitleAdvanced", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 2u);  // just the terminating zero
  RegCloseKey(key);
  // Set to 3 before the five later saves, each of which had to write it again unchanged.
  EXPECT_EQ(Dword(kSplitterSettingsKey, "subtitleMode"), 3u);
  EXPECT_EQ(Dword(kSplitterSettingsKey, "NetworkAnalysisDuration"), 50u);
  EXPECT_EQ(Dword(kSplitterSettingsKey, "PGSOnlyForced"), 1u);
  EXPECT_EQ(Dword(kSplitterSettingsKey, "QueueMaxPackets"), 350u);
  EXPECT_EQ(Dword(kSplitterFormatsKey, "avi"), 0u);
  EXPECT_EQ(Dword(kSplitterFormatsKey, "mp4"), 1u);
  EXPECT_EQ(TakeText([&] {
              WCHAR* t = nullptr;
              s.GetPrefAudioLangs(&t);
              return t;
            }()),
            "ger,eng");
  // One notification from SetSubtitleMode and one from each of the five setters after it; getters
  // and registry reads add none.
  EXPECT_EQ(demuxer->changes, 6);
  // Has to come last: filter.demuxer still holds the pointer, and another setter call would hand
  // it out again.
  demuxer->Drop();
}

TEST_F(SplitterSettingsTest, MemoryModeResetsTellsTheDemuxerAndLeavesTheRegistryAlone) {
  CFakeFilter filter;
  CNotedDemuxer* demuxer = new CNotedDemuxer;
  filter.demuxer = demuxer;
  CSplitterSettings s(&filter, kFormats);
  ASSERT_EQ(s.SetFormatSwitch("mp4", FALSE), S_OK);
  ASSERT_EQ(s.SetSubtitleMode(1), S_OK);
  // Two real saves come first, so the registry holds mp4 off and mode 1, both different from the
  // defaults the reset restores.
  ASSERT_EQ(s.SetMemorySettings(TRUE), S_OK);
  EXPECT_EQ(s.GetSubtitleMode(), 2);  // reset, switches included
  EXPECT_TRUE(s.GetFormatSwitch("mp4"));
  // Counted after the mode switch, so that only the two setters below are measured.
  const int before = demuxer->changes;
  // S_FALSE reports a change taken into memory but not saved; the demuxer is told all the same.
  EXPECT_EQ(s.SetSubtitleMode(0), S_FALSE);
  EXPECT_EQ(s.SetQueueMaxPackets(10), S_FALSE);
  EXPECT_EQ(demuxer->changes, before + 2);
  EXPECT_EQ(Dword(kSplitterSettingsKey, "subtitleMode"), 1u);  // what the last real save wrote
  EXPECT_EQ(Dword(kSplitterSettingsKey, "QueueMaxPackets"), 350u);
  // Leaving memory mode discards the 10 set above, so the getter gives 350 again.
  ASSERT_EQ(s.SetMemorySettings(FALSE), S_OK);
  EXPECT_EQ(s.GetQueueMaxPackets(), 350);
  demuxer->Drop();
}

TEST_F(SplitterSettingsTest, FormatSwitchesAndNames) {
  CFakeFilter filter;
  CSplitterSettings s(&filter, kFormats);
  // An unknown name and a null one are refused before any save, which is why the key stays empty.
  EXPECT_EQ(s.SetFormatSwitch("flv", FALSE), E_FAIL);
  EXPECT_EQ(s.SetFormatSwitch(nullptr, FALSE), E_FAIL);
  EXPECT_TRUE(ValuesOf(HKEY_CURRENT_USER, kSplitterSettingsKey).empty());  // nothing written
  // An unknown format reads the same as one switched off; the getter alone cannot tell them apart.
  EXPECT_FALSE(s.GetFormatSwitch("flv"));

  char** names = nullptr;
  UINT count = 0;
  EXPECT_EQ(s.GetFormatNames(nullptr, &count), E_POINTER);
  EXPECT_EQ(s.GetFormatNames(&names, nullptr), E_POINTER);
  ASSERT_EQ(s.GetFormatNames(&names, &count), S_OK);
  ASSERT_EQ(count, 5u);
  EXPECT_STREQ(names[0], "Zeta");  // byte-wise: capitals first
  EXPECT_STREQ(names[2], "avi");
  EXPECT_STREQ(names[3], "matroska");
  EXPECT_STREQ(names[4], "mp4");
  // The caller owns the array and each string in it, all from the COM task allocator. The strings
  // go first, since the array holds their addresses.
  for (UINT i = 0; i < count; ++i) CoTaskMemFree(names[i]);
  CoTaskMemFree(names);
  EXPECT_EQ(s.GetFormatMap()->size(), 5u);
}

TEST_F(SplitterSettingsTest, QueueSettersRecomputeTheLiveQueues) {
  CFakeFilter filter;
  CSplitterSettings s(&filter, kFormats);
  // Without this link RecomputeQueueLimits returns before noting a size, and seenQueueSize would
  // stay 0.
  filter.settings = &s;
  EXPECT_EQ(s.SetQueueMaxSize(0), S_OK);
  EXPECT_EQ(filter.recomputes, 1);
  EXPECT_EQ(filter.seenQueueSize, 256);  // 0 counts as 256 MiB
  EXPECT_EQ(s.SetQueueMaxPackets(100), S_OK);
  EXPECT_EQ(filter.recomputes, 2);
  // A setting unrelated to the queues must leave the count at 2.
  EXPECT_EQ(s.SetSubtitleMode(1), S_OK);
  EXPECT_EQ(filter.recomputes, 2);
}

TEST_F(SplitterSettingsTest, Vc1DecoderInGraphTable) {
  const CLSID ornVideo = MakeGuid("9A1C746A-6490-471E-A550-8A2E16D69672");
  const CLSID mkvOnly = MakeGuid("FE1A08EE-C1D6-483A-99C6-A38E9F862899");
  const CLSID plainA = MakeGuid("008BAC12-FBAF-497B-9670-BC6F6FBAE2C4");
  const CLSID plainB = MakeGuid("0B0EFF97-C750-462C-9488-B10E7D87F1A6");
  const CLSID wrapper = MakeGuid("94297043-BD82-4DFD-B0DE-8177739C6D20");
  const CLSID other = MakeGuid("11111111-2222-3333-4444-555555555555");
  // Some CLSIDs are enough by themselves. mkvOnly counts only when the demuxer's format begins
  // with "matroska" in any letter case, and wrapper only when one of its input types is WVC1. The
  // match may stand second in either list, so a search that stops at the first entry fails.
  const struct {
    const char* what;
    std::vector<GraphFilterInfo> graph;
    const char* container;  // null: no demuxer
    BOOL expected;
  } cases[] = {
      {"empty graph", {}, "matroska", FALSE},
      {"the outside video decoder", {{other, {}}, {ornVideo, {}}}, nullptr, TRUE},
      {"Matroska-only decoder in Matroska", {{mkvOnly, {}}}, "matroska", TRUE},
      {"Matroska-only decoder, case-insensitive prefix", {{mkvOnly, {}}}, "MATROSKA,webm", TRUE},
      {"Matroska-only decoder elsewhere", {{mkvOnly, {}}}, "mp4", FALSE},
      {"Matroska-only decoder without demuxer", {{mkvOnly, {}}}, nullptr, FALSE},
      {"plain decoder A", {{plainA, {}}}, "avi", TRUE},
      {"plain decoder B", {{plainB, {}}}, "avi", TRUE},
      {"wrapper with a WVC1 input", {{wrapper, {MEDIASUBTYPE_AVC1, kWvc1}}}, "asf", TRUE},
      {"wrapper with another input", {{wrapper, {MEDIASUBTYPE_AVC1}}}, "asf", FALSE},
      {"WVC1 on an unknown filter", {{other, {kWvc1}}}, "asf", FALSE},
  };
  // Each row gets its own filter, demuxer and settings, so no answer carries over.
  for (const auto& c : cases) {
    CFakeFilter filter;
    CNotedDemuxer* demuxer = nullptr;
    if (c.container) {
      demuxer = new CNotedDemuxer;
      demuxer->format = c.container;
      filter.demuxer = demuxer;
    }
    filter.graph = c.graph;
    CSplitterSettings s(&filter, kFormats);
    EXPECT_EQ(s.QueryVc1DecoderInGraph(), c.expected) << c.what;
    if (demuxer) demuxer->Drop();
  }
}

TEST_F(SplitterSettingsTest, OneObjectAnswersBothInterfacesThroughTheFilter) {
  CFakeFilter filter;
  CSplitterSettings s(&filter, kFormats);
  filter.settings = &s;
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(s.QueryInterface(IID_IOrnFSettings, &a), S_OK);
  ASSERT_EQ(s.QueryInterface(IID_IOrnFSettingsInternal, &b), S_OK);
  EXPECT_EQ(a, b);
  // The test's own reference plus one for each QueryInterface. Releasing through the settings
  // object lowers this same count, back to 1.
  EXPECT_EQ(filter.refs, 3u);
  s.Release();
  s.Release();
  EXPECT_EQ(filter.refs, 1u);
  // No demuxer is set, so there is no format name to give.
  EXPECT_EQ(s.GetContainerFormatName(), nullptr);
}

}  // namespace

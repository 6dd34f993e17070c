// The source filter in graphs, on clips ffmpeg makes at test time: its pins and types, every packet of the
// file delivered once and in order (checked against ffprobe), stream selection, seeking and looping, and
// stops and releases while threads are busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern "C" {
#include <libavutil/error.h>
}

#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/DemuxerInterfaces.h"
#include "splitter/MediaFormatBlocks.h"
#include "splitter/OrnFSettings.h"
#include "splitter/OrnInputPin.h"
#include "splitter/OrnSplitter.h"
#include "splitter/PlayerInterfaces.h"
#include "splitter/SplitterGuids.h"
#include "splitter/TrackInfo.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/splitter/MediaFixtures.h"
#include "tests/support/Overlap.h"
#include "tests/splitter/SplitterGraphKit.h"
#include "tests/splitter/StereoViews.h"

namespace {
constexpr DWORD kSourceWaitMs = 30000;

struct Playback {
  CGraphRef<IGraphBuilder> graph = NewGraph();
  CGraphRef<IBaseFilter> source = NewSplitterSource();
  std::vector<std::pair<std::u16string, CGraphRef<CPacketSink>>> sinks;

  HRESULT Load(const std::string& path) {
    if (graph->AddFilter(source.get(), u"OrnSplitter") != S_OK) return E_FAIL;
    auto file = Query<IFileSourceFilter>(source.get(), IID_IFileSourceFilter);
    return file->Load(Utf8ToUtf16(path).c_str(), nullptr);
  }
  // Every output pin to a sink of its own.
  void ConnectAll(bool ownAllocators = false) {
    for (const std::u16string& name : PinNames(source.get())) {
      auto sink = CPacketSink::Create(ownAllocators);
      ASSERT_EQ(graph->AddFilter(sink.get(), (u"Sink " + name).c_str()), S_OK);
      ASSERT_EQ(graph->ConnectDirect(PinByName(source.get(), name.c_str()).get(), sink->InputPin(), nullptr), S_OK);
      sinks.emplace_back(name, sink);
    }
  }
  CPacketSink* Sink(const std::u16string& name) {
    for (auto& [n, s] : sinks)
      if (n == name) return s.get();
    return nullptr;
  }
  HRESULT Run() { return Query<IMediaControl>(graph.get(), IID_IMediaControl)->Run(); }
  HRESULT Stop() { return Query<IMediaControl>(graph.get(), IID_IMediaControl)->Stop(); }
  bool WaitForEnd(int count = 1) {
    for (auto& [name, sink] : sinks)
      if (!sink->WaitForEndOfStreams(count, kSourceWaitMs)) return false;
    return true;
  }
  HRESULT SeekSource(REFERENCE_TIME t) {
    auto seeking = Query<IMediaSeeking>(source.get(), IID_IMediaSeeking);
    return seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
};

// The video pin's samples match ffprobe's packet list: count, key flags and times in file order.
void ExpectSameAsProbe(const std::vector<SinkSample>& got, const std::string& path, const std::string& stream,
                       bool compareKeys) {
  const auto probed = ProbePackets(path, stream);
  const double startTime = ProbeStartTime(path);
  ASSERT_FALSE(probed.empty());
  ASSERT_EQ(got.size(), probed.size()) << stream;
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    if (compareKeys) {
      EXPECT_EQ(got[i].sync, probed[i].key);
    }
    if (probed[i].hasPts && got[i].hasTime) {
      EXPECT_NEAR(static_cast<double>(got[i].start), (probed[i].pts - startTime) * 1e7, 10001.0);
    }
  }
}

TEST(OrnSplitterSourceTest, LoadGivesOnePinPerChosenStreamWithItsTypes) {
  struct Case {
    const char* clip;
    std::vector<std::u16string> pins;
    std::vector<GUID> majors;
  } cases[] = {
      {"multi.mkv", {u"Video", u"Audio", u"Subtitle"}, {MEDIATYPE_Video, MEDIATYPE_Audio, SUBTITLE_MAJOR_TYPE}},
      {"clip.mp4", {u"Video", u"Audio"}, {MEDIATYPE_Video, MEDIATYPE_Audio}},
      {"clip.ts", {u"Video", u"Audio"}, {MEDIATYPE_Video, MEDIATYPE_Audio}},
      {"clip.avi", {u"Video", u"Audio"}, {MEDIATYPE_Video, MEDIATYPE_Audio}},
  };
  for (const Case& c : cases) {
    ORN_REQUIRE_CLIP(path, c.clip);
    SCOPED_TRACE(c.clip);
    Playback p;
    ASSERT_EQ(p.Load(path), S_OK);
    EXPECT_EQ(PinNames(p.source.get()), c.pins);
    for (std::size_t i = 0; i < c.pins.size(); ++i) {
      auto pin = PinByName(p.source.get(), c.pins[i].c_str());
      CGraphRef<IEnumMediaTypes> types;
      ASSERT_EQ(pin->EnumMediaTypes(types.put()), S_OK);
      AM_MEDIA_TYPE* mt = nullptr;
      ASSERT_EQ(types->Next(1, &mt, nullptr), S_OK);
      EXPECT_EQ(mt->majortype, c.majors[i]);
      DeleteMediaType(mt);
    }
  }
}

TEST(OrnSplitterSourceTest, EveryPacketOfTheFileArrivesOnceAndInOrder) {
  for (const char* clip : {"clip.mp4", "clip.mkv", "clip.ts", "clip.avi", "multi.mkv"}) {
    ORN_REQUIRE_CLIP(path, clip);
    SCOPED_TRACE(clip);
    Playback p;
    ASSERT_EQ(p.Load(path), S_OK);
    p.ConnectAll();
    ASSERT_EQ(p.Run(), S_OK);
    ASSERT_TRUE(p.WaitForEnd());
    // The start-code H.264 of the transport stream comes out as whole access units, the last one included.
    ExpectSameAsProbe(p.Sink(u"Video")->Samples(), path, "v:0", true);
    EXPECT_EQ(p.Sink(u"Audio")->Samples().size(), ProbePackets(path, "a:0").size());
    if (CPacketSink* subs = p.Sink(u"Subtitle")) {
      EXPECT_EQ(subs->Samples().size(), 2u);
    }
    EXPECT_EQ(p.Stop(), S_OK);
  }
}

TEST(OrnSplitterSourceTest, ADownstreamAllocatorGetsCopiesOfTheSamePackets) {
  ORN_REQUIRE_CLIP(path, "clip.mp4");
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  p.ConnectAll(true);
  ASSERT_EQ(p.Run(), S_OK);
  ASSERT_TRUE(p.WaitForEnd());
  ExpectSameAsProbe(p.Sink(u"Video")->Samples(), path, "v:0", true);
  const auto probed = ProbePackets(path, "v:0");
  const auto got = p.Sink(u"Video")->Samples();
  for (std::size_t i = 0; i < got.size() && i < probed.size(); ++i) EXPECT_EQ(got[i].length, probed[i].size);
}

TEST(OrnSplitterSourceTest, StreamSelectListsTheStreamsAndSwitchesTheAudioWhileRunning) {
  ORN_REQUIRE_CLIP(path, "multi.mkv");
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  p.ConnectAll();
  auto select = Query<IAMStreamSelect>(p.source.get(), IID_IAMStreamSelect);
  DWORD count = 0;
  ASSERT_EQ(select->Count(&count), S_OK);
  struct Entry {
    DWORD group, flags;
    LCID lcid;
    std::u16string name;
  };
  auto entries = [&] {
    std::vector<Entry> all;
    for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
      Entry e{};
      WCHAR* name = nullptr;
      EXPECT_EQ(select->Info(i, nullptr, &e.flags, &e.lcid, &e.group, &name, nullptr, nullptr), S_OK);
      e.name = name ? name : u"";
      CoTaskMemFree(name);
      all.push_back(e);
    }
    return all;
  };
  std::vector<Entry> before = entries();
  EXPECT_EQ(select->Info(static_cast<LONG>(count), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            S_FALSE);
  // Video, English audio (carried), German audio, the subtitles and the "No subtitles" entry.
  std::vector<LONG> audio;
  for (LONG i = 0; i < static_cast<LONG>(before.size()); ++i)
    if (before[i].group == 1) audio.push_back(i);
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(before[audio[0]].flags, 3u);
  EXPECT_EQ(before[audio[1]].flags, 0u);
  EXPECT_EQ(before[audio[0]].lcid, 0x409u);
  EXPECT_EQ(before[audio[1]].lcid, 0x407u);
  EXPECT_NE(before.back().name.find(u"S: "), std::u16string::npos);
  EXPECT_EQ(select->Enable(audio[1], 0), E_NOTIMPL);
  EXPECT_EQ(select->Enable(audio[0], AMSTREAMSELECTENABLE_ENABLE), S_OK);

  ASSERT_EQ(p.Run(), S_OK);
  ASSERT_TRUE(p.Sink(u"Audio")->WaitForSamples(3, kSourceWaitMs));
  EXPECT_TRUE(SUCCEEDED(select->Enable(audio[1], AMSTREAMSELECTENABLE_ENABLE)));
  const std::vector<Entry> after = entries();
  EXPECT_EQ(after[audio[0]].flags, 0u);
  EXPECT_EQ(after[audio[1]].flags, 3u);
  // Playing again, now with the German track.
  p.Sink(u"Audio")->Clear();
  ASSERT_TRUE(p.Sink(u"Audio")->WaitForEndOfStreams(1, kSourceWaitMs));
  EXPECT_FALSE(p.Sink(u"Audio")->Samples().empty());
  EXPECT_EQ(p.Stop(), S_OK);
}

// mkvmerge's file with three editions, opened by the source and by the splitter over a file reader: the
// titles follow the streams in the list, and choosing one switches the markers players show.
TEST(OrnSplitterSourceTest, StreamSelectListsTheEditionsAsTitlesAndSwitchesThem) {
  ORN_REQUIRE_FIXTURE(path, "editions.mkv");
  for (const bool overReader : {false, true}) {
    SCOPED_TRACE(overReader ? "splitter over a file reader" : "source filter");
    auto graph = NewGraph();
    CGraphRef<IBaseFilter> filter = overReader ? NewSplitter() : NewSplitterSource();
    ASSERT_EQ(graph->AddFilter(filter.get(), u"OrnSplitter"), S_OK);
    CGraphRef<IBaseFilter> reader;
    if (overReader) {
      reader = NewFileReader(path);
      ASSERT_EQ(graph->AddFilter(reader.get(), u"Reader"), S_OK);
      ASSERT_EQ(graph->ConnectDirect(FirstPin(reader.get(), PINDIR_OUTPUT).get(),
                                     PinByName(filter.get(), u"Input").get(), nullptr),
                S_OK);
    } else {
      ASSERT_EQ(Query<IFileSourceFilter>(filter.get(), IID_IFileSourceFilter)->Load(Utf8ToUtf16(path).c_str(), nullptr),
                S_OK);
    }
    auto select = Query<IAMStreamSelect>(filter.get(), IID_IAMStreamSelect);
    auto markers = Query<IAMExtendedSeeking>(filter.get(), IID_IAMExtendedSeeking);
    DWORD count = 0;
    ASSERT_EQ(select->Count(&count), S_OK);
    ASSERT_EQ(count, 4u) << "the video and three titles";
    // The name of each title and the one in use.
    auto titles = [&] {
      std::vector<std::pair<std::u16string, DWORD>> all;
      for (LONG i = 1; i < 4; ++i) {
        DWORD flags = 99, group = 0;
        WCHAR* name = nullptr;
        AM_MEDIA_TYPE* mt = reinterpret_cast<AM_MEDIA_TYPE*>(1);
        EXPECT_EQ(select->Info(i, &mt, &flags, nullptr, &group, &name, nullptr, nullptr), S_OK);
        EXPECT_EQ(mt, nullptr);
        EXPECT_EQ(group, 18u);
        all.emplace_back(name ? name : u"", flags);
        CoTaskMemFree(name);
      }
      return all;
    };
    const std::u16string names[] = {u"E: Theatrical [00:00:02]", u"E: Edition 2 [00:00:02]", u"E: Edition 3 [00:00:02]"};
    using Titles = std::vector<std::pair<std::u16string, DWORD>>;
    EXPECT_EQ(titles(), (Titles{{names[0], 0}, {names[1], 3}, {names[2], 0}}));
    long markerCount = 0;
    ASSERT_EQ(markers->get_MarkerCount(&markerCount), S_OK);
    EXPECT_EQ(markerCount, 3);
    DrainEvents(graph.get());

    EXPECT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_FALSE);
    EXPECT_EQ(titles(), (Titles{{names[0], 3}, {names[1], 0}, {names[2], 0}}));
    ASSERT_EQ(markers->get_MarkerCount(&markerCount), S_OK);
    EXPECT_EQ(markerCount, 2);
    BSTR first = nullptr;
    ASSERT_EQ(markers->GetMarkerName(1, &first), S_OK);
    EXPECT_EQ(std::u16string(first), u"Intro");
    SysFreeString(first);
    const std::vector<LONG> events = DrainEvents(graph.get());
    EXPECT_NE(std::find(events.begin(), events.end(), EC_LENGTH_CHANGED), events.end());

    // The ordered edition is listed but not taken: the title, the markers and the graph stay as they were.
    EXPECT_EQ(select->Enable(3, AMSTREAMSELECTENABLE_ENABLE), S_FALSE);
    EXPECT_EQ(titles(), (Titles{{names[0], 3}, {names[1], 0}, {names[2], 0}}));
    ASSERT_EQ(markers->get_MarkerCount(&markerCount), S_OK);
    EXPECT_EQ(markerCount, 2);
    EXPECT_TRUE(DrainEvents(graph.get()).empty());
  }
}

// The locale of the stream a pin carries in that group (0 video, 1 audio, 2 subtitles), and its position.
std::pair<LCID, LONG> CarriedStream(IBaseFilter* source, DWORD wantedGroup) {
  auto select = Query<IAMStreamSelect>(source, IID_IAMStreamSelect);
  DWORD count = 0;
  select->Count(&count);
  for (LONG i = 0, inGroup = 0; i < static_cast<LONG>(count); ++i) {
    DWORD flags = 0, group = 0;
    LCID lcid = 0;
    select->Info(i, nullptr, &flags, &lcid, &group, nullptr, nullptr, nullptr);
    if (group != wantedGroup) continue;
    if (flags & AMSTREAMSELECTINFO_ENABLED) return {lcid, inGroup};
    ++inGroup;
  }
  return {0, -1};
}

TEST(OrnSplitterSourceTest, TheStreamsChosenFollowTheSettings) {
  ORN_REQUIRE_CLIP(path, "langs.mkv");
  constexpr LCID kEnglish = 0x409, kGerman = 0x407, kFrench = 0x40C, kNoSubtitles = 0xFFFFFFFF;
  struct Case {
    const char* name;
    const char16_t* audioLangs;
    const char16_t* subLangs;
    int subtitleMode;
    LCID audio, subtitles;
  } cases[] = {
      {"defaults: the default audio, forced subtitles of any language", u"", u"", 2, kFrench, kGerman},
      {"a preferred language beats the default mark", u"de", u"", 2, kGerman, kGerman},
      {"an unknown preference falls back to the default mark", u"jpn", u"", 2, kFrench, kGerman},
      {"subtitles off", u"eng", u"", 0, kEnglish, kNoSubtitles},
      {"own subtitle language: plain English subtitles", u"", u"eng", 2, kFrench, kEnglish},
      {"forced only", u"", u"", 1, kFrench, kGerman},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = NewSplitterSource();
    auto settings = Query<IOrnFSettings>(source.get(), IID_IOrnFSettings);
    ASSERT_EQ(settings->SetMemorySettings(TRUE), S_OK);
    settings->SetPrefAudioLangs(c.audioLangs);
    settings->SetPrefSubLangs(c.subLangs);
    settings->SetSubtitleMode(c.subtitleMode);
    ASSERT_EQ(Query<IFileSourceFilter>(source.get(), IID_IFileSourceFilter)->Load(Utf8ToUtf16(path).c_str(), nullptr),
              S_OK);
    EXPECT_EQ(CarriedStream(source.get(), 0).second, 1) << "the larger picture";
    EXPECT_EQ(CarriedStream(source.get(), 1).first, c.audio);
    EXPECT_EQ(CarriedStream(source.get(), 2).first, c.subtitles);
  }
}

// A site that leaves the switch to a media-type change on the pin (the in-band path).
class CTypeChangeSite : public IStreamSwitchSite {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IStreamSwitchSite) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SwitchPin(IFilterGraph*, IPin*) override { return S_FALSE; }
};

// English (position 1) and German (position 2) in turn, each switch a type change on the audio pin that
// reaches its sink before the next one.
void SwitchTheSoundSixTimes(Playback& p, IAMStreamSelect* select) {
  CPacketSink* audio = p.Sink(u"Audio");
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(select->Enable(i % 2 ? 1 : 2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    for (int wait = 0; wait < 2000 && audio->TypeChanges().size() <= i; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(audio->TypeChanges().size(), i + 1);
  }
}

TEST(OrnSplitterSourceTest, AnInBandTypeChangeReachesDownstreamAndStopNeverWaitsOnIt) {
  ORN_REQUIRE_CLIP(path, "multi.mkv");
  CTypeChangeSite site;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Playback p;
    ASSERT_EQ(p.Load(path), S_OK);
    ASSERT_EQ(Query<IObjectWithSite>(p.source.get(), IID_IObjectWithSite)->SetSite(&site), S_OK);
    p.ConnectAll();
    auto select = Query<IAMStreamSelect>(p.source.get(), IID_IAMStreamSelect);
    // The sound is held at its first sample until the switch stops the graph: a clip this short is otherwise
    // delivered to its end (and its end of stream counted) before the switch comes.
    p.Sink(u"Audio")->HoldDelivery(true);
    ASSERT_EQ(p.Run(), S_OK);
    ASSERT_TRUE(p.Sink(u"Audio")->WaitUntilBlocked(kSourceWaitMs));
    // The German track is at position 2 (after the video and the English track).
    ASSERT_EQ(select->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    p.Sink(u"Audio")->HoldDelivery(false);
    if (round == 0) {
      ASSERT_TRUE(p.Sink(u"Audio")->WaitForEndOfStreams(1, kSourceWaitMs));
      const auto changes = p.Sink(u"Audio")->TypeChanges();
      ASSERT_EQ(changes.size(), 1u);
      AM_MEDIA_TYPE* german = nullptr;
      ASSERT_EQ(select->Info(2, &german, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
      EXPECT_EQ(changes[0].subtype, german->subtype);
      EXPECT_EQ(changes[0].cbFormat, german->cbFormat);
      DeleteMediaType(german);
    }
    // Stopped while the changed type may be on its way out, at a different point each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
    EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { EXPECT_EQ(p.Stop(), S_OK); }));
    Query<IObjectWithSite>(p.source.get(), IID_IObjectWithSite)->SetSite(nullptr);
  }
}

// The demuxer asks for a pin's connection type on the demux thread (to apply a change the file announces),
// while the pin's delivery thread replaces that type at an in-band change: changes close together.
TEST(OrnSplitterSourceTest, APinTypeAskedForWhileInBandChangesReplaceItIsAlwaysWhole) {
  ORN_REQUIRE_CLIP(path, "multi.mkv");
  CTypeChangeSite site;
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  ASSERT_EQ(Query<IObjectWithSite>(p.source.get(), IID_IObjectWithSite)->SetSite(&site), S_OK);
  p.ConnectAll();
  auto settings = Query<IOrnFSettingsInternal>(p.source.get(), IID_IOrnFSettingsInternal);
  auto select = Query<IAMStreamSelect>(p.source.get(), IID_IAMStreamSelect);
  ASSERT_EQ(p.Run(), S_OK);

  std::atomic<bool> changing{true};
  std::atomic<int> wholeTypes{0}, brokenTypes{0};
  std::thread demuxSide([&] {
    while (changing) {
      for (int pid = 0; pid < 4; ++pid) {
        AM_MEDIA_TYPE* mt = settings->GetPinMediaType(pid);
        if (mt == nullptr) continue;
        const bool whole = mt->cbFormat == 0 || mt->pbFormat != nullptr;
        ++(whole ? wholeTypes : brokenTypes);
        DeleteMediaType(mt);
      }
    }
  });
  SwitchTheSoundSixTimes(p, select.get());
  changing = false;
  demuxSide.join();
  EXPECT_GT(wholeTypes, 0);
  EXPECT_EQ(brokenTypes, 0);
  EXPECT_EQ(p.Stop(), S_OK);
  Query<IObjectWithSite>(p.source.get(), IID_IObjectWithSite)->SetSite(nullptr);
}

// A player asks the audio pin for its connection type (IPin::ConnectionMediaType) while the pin's delivery
// thread replaces that type at in-band changes.
TEST(OrnSplitterSourceTest, AConnectionTypeAskedForWhileInBandChangesReplaceItIsAlwaysWhole) {
  ORN_REQUIRE_CLIP(path, "multi.mkv");
  CTypeChangeSite site;
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  ASSERT_EQ(Query<IObjectWithSite>(p.source.get(), IID_IObjectWithSite)->SetSite(&site), S_OK);
  p.ConnectAll();
  auto select = Query<IAMStreamSelect>(p.source.get(), IID_IAMStreamSelect);
  CGraphRef<IPin> audioPin = PinByName(p.source.get(), u"Audio");
  ASSERT_TRUE(audioPin);
  ASSERT_EQ(p.Run(), S_OK);

  std::atomic<bool> changing{true};
  std::atomic<int> wholeTypes{0}, brokenTypes{0};
  std::thread player([&] {
    while (changing) {
      AM_MEDIA_TYPE mt{};
      if (audioPin->ConnectionMediaType(&mt) != S_OK) {
        ++brokenTypes;
        continue;
      }
      const bool whole = mt.majortype == MEDIATYPE_Audio && (mt.cbFormat == 0 || mt.pbFormat != nullptr);
      ++(whole ? wholeTypes : brokenTypes);
      FreeMediaType(mt);
    }
  });
  SwitchTheSoundSixTimes(p, select.get());
  changing = false;
  player.join();
  EXPECT_GT(wholeTypes, 0);
  EXPECT_EQ(brokenTypes, 0);
  EXPECT_EQ(p.Stop(), S_OK);
  Query<IObjectWithSite>(p.source.get(), IID_IObjectWithSite)->SetSite(nullptr);
}

// What went wrong on a thread of the test, counted, with the first fault's description.
struct FaultNotes {
  int count = 0;
  std::string first;
  void Note(const std::string& fault) {
    if (count++ == 0) first = fault;
  }
};

// The language the "Forced Subtitles (auto)" entry's type names: the sound's, relabelled at each switch.
std::string ForcedSubtitleLanguage(const AM_MEDIA_TYPE& mt) {
  if (mt.cbFormat < sizeof(SubtitleInfoBlock) || mt.pbFormat == nullptr) return "(no block)";
  const auto* info = reinterpret_cast<const SubtitleInfoBlock*>(mt.pbFormat);
  return std::string(info->IsoLang, strnlen(info->IsoLang, sizeof info->IsoLang));
}

// One thread lists the streams of a file with PGS subtitles, types included, while another switches its
// sound, which relabels (frees and replaces) the forced-subtitle entry's type: every listing is whole.
TEST(OrnSplitterSourceTest, StreamsListedWhileTheSoundIsSwitchedAreAlwaysWhole) {
  ORN_REQUIRE_FIXTURE(path, "pgs.mkv");
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  auto select = Query<IAMStreamSelect>(p.source.get(), IID_IAMStreamSelect);
  DWORD count = 0;
  ASSERT_EQ(select->Count(&count), S_OK);
  std::vector<LONG> sounds;
  LONG forced = -1;
  for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
    DWORD group = 0;
    WCHAR* name = nullptr;
    ASSERT_EQ(select->Info(i, nullptr, nullptr, nullptr, &group, &name, nullptr, nullptr), S_OK);
    if (group == 1) sounds.push_back(i);
    if (name != nullptr && std::u16string(name) == u"S: Forced Subtitles (auto)") forced = i;
    CoTaskMemFree(name);
  }
  ASSERT_EQ(sounds.size(), 2u);
  ASSERT_GE(forced, 0);

  std::atomic<bool> switching{true};
  std::atomic<int> listings{0};
  FaultNotes faults;  // the lister's own until it is joined
  std::thread lister([&] {
    while (switching) {
      for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        const HRESULT hr = select->Info(i, &mt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (hr != S_OK || mt == nullptr) {
          faults.Note("entry " + std::to_string(i) + " not listed");
        } else if (i == forced) {
          const std::string language = ForcedSubtitleLanguage(*mt);
          if (language != "eng" && language != "ger") faults.Note("forced subtitles in '" + language + "'");
        }
        DeleteMediaType(mt);
      }
      ++listings;
    }
  });
  const COverlap overlap(400, 20);
  for (int i = 0; overlap.GoOn(i, listings); ++i)
    ASSERT_EQ(select->Enable(sounds[i % 2], AMSTREAMSELECTENABLE_ENABLE), S_OK);
  switching = false;
  lister.join();
  EXPECT_GE(listings, overlap.WorkerRounds());
  EXPECT_EQ(faults.count, 0) << "the first: " << faults.first;
}

// What a player's thread asks of the source: its streams, its duration and its tracks.
struct SourceAnswers {
  DWORD streams = 0;
  LONGLONG duration = 0;
  UINT tracks = 0;
  bool operator==(const SourceAnswers&) const = default;
};

SourceAnswers AskSource(IBaseFilter* source) {
  SourceAnswers a;
  EXPECT_EQ(Query<IAMStreamSelect>(source, IID_IAMStreamSelect)->Count(&a.streams), S_OK);
  EXPECT_EQ(Query<IMediaSeeking>(source, IID_IMediaSeeking)->GetDuration(&a.duration), S_OK);
  a.tracks = Query<ITrackInfo>(source, IID_ITrackInfo)->GetTrackCount();
  return a;
}

// The source loads one file after another while a player's thread lists its streams, asks for its duration
// and its track information: each answer is one file's, or, for what a player asks without waiting out an
// open, that no file is open; never a demuxer's being replaced or released.
TEST(OrnSplitterSourceTest, QueriesWhileAnotherFileIsLoadedAreAnsweredForOneFileOrTheOther) {
  ORN_REQUIRE_FIXTURE(first, "pgs.mkv");
  ORN_REQUIRE_CLIP(second, "multi.mkv");
  Playback p;
  auto file = Query<IFileSourceFilter>(p.source.get(), IID_IFileSourceFilter);
  ASSERT_EQ(p.Load(second), S_OK);
  const SourceAnswers ofSecond = AskSource(p.source.get());
  ASSERT_EQ(file->Load(Utf8ToUtf16(first).c_str(), nullptr), S_OK);
  const SourceAnswers ofFirst = AskSource(p.source.get());
  ASSERT_NE(ofFirst.streams, ofSecond.streams);
  auto select = Query<IAMStreamSelect>(p.source.get(), IID_IAMStreamSelect);
  auto seeking = Query<IMediaSeeking>(p.source.get(), IID_IMediaSeeking);

  std::atomic<bool> loading{true};
  std::atomic<int> rounds{0};
  FaultNotes faults;  // the player's own until it is joined
  std::thread player([&] {
    while (loading) {
      // The stream list waits out a Load: always one file's.
      DWORD count = 0;
      if (select->Count(&count) != S_OK || (count != ofFirst.streams && count != ofSecond.streams))
        faults.Note("a count of " + std::to_string(count));
      for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        WCHAR* name = nullptr;
        // S_FALSE: the other file, with fewer streams, came between the count and this entry.
        const HRESULT hr = select->Info(i, &mt, nullptr, nullptr, nullptr, &name, nullptr, nullptr);
        if (hr != S_OK && hr != S_FALSE) faults.Note("entry " + std::to_string(i) + " failed");
        DeleteMediaType(mt);
        CoTaskMemFree(name);
      }
      LONGLONG duration = 0;
      const HRESULT hr = seeking->GetDuration(&duration);
      if (hr != E_UNEXPECTED && (hr != S_OK || (duration != ofFirst.duration && duration != ofSecond.duration)))
        faults.Note("a duration of " + std::to_string(duration));
      ITrackInfo* tracks = nullptr;
      if (SUCCEEDED(p.source->QueryInterface(IID_ITrackInfo, reinterpret_cast<void**>(&tracks)))) {
        const UINT n = tracks->GetTrackCount();
        if (n != ofFirst.tracks && n != ofSecond.tracks) faults.Note(std::to_string(n) + " tracks");
        tracks->Release();
      }
      ++rounds;
    }
  });
  // The player has done a round before the first load, so its next round overlaps the loads however late a
  // busy machine ran it. (Every query waits out a load, and loads one after another leave the player few
  // turns: under the thread checker not one whole round in two minutes. So the loads do not wait for rounds.)
  while (rounds == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 20; ++i) {
    const std::string& path = i % 2 ? first : second;
    ASSERT_EQ(file->Load(Utf8ToUtf16(path).c_str(), nullptr), S_OK) << path;
  }
  loading = false;
  player.join();
  EXPECT_GE(rounds, 2);
  EXPECT_EQ(faults.count, 0) << "the first: " << faults.first;
  EXPECT_TRUE(AskSource(p.source.get()) == ofFirst);  // the last file loaded was the first one
}

TEST(OrnSplitterSourceTest, ASeekLandsOnTheKeyFrameBeforeItAndNothingOlderFollows) {
  ORN_REQUIRE_CLIP(path, "clip.mkv");
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  p.ConnectAll();
  CPacketSink* video = p.Sink(u"Video");
  // The sinks hold the first sample, so the queues behind them are full of packets when the seek comes.
  for (auto& [name, sink] : p.sinks) sink->HoldDelivery(true);
  ASSERT_EQ(p.Run(), S_OK);
  ASSERT_TRUE(video->WaitUntilBlocked(kSourceWaitMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The video pin's next packet of the old position is on its way into the sink when the seek comes, and
  // still there after the seek itself is done: the flush may end only after it was turned away.
  video->DelayNextReceive(1000);
  for (auto& [name, sink] : p.sinks) sink->HoldDelivery(false);
  ASSERT_EQ(p.SeekSource(10000000), S_OK);  // 1 s; key frames every 0.4 s
  ASSERT_TRUE(p.WaitForEnd());
  std::vector<SinkSample> afterSeek;
  for (const SinkSample& s : video->Samples())
    if (s.flushesBefore > 0) afterSeek.push_back(s);
  ASSERT_FALSE(afterSeek.empty());
  // Where the key frame at or before 1 s lies, and how many packets follow it.
  const auto probed = ProbePackets(path, "v:0");
  const double start = ProbeStartTime(path);
  std::size_t key = 0;
  for (std::size_t i = 0; i < probed.size(); ++i)
    if (probed[i].key && probed[i].pts - start <= 1.0 + 1e-6) key = i;
  EXPECT_TRUE(afterSeek.front().sync);
  EXPECT_NEAR(static_cast<double>(afterSeek.front().start), (probed[key].pts - start - 1.0) * 1e7, 10001.0)
      << "the key frame before 1 s, before the segment's start";
  EXPECT_LT(afterSeek.front().start, 0);
  for (std::size_t i = 1; i < afterSeek.size(); ++i) EXPECT_GT(afterSeek[i].start, afterSeek[i - 1].start) << i;
  EXPECT_EQ(afterSeek.size(), probed.size() - key);
  EXPECT_EQ(p.Stop(), S_OK);
}

// Reading runs ahead of what the pins have delivered: a seek to exactly where reading stands is a seek
// like any other (the user's track bar knows nothing of the read position).
TEST(OrnSplitterSourceTest, ASeekToWhereReadingStandsIsStillASeek) {
  ORN_REQUIRE_CLIP(path, "clip.mkv");
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  p.ConnectAll();
  CPacketSink* video = p.Sink(u"Video");
  for (auto& [name, sink] : p.sinks) sink->HoldDelivery(true);
  ASSERT_EQ(p.Run(), S_OK);
  ASSERT_TRUE(video->WaitUntilBlocked(kSourceWaitMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto seeking = Query<IMediaSeeking>(p.source.get(), IID_IMediaSeeking);
  REFERENCE_TIME readTo = 0, stop = 0;
  ASSERT_EQ(seeking->GetPositions(&readTo, &stop), S_OK);
  ASSERT_GT(readTo, 0) << "the queues filled behind the held sample";
  for (auto& [name, sink] : p.sinks) sink->HoldDelivery(false);
  ASSERT_EQ(p.SeekSource(readTo), S_OK);
  ASSERT_TRUE(p.WaitForEnd());
  bool flushed = false;
  for (const SinkSample& s : video->Samples()) flushed = flushed || s.flushesBefore > 0;
  EXPECT_TRUE(flushed) << "the seek to " << readTo << " was taken for no move";
  EXPECT_EQ(p.Stop(), S_OK);
}

TEST(OrnSplitterSourceTest, SeekingToTheStartAtTheEndPlaysTheClipAgainEveryTime) {
  ORN_REQUIRE_CLIP(path, "clip.ts");
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  p.ConnectAll();
  const std::size_t frames = ProbePackets(path, "v:0").size();
  ASSERT_EQ(p.Run(), S_OK);
  for (int loop = 1; loop <= 20; ++loop) {
    SCOPED_TRACE(loop);
    ASSERT_TRUE(p.WaitForEnd(1));
    EXPECT_EQ(p.Sink(u"Video")->Samples().size(), frames);
    for (auto& [name, sink] : p.sinks) sink->Clear();
    ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { EXPECT_EQ(p.SeekSource(0), S_OK); }));
  }
  ASSERT_TRUE(p.WaitForEnd(1));
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { p.Stop(); }));
}

TEST(OrnSplitterSourceTest, StopReturnsWhileDeliveryIsBlockedDownstream) {
  ORN_REQUIRE_CLIP(path, "multi.mkv");
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  p.ConnectAll();
  for (auto& [name, sink] : p.sinks) sink->HoldDelivery(true);
  ASSERT_EQ(p.Run(), S_OK);
  ASSERT_TRUE(p.Sink(u"Video")->WaitUntilBlocked(kSourceWaitMs));
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { EXPECT_EQ(p.Stop(), S_OK); }));
  // And it runs again from where the window was.
  for (auto& [name, sink] : p.sinks) {
    sink->HoldDelivery(false);
    sink->Clear();
  }
  ASSERT_EQ(p.Run(), S_OK);
  EXPECT_TRUE(p.WaitForEnd());
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { p.Stop(); }));
}

TEST(OrnSplitterSourceTest, ReleasedWhileRunningItStopsItsThreadsFirst) {
  ORN_REQUIRE_CLIP(path, "clip.mp4");
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold);
    ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] {
      Playback p;
      ASSERT_EQ(p.Load(path), S_OK);
      p.ConnectAll();
      for (auto& [name, sink] : p.sinks) sink->HoldDelivery(hold);
      ASSERT_EQ(p.Run(), S_OK);
      p.Sink(u"Video")->WaitForSamples(1, kSourceWaitMs);
      // The graph goes first (it stops its filters), then the last references.
      p.graph = {};
      p.sinks.clear();
      p.source = {};
    }));
  }
}

TEST(OrnSplitterSourceTest, LoadRefusesWhatItCannotOpenAndLeavesNothingBehind) {
  ORN_REQUIRE_CLIP(path, "clip.mp4");
  auto source = NewSplitterSource();
  auto file = Query<IFileSourceFilter>(source.get(), IID_IFileSourceFilter);
  EXPECT_EQ(file->Load(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(file->Load(u"/nowhere/movie.MPLS", nullptr), E_NOTIMPL);
  EXPECT_TRUE(FAILED(file->Load(u"/nowhere/missing.mkv", nullptr)));
  EXPECT_TRUE(PinNames(source.get()).empty());
  LPOLESTR name = nullptr;
  ASSERT_EQ(file->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"/nowhere/missing.mkv");
  CoTaskMemFree(name);
  EXPECT_EQ(file->GetCurFile(nullptr, nullptr), E_POINTER);

  // A second Load detaches the first pins; a pin someone still holds stays callable.
  ASSERT_EQ(file->Load(Utf8ToUtf16(path).c_str(), nullptr), S_OK);
  CGraphRef<IPin> old = PinByName(source.get(), u"Video");
  ASSERT_EQ(file->Load(Utf8ToUtf16(path).c_str(), nullptr), S_OK);
  EXPECT_EQ(PinNames(source.get()), (std::vector<std::u16string>{u"Video", u"Audio"}));
  PIN_INFO info{};
  EXPECT_EQ(old->QueryPinInfo(&info), S_OK);
  if (info.pFilter) info.pFilter->Release();

  // While paused the current source stays.
  auto graph = NewGraph();
  ASSERT_EQ(graph->AddFilter(source.get(), u"OrnSplitter"), S_OK);
  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  EXPECT_EQ(file->Load(Utf8ToUtf16(path).c_str(), nullptr), E_UNEXPECTED);
  EXPECT_EQ(PinNames(source.get()).size(), 2u);
  EXPECT_EQ(control->Stop(), S_OK);
  // A file of sound alone gets its one pin.
  ORN_REQUIRE_CLIP(wav, "audio.wav");
  EXPECT_EQ(file->Load(Utf8ToUtf16(wav).c_str(), nullptr), S_OK);
  EXPECT_EQ(PinNames(source.get()), (std::vector<std::u16string>{u"Audio"}));
  // A file that holds no stream the splitter can offer fails, and nothing of the source before it is left:
  // no pin, and no demuxer to answer for streams or a length.
  ORN_REQUIRE_CLIP(noStream, "nostream.ts");
  EXPECT_EQ(file->Load(Utf8ToUtf16(noStream).c_str(), nullptr), E_FAIL);
  EXPECT_TRUE(PinNames(source.get()).empty());
  DWORD streams = 0;
  EXPECT_EQ(Query<IAMStreamSelect>(source.get(), IID_IAMStreamSelect)->Count(&streams), E_UNEXPECTED);
  LONGLONG duration = 0;
  EXPECT_EQ(Query<IMediaSeeking>(source.get(), IID_IMediaSeeking)->GetDuration(&duration), E_UNEXPECTED);
}

TEST(OrnSplitterSourceTest, SeekingCapabilitiesAndRates) {
  ORN_REQUIRE_CLIP(path, "clip.mp4");
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  auto seeking = Query<IMediaSeeking>(p.source.get(), IID_IMediaSeeking);
  DWORD caps = 0;
  EXPECT_EQ(seeking->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, 0x37u);
  struct Case {
    DWORD asked, kept;
    HRESULT hr;
  } cases[] = {{0, 0, S_OK}, {AM_SEEKING_CanPlayBackwards, 0, E_FAIL}, {0x3, 0x3, S_OK}, {0x41, 0x1, S_FALSE}};
  for (const Case& c : cases) {
    DWORD d = c.asked;
    EXPECT_EQ(seeking->CheckCapabilities(&d), c.hr) << c.asked;
    EXPECT_EQ(d, c.kept);
  }
  EXPECT_EQ(seeking->SetRate(0), E_INVALIDARG);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_NEAR(static_cast<double>(duration), 2e7, 1e6);
  p.ConnectAll();
  ASSERT_EQ(seeking->SetRate(2.0), S_OK);
  ASSERT_EQ(p.Run(), S_OK);
  ASSERT_TRUE(p.WaitForEnd());
  const auto samples = p.Sink(u"Video")->Samples();
  ASSERT_FALSE(samples.empty());
  EXPECT_LT(samples.back().start, 11000000) << "every time halved";
}

TEST(OrnSplitterSourceTest, TheSplitterOverAFileReaderPlaysLikeTheSource) {
  ORN_REQUIRE_CLIP(path, "clip.mkv");
  auto graph = NewGraph();
  auto reader = NewFileReader(path);
  auto splitter = NewSplitter();
  ASSERT_EQ(graph->AddFilter(reader.get(), u"Reader"), S_OK);
  ASSERT_EQ(graph->AddFilter(splitter.get(), u"OrnSplitter"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(FirstPin(reader.get(), PINDIR_OUTPUT).get(), PinByName(splitter.get(), u"Input").get(),
                                 nullptr),
            S_OK);
  EXPECT_EQ(PinNames(splitter.get()), (std::vector<std::u16string>{u"Input", u"Video", u"Audio"}));
  auto buffers = Query<IBufferInfo>(splitter.get(), IID_IBufferInfo);
  EXPECT_EQ(buffers->GetPinCount(), 2) << "output pins only";
  int packets = -1, bytes = -1;
  EXPECT_EQ(buffers->GetQueueFill(1, &packets, &bytes), S_OK);
  EXPECT_EQ(packets, 0);
  EXPECT_EQ(buffers->GetQueueFill(2, &packets, &bytes), E_FAIL);
  auto sink = CPacketSink::Create();
  ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(PinByName(splitter.get(), u"Video").get(), sink->InputPin(), nullptr), S_OK);
  ASSERT_EQ(Query<IMediaControl>(graph.get(), IID_IMediaControl)->Run(), S_OK);
  ASSERT_TRUE(sink->WaitForEndOfStreams(1, kSourceWaitMs));
  ExpectSameAsProbe(sink->Samples(), path, "v:0", true);
  Query<IMediaControl>(graph.get(), IID_IMediaControl)->Stop();
}

TEST(OrnSplitterSourceTest, AReaderWithPartOfTheFileRefusesSeeksBeyondWhatIsThere) {
  ORN_REQUIRE_CLIP(path, "clip.mkv");
  const auto size = static_cast<long long>(std::filesystem::file_size(path));
  const long long available = size / 2;
  auto graph = NewGraph();
  auto reader = NewFileReader(path, available);
  auto splitter = NewSplitter();
  ASSERT_EQ(graph->AddFilter(reader.get(), u"Reader"), S_OK);
  ASSERT_EQ(graph->AddFilter(splitter.get(), u"OrnSplitter"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(FirstPin(reader.get(), PINDIR_OUTPUT).get(), PinByName(splitter.get(), u"Input").get(),
                                 nullptr),
            S_OK);
  auto* input = static_cast<COrnInputPin*>(static_cast<COrnSplitter*>(splitter.get())->GetPin(0));
  struct Case {
    std::int64_t offset;
    int whence;
    std::int64_t result;  // -1: any failure
  } cases[] = {
      {0, AVSEEK_SIZE, size},      {100, SEEK_SET, 100},        {50, SEEK_CUR, 150},
      {-1000, SEEK_SET, 0},        {available, SEEK_SET, available}, {available + 1, SEEK_SET, -1},
      {-10, SEEK_END, -1},         {0, 7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const std::int64_t got = COrnInputPin::Seek(input, c.offset, c.whence);
    if (c.result < 0) {
      EXPECT_LT(got, 0);
    } else {
      EXPECT_EQ(got, c.result);
    }
  }
  // The last bytes there are read, then the end is reported.
  ASSERT_EQ(COrnInputPin::Seek(input, available - 10, SEEK_SET), available - 10);
  std::vector<std::uint8_t> buf(64);
  EXPECT_EQ(COrnInputPin::Read(input, buf.data(), 64), 10);
  EXPECT_EQ(COrnInputPin::Read(input, buf.data(), 64), AVERROR_EOF);
}
}  // namespace

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two recordings joined byte for byte, as a transport stream can be.
std::string JoinedClip(const std::string& first, const std::string& second) {
  const std::filesystem::path f(first), s(second);
  const std::string joined = (f.parent_path() / (f.stem().string() + "+" + s.filename().string())).string();
  std::ofstream(joined, std::ios::binary) << ReadFile(first) << ReadFile(second);
  return std::filesystem::file_size(joined) > 0 ? joined : std::string();
}

// Two FLV recordings joined tag by tag, as a live stream that restarts its encoder goes on: the second's tags
// (its header and metadata left out) after the first's, their times moved on past the first's last.
std::string JoinedFlv(const std::string& first, const std::string& second) {
  const std::string a = ReadFile(first), b = ReadFile(second);
  constexpr std::size_t kHeader = 9 + 4, kTagHeader = 11;
  auto field = [](const std::string& bytes, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
  };
  std::uint32_t last = 0;
  for (std::size_t at = kHeader; at + kTagHeader <= a.size(); at += kTagHeader + field(a, at + 1, 3) + 4)
    last = std::max(last, field(a, at + 4, 3));
  std::string out = a;
  for (std::size_t at = kHeader; at + kTagHeader <= b.size();) {
    const std::size_t length = kTagHeader + field(b, at + 1, 3) + 4;
    std::string tag = b.substr(at, length);
    at += length;
    if (tag[0] == 18) continue;  // script data: the second file's metadata
    const std::uint32_t time = field(tag, 4, 3) + last + 40;
    for (int i = 0; i < 3; ++i) tag[4 + i] = static_cast<char>(time >> (8 * (2 - i)));
    out += tag;
  }
  const std::string joined = (std::filesystem::path(first).parent_path() / "joined.flv").string();
  std::ofstream(joined, std::ios::binary) << out;
  return joined;
}

const MPEG2VIDEOINFO& Mpeg2Info(const CMediaType& mt) {
  return *reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
}

std::string SequenceHeader(const CMediaType& mt) {
  const MPEG2VIDEOINFO& info = Mpeg2Info(mt);
  return std::string(reinterpret_cast<const char*>(info.dwSequenceHeader), info.cbSequenceHeader);
}

struct JoinedVideo {
  const char* first;
  const char* second;
  bool flv;
  DWORD aspectX, aspectY;  // the second part's picture aspect
};

void ExpectNewTypeAtTheJoin(const JoinedVideo& c) {
  ORN_REQUIRE_CLIP(first, c.first);
  ORN_REQUIRE_CLIP(second, c.second);
  const std::string path = c.flv ? JoinedFlv(first, second) : JoinedClip(first, second);
  ASSERT_FALSE(path.empty());
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  p.ConnectAll();
  CMediaType connected;
  ASSERT_EQ(PinByName(p.source.get(), u"Video")->ConnectionMediaType(&connected), S_OK);
  ASSERT_EQ(connected.formattype, FORMAT_MPEG2Video);
  EXPECT_EQ(Mpeg2Info(connected).hdr.bmiHeader.biWidth, 64);
  ASSERT_EQ(p.Run(), S_OK);
  ASSERT_TRUE(p.WaitForEnd());
  EXPECT_EQ(p.Stop(), S_OK);

  const auto samples = p.Sink(u"Video")->Samples();
  const auto changes = p.Sink(u"Video")->TypeChanges();
  ASSERT_EQ(changes.size(), 1u);
  std::size_t at = 0;
  while (at < samples.size() && !samples[at].typeChange) ++at;
  EXPECT_EQ(at, ProbePackets(first, "v:0").size()) << "the first picture after the join";
  const CMediaType& next = changes[0];
  ASSERT_EQ(next.formattype, FORMAT_MPEG2Video);
  ASSERT_GE(next.cbFormat, sizeof(MPEG2VIDEOINFO));
  EXPECT_EQ(next.subtype, connected.subtype);
  const VIDEOINFOHEADER2& hdr = Mpeg2Info(next).hdr;
  EXPECT_EQ(hdr.bmiHeader.biWidth, 128);
  EXPECT_EQ(hdr.bmiHeader.biHeight, 96);
  EXPECT_EQ(hdr.rcSource.right, 128);
  EXPECT_EQ(hdr.rcSource.bottom, 96);
  EXPECT_EQ(hdr.dwPictAspectRatioX, c.aspectX);
  EXPECT_EQ(hdr.dwPictAspectRatioY, c.aspectY);
  EXPECT_FALSE(SequenceHeader(next).empty());
  EXPECT_NE(SequenceHeader(next), SequenceHeader(connected));
}

// Two recordings at different picture sizes joined into one stream: the first picture after the join reaches
// the decoder with a type that has its size, the shape its own sequence set declares, and its parameter sets;
// the pictures before it with the type the pin connected with. In transport streams the change is found in
// the pictures themselves (H.264 and HEVC parameter sets, MPEG-2 sequence headers); the FLV reader hands the
// new configuration on as new private data.
TEST(OrnSplitterSourceTest, AJoinedRecordingOfAnotherSizeGoesDownstreamWithItsNewType) {
  const JoinedVideo cases[] = {
      {"small.ts", "large.ts", false, 4, 3},
      {"small_hevc.ts", "large_hevc.ts", false, 4, 3},
      {"small_mpeg2.ts", "large_mpeg2.ts", false, 4, 3},
      {"small.ts", "large_sar.ts", false, 16, 9},  // 128x96 of 4:3 samples
      {"small.flv", "large.flv", true, 4, 3},
  };
  for (const JoinedVideo& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " + " + c.second);
    ExpectNewTypeAtTheJoin(c);
  }
}

// AAC sound joined from two recordings of other rates and channels: the first frame after the join reaches
// the decoder with a type of the new rate and channel count, read from its ADTS header.
TEST(OrnSplitterSourceTest, JoinedSoundOfAnotherRateGoesDownstreamWithItsNewType) {
  ORN_REQUIRE_CLIP(first, "tone48.ts");
  ORN_REQUIRE_CLIP(second, "tone44.ts");
  const std::string path = JoinedClip(first, second);
  ASSERT_FALSE(path.empty());
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  p.ConnectAll();
  CMediaType connected;
  ASSERT_EQ(PinByName(p.source.get(), u"Audio")->ConnectionMediaType(&connected), S_OK);
  ASSERT_EQ(connected.formattype, FORMAT_WaveFormatEx);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(connected.pbFormat)->nSamplesPerSec, 48000u);
  ASSERT_EQ(p.Run(), S_OK);
  ASSERT_TRUE(p.WaitForEnd());
  EXPECT_EQ(p.Stop(), S_OK);

  const auto samples = p.Sink(u"Audio")->Samples();
  const auto changes = p.Sink(u"Audio")->TypeChanges();
  ASSERT_EQ(changes.size(), 1u);
  std::size_t at = 0;
  while (at < samples.size() && !samples[at].typeChange) ++at;
  EXPECT_EQ(at, ProbePackets(first, "a:0").size()) << "the first frame after the join";
  const CMediaType& next = changes[0];
  ASSERT_EQ(next.formattype, connected.formattype);
  ASSERT_GE(next.cbFormat, sizeof(WAVEFORMATEX));
  EXPECT_EQ(next.subtype, connected.subtype);
  const auto* wfex = reinterpret_cast<const WAVEFORMATEX*>(next.pbFormat);
  EXPECT_EQ(wfex->nSamplesPerSec, 44100u);
  EXPECT_EQ(wfex->nChannels, 1);
}

// Paused at a position, the splitter has read on to the end of the clip: the current chapter is the one at
// the position the graph plays, not the one of the last packet read.
TEST(OrnSplitterSourceTest, TheCurrentMarkerIsWhereTheGraphPlaysNotWhereReadingStands) {
  ORN_REQUIRE_CLIP(path, "chapters.mkv");
  Playback p;
  ASSERT_EQ(p.Load(path), S_OK);
  p.ConnectAll();
  auto markers = Query<IAMExtendedSeeking>(p.source.get(), IID_IAMExtendedSeeking);
  ASSERT_TRUE(markers);
  auto control = Query<IMediaControl>(p.graph.get(), IID_IMediaControl);
  auto graphSeeking = Query<IMediaSeeking>(p.graph.get(), IID_IMediaSeeking);
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  ASSERT_TRUE(p.WaitForEnd());
  long marker = 0;
  ASSERT_EQ(markers->get_MarkerCount(&marker), S_OK);
  ASSERT_EQ(marker, 3);
  ASSERT_EQ(markers->get_CurrentMarker(&marker), S_OK);
  EXPECT_EQ(marker, 1);
  LONGLONG middle = 6000000;
  ASSERT_EQ(graphSeeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_TRUE(p.WaitForEnd());  // the seek's flush cancelled the end reached before it
  ASSERT_EQ(markers->get_CurrentMarker(&marker), S_OK);
  EXPECT_EQ(marker, 2);
  EXPECT_EQ(p.Stop(), S_OK);
}

}  // namespace

namespace {

// The base view's pin offers both views first. Connected with that type, the decoder downstream gets each
// base picture that has a second-view picture, with the second view's bytes after its own, at its own time;
// connected with the plain H.264 type, it gets every base picture as it is.
TEST(OrnSplitterSourceTest, TheBaseViewOfA3dDiscCarriesTheSecondViewOnlyToADecoderOfBoth) {
  ORN_REQUIRE_FIXTURE(fixture, "stereo_views.m2ts");
  const std::string path = StereoViewsPath();
  ASSERT_FALSE(path.empty());
  const std::vector<ProbedPacket> base = ProbePackets(path, "v:0"), second = ProbePackets(path, "v:1");
  ASSERT_EQ(base.size(), 10u);
  ASSERT_EQ(second.size(), 6u);
  const double startTime = ProbeStartTime(path);
  for (const bool bothViews : {true, false}) {
    SCOPED_TRACE(bothViews ? "a decoder of both views" : "an H.264 decoder");
    Playback p;
    ASSERT_EQ(p.Load(path), S_OK);
    EXPECT_EQ(PinNames(p.source.get()), std::vector<std::u16string>{u"Video"});
    auto pin = PinByName(p.source.get(), u"Video");
    CGraphRef<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(types.put()), S_OK);
    std::vector<CMediaType> offered;
    for (AM_MEDIA_TYPE* mt = nullptr; types->Next(1, &mt, nullptr) == S_OK; DeleteMediaType(mt)) offered.emplace_back(*mt);
    ASSERT_GE(offered.size(), 2u);
    EXPECT_EQ(offered[0].subtype, MEDIASUBTYPE_AMVC);
    const GUID wanted = bothViews ? MEDIASUBTYPE_AMVC : FourccSubtype(MakeFourcc('H', '2', '6', '4'));
    const auto type = std::find_if(offered.begin(), offered.end(), [&](const CMediaType& mt) { return mt.subtype == wanted; });
    ASSERT_NE(type, offered.end());
    auto sink = CPacketSink::Create();
    ASSERT_EQ(p.graph->AddFilter(sink.get(), u"Decoder"), S_OK);
    ASSERT_EQ(p.graph->ConnectDirect(pin.get(), sink->InputPin(), &*type), S_OK);
    p.sinks.emplace_back(u"Video", sink);
    ASSERT_EQ(p.Run(), S_OK);
    ASSERT_TRUE(p.WaitForEnd());
    std::vector<ProbedPacket> expected;
    for (const ProbedPacket& b : base) {
      const auto other = std::find_if(second.begin(), second.end(), [&](const ProbedPacket& s) { return s.pts == b.pts; });
      if (!bothViews) expected.push_back(b);
      else if (other != second.end()) expected.push_back({b.pts, b.hasPts, b.key, b.size + other->size});
    }
    const std::vector<SinkSample> got = sink->Samples();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].length, expected[i].size);
      ASSERT_TRUE(got[i].hasTime);
      EXPECT_NEAR(static_cast<double>(got[i].start), (expected[i].pts - startTime) * 1e7, 10001.0);
    }
    EXPECT_EQ(p.Stop(), S_OK);
  }
}

}  // namespace

#include "splitter/OrnFDemuxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "FileByteStream.h"
#include "MediaFixtures.h"
#include "Mp4Patching.h"
#include "StereoViews.h"
#include "TsSharedPid.h"
#include "tests/splitter/DemuxerHolder.h"
#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/SplitterGuids.h"
#include "splitter/SplitterSettings.h"
#include "splitter/TitleList.h"
#include "tests/support/CommandOutput.h"

namespace {

struct ProbedPacket {
  double pts = NAN;  // seconds, NAN when absent
  bool key = false;
};

// The packets of one stream as the ffprobe tool lists them, read the way the demuxer opens MP4 (no advanced edit
// lists), and the container's start time.
std::vector<ProbedPacket> ProbePackets(const std::string& path, int stream) {
  const std::string out = CommandOutput("ffprobe -v error -advanced_editlist 0 -select_streams " + std::to_string(stream) +
                                     " -show_entries packet=pts_time,flags -of csv=p=0 '" + path + "'");
  std::vector<ProbedPacket> packets;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    ProbedPacket p;
    const std::string pts = line.substr(0, comma);
    if (pts != "N/A" && !pts.empty()) p.pts = std::stod(pts);
    p.key = line.find('K', comma) != std::string::npos;
    packets.push_back(p);
  }
  return packets;
}

double ProbeStartTime(const std::string& path) {
  const std::string out = CommandOutput("ffprobe -v error -advanced_editlist 0 -show_entries format=start_time -of csv=p=0 '" +
                                     path + "'");
  return out.empty() || out.rfind("N/A", 0) == 0 ? 0.0 : std::stod(out);
}

std::string WriteTempFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = ::testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<int> Pids(const CBaseDemuxer::CStreamList* list) {
  std::vector<int> pids;
  for (const auto& s : *list) pids.push_back(s.pid);
  return pids;
}

// --- Opening and the stream lists ------------------------------------------------------------------------

struct ContainerCase {
  const char* fixture;
  const char* format;
  size_t videos, audios, subtitles;  // subtitles include the "No subtitles" record
};

TEST(OrnFDemuxerOpen, ListsTheStreamsOfEachContainer) {
  const ContainerCase cases[] = {
      {"twoaudio.mkv", "matroska", 1, 2, 0}, {"h264.mp4", "mp4", 1, 0, 0},  {"h264.ts", "mpegts", 1, 0, 0},
      {"av.flv", "flv", 1, 1, 0},            {"opus.ogg", "ogg", 0, 1, 0},   {"pcm16.wav", "wav", 0, 1, 0},
      {"av.avi", "avi", 1, 1, 0},            {"srt.mkv", "matroska", 0, 0, 2}, {"cover.mp4", "mp4", 1, 0, 0},
      {"raw.h264", "rawvideo", 1, 0, 0},
  };
  std::string missing;
  for (const ContainerCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = FixtureForRow(c.fixture, &missing);
    if (path.empty()) continue;
    CDemuxerHolder d;
    ASSERT_EQ(d.Open(path), S_OK);
    EXPECT_STREQ(d->GetContainerFormat(), c.format);
    EXPECT_EQ(d->GetStreams(CBaseDemuxer::video)->size(), c.videos);
    EXPECT_EQ(d->GetStreams(CBaseDemuxer::audio)->size(), c.audios);
    EXPECT_EQ(d->GetStreams(CBaseDemuxer::subtitle)->size(), c.subtitles);
    for (const auto* list : {d->GetStreams(CBaseDemuxer::video), d->GetStreams(CBaseDemuxer::audio)})
      for (const auto& s : *list) EXPECT_FALSE(s.streamInfo->mtypes.empty()) << s.pid;
    // A raw elementary stream has no length to report.
    if (std::string(c.format) == "rawvideo") EXPECT_EQ(d->GetDuration(), -1);
    else EXPECT_GT(d->GetDuration(), 0);
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

TEST(OrnFDemuxerOpen, TwoLanguagesChaptersAndAFont) {
  ORN_REQUIRE_FIXTURE(path, "twoaudio.mkv");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  const auto* audios = d->GetStreams(CBaseDemuxer::audio);
  ASSERT_EQ(audios->size(), 2u);
  EXPECT_EQ((*audios)[0].language, "ger");
  EXPECT_EQ((*audios)[0].lcid, 0x407u);
  EXPECT_EQ((*audios)[1].language, "eng");
  EXPECT_EQ((*audios)[1].trackName, "Commentary");
  // The attachment is a resource, not a stream of any list.
  EXPECT_EQ(d->GetResourceCount(), 1u);
  EXPECT_EQ(Pids(d->GetStreams(CBaseDemuxer::video)), std::vector<int>{0});
  EXPECT_EQ(Pids(audios), (std::vector<int>{1, 2}));
  ASSERT_EQ(d->Chapters().size(), 2u);
  EXPECT_EQ(d->Chapters()[1].title, "Ending");
  EXPECT_EQ(d->Chapters()[1].start, 1000000);
}

TEST(OrnFDemuxerOpen, DefaultChoiceFollowsPreferredLanguages) {
  ORN_REQUIRE_FIXTURE(path, "twoaudio.mkv");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  ASSERT_NE(d->SelectVideoStream(), nullptr);
  EXPECT_EQ(d->SelectVideoStream()->pid, 0);
  const struct {
    std::list<std::string> languages;
    int pid;
  } cases[] = {
      {{"en"}, 2},             // two letters normalised to "eng"
      {{"fre", "German"}, 1},  // the first language that has a stream wins; names count
      {{"fre"}, 1},            // no match: both mono and of equal rank, so the first stays
  };
  for (const auto& c : cases) {
    const CBaseDemuxer::stream* s = d->SelectAudioStream(c.languages);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pid, c.pid) << c.languages.front();
  }
  // Nothing to choose among subtitles: no record at all.
  EXPECT_EQ(d->SelectSubtitleStream({{"*", "*", "", 0}}, "ger"), nullptr);
}

TEST(OrnFDemuxerOpen, SubtitleListEndsWithNoSubtitles) {
  ORN_REQUIRE_FIXTURE(path, "srt.mkv");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  const auto* subs = d->GetStreams(CBaseDemuxer::subtitle);
  EXPECT_EQ(Pids(subs), (std::vector<int>{0, NO_SUBTITLE_PID}));
  EXPECT_EQ(subs->back().streamInfo->codecInfo, "No subtitles");
  EXPECT_FALSE(subs->back().streamInfo->mtypes.empty());
  // "off" for English audio: the choice falls to the pseudo record.
  const CBaseDemuxer::stream* off = d->SelectSubtitleStream({{"eng", "off", "", 0}, {"*", "*", "", 0}}, "eng");
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->pid, NO_SUBTITLE_PID);
  const CBaseDemuxer::stream* any = d->SelectSubtitleStream({{"eng", "off", "", 0}, {"*", "eng", "Dia", 0}}, "ger");
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(any->pid, 0);
}

// Reads to the end, expecting packets of that stream only; their count.
int ReadOnlyPacketsOf(COrnFDemuxer* d, int pid) {
  int packets = 0;
  for (int i = 0; i < 10000; ++i) {
    Packet* p = nullptr;
    const HRESULT hr = d->GetNextPacket(&p);
    if (hr == E_FAIL) break;
    if (hr == S_OK) {
      EXPECT_EQ(p->StreamPid(), pid);
      ++packets;
    }
    delete p;
  }
  return packets;
}

// A Blu-ray TrueHD track with its AC-3 core under the same PID, as a disc carries them.
std::string TrueHdWithCorePath() {
  const std::vector<std::uint8_t> merged = MoveUnderPid(FixtureBytes("truehd_ac3.m2ts"), 0x1101, 0x1100, 0x76);
  return merged.empty() ? std::string() : WriteTempFile("truehd_core.m2ts", merged);
}

TEST(OrnFDemuxerOpen, TheAc3CoreOfATrueHdTrackIsItsSubStreamAndPlaysWithIt) {
  ORN_REQUIRE_FIXTURE(source, "truehd_ac3.m2ts");
  const std::string path = TrueHdWithCorePath();
  ASSERT_FALSE(path.empty());
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  const auto* audios = d->GetStreams(CBaseDemuxer::audio);
  ASSERT_EQ(Pids(audios), (std::vector<int>{0, 1}));
  const AVFormatContext* ctx = d->FormatContext();
  ASSERT_EQ(ctx->streams[0]->codecpar->codec_id, AV_CODEC_ID_TRUEHD);
  ASSERT_EQ(ctx->streams[1]->codecpar->codec_id, AV_CODEC_ID_AC3);
  ASSERT_EQ(ctx->streams[1]->id, ctx->streams[0]->id);
  // The core speaks the track's language and says what it is.
  EXPECT_EQ((*audios)[1].language, "ger");
  const std::string& core = (*audios)[1].streamInfo->codecInfo;
  EXPECT_EQ(core.substr(core.size() - 4), "sub]") << core;
  EXPECT_EQ((*audios)[0].streamInfo->codecInfo.find("sub]"), std::string::npos);

  // Played, the core's packets come, read with the TrueHD stream that carries them.
  d->SetActiveStream(CBaseDemuxer::audio, 1);
  EXPECT_GT(ReadOnlyPacketsOf(d.d, 1), 0);
  EXPECT_NE(ctx->streams[0]->discard, AVDISCARD_ALL);

  // Without sub-streams only the TrueHD stream is offered.
  CSettingsOwnerStandIn lone;
  ASSERT_EQ(lone.settings.SetSubstreams(FALSE), S_FALSE);
  CDemuxerHolder hidden(&lone.settings);
  ASSERT_EQ(hidden.Open(path), S_OK);
  EXPECT_EQ(Pids(hidden->GetStreams(CBaseDemuxer::audio)), std::vector<int>{0});
}

struct DeliveredPacket {
  int pid;
  REFERENCE_TIME start;
  std::vector<std::uint8_t> bytes;
  bool operator==(const DeliveredPacket&) const = default;
};

std::vector<DeliveredPacket> ReadDelivered(COrnFDemuxer* d) {
  std::vector<DeliveredPacket> packets;
  for (int i = 0; i < 10000; ++i) {
    Packet* p = nullptr;
    const HRESULT hr = d->GetNextPacket(&p);
    if (hr == E_FAIL) break;
    if (hr == S_OK) packets.push_back({p->StreamPid(), p->rtStart, {p->GetData(), p->GetData() + p->GetDataSize()}});
    delete p;
  }
  return packets;
}

// One stream's packets as the library reads them, as the demuxer delivers them (times relative to the file's
// start), each with its decoding time in the stream's units.
std::vector<std::pair<std::int64_t, DeliveredPacket>> LibraryPackets(const std::string& path, int index) {
  CProbedFile file(path);
  if (!file.ok()) return {};
  const AVRational tb = file.ctx()->streams[index]->time_base;
  const std::int64_t start = av_rescale_q(file.ctx()->start_time, AVRational{1, AV_TIME_BASE}, tb);
  std::vector<std::pair<std::int64_t, DeliveredPacket>> packets;
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(file.ctx(), pkt) >= 0) {
    if (pkt->stream_index == index)
      packets.push_back({pkt->dts, {index, av_rescale_q(pkt->pts - start, tb, AVRational{1, 10000000}),
                                    {pkt->data, pkt->data + pkt->size}}});
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  return packets;
}

// What a player of both views must get: each base picture that has a second-view picture of the same decoding
// time, with that picture's bytes after its own, at its own time.
std::vector<DeliveredPacket> JoinedViews(const std::string& path, int base, int extension) {
  std::map<std::int64_t, std::vector<std::uint8_t>> extensions;
  for (auto& [dts, p] : LibraryPackets(path, extension)) extensions[dts] = std::move(p.bytes);
  std::vector<DeliveredPacket> joined;
  for (auto& [dts, p] : LibraryPackets(path, base)) {
    if (const auto other = extensions.find(dts); other != extensions.end()) {
      p.bytes.insert(p.bytes.end(), other->second.begin(), other->second.end());
      joined.push_back(std::move(p));
    }
  }
  return joined;
}

TEST(OrnFDemuxerOpen, TheSecondViewOfA3dDiscIsJoinedToTheBaseViewWhileThatPlays) {
  ORN_REQUIRE_FIXTURE(source, "stereo_views.m2ts");
  const std::string path = StereoViewsPath();
  ASSERT_FALSE(path.empty());
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  const AVFormatContext* ctx = d->FormatContext();
  ASSERT_EQ(ctx->streams[1]->codecpar->codec_id, AV_CODEC_ID_H264);
  ASSERT_EQ(ctx->streams[1]->codecpar->codec_tag, 0x20u);
  // The second view is no picture of its own: the base view offers both, to a decoder of both views, before
  // its plain H.264 types.
  EXPECT_EQ(Pids(d->GetStreams(CBaseDemuxer::video)), (std::vector<int>{0, 2}));
  EXPECT_EQ(d->StereoPair().base, 0);
  EXPECT_EQ(d->StereoPair().extension, 1);
  const auto& types = d->GetStreams(CBaseDemuxer::video)->front().streamInfo->mtypes;
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0].subtype, MEDIASUBTYPE_AMVC);
  EXPECT_EQ(types[1].subtype, FourccSubtype(MakeFourcc('H', '2', '6', '4')));
  const auto* both = reinterpret_cast<const MPEG2VIDEOINFO*>(types[0].pbFormat);
  const auto* plain = reinterpret_cast<const MPEG2VIDEOINFO*>(types[1].pbFormat);
  const AVCodecParameters* extension = ctx->streams[1]->codecpar;
  ASSERT_EQ(both->cbSequenceHeader, plain->cbSequenceHeader + static_cast<DWORD>(extension->extradata_size));
  const auto* header = reinterpret_cast<const std::uint8_t*>(both->dwSequenceHeader);
  EXPECT_EQ(std::vector<std::uint8_t>(header, header + plain->cbSequenceHeader),
            std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(plain->dwSequenceHeader),
                                      reinterpret_cast<const std::uint8_t*>(plain->dwSequenceHeader) + plain->cbSequenceHeader));
  EXPECT_EQ(std::vector<std::uint8_t>(header + plain->cbSequenceHeader, header + both->cbSequenceHeader),
            std::vector<std::uint8_t>(extension->extradata, extension->extradata + extension->extradata_size));

  // Pictures 2 to 7 have both views; the others are not delivered.
  const std::vector<DeliveredPacket> joined = JoinedViews(path, 0, 1);
  ASSERT_EQ(joined.size(), 6u);
  d->SetActiveStream(CBaseDemuxer::video, 0);
  EXPECT_EQ(ReadDelivered(d.d), joined);

  // Another picture chosen: the second view is no longer read, and the picture comes as it is.
  d->SetActiveStream(CBaseDemuxer::video, 2);
  ASSERT_EQ(d->Seek(0), S_OK);
  const std::vector<DeliveredPacket> small = ReadDelivered(d.d);
  EXPECT_EQ(small.size(), 10u);
  for (const DeliveredPacket& p : small) EXPECT_EQ(p.pid, 2);
  EXPECT_EQ(ctx->streams[1]->discard, AVDISCARD_ALL);
  // And back: both views again, from the start.
  d->SetActiveStream(CBaseDemuxer::video, 0);
  ASSERT_EQ(d->Seek(0), S_OK);
  EXPECT_EQ(ReadDelivered(d.d), joined);
  EXPECT_NE(ctx->streams[1]->discard, AVDISCARD_ALL);
}

// A disc's second view is made of MVC units: a subset sequence parameter set (type 15) and extension slices
// (type 20). The library's reader gives such a view without parameter sets and not cut into pictures: it is
// left unpaired and unread, and the base view plays alone, every picture as it is.
TEST(OrnFDemuxerOpen, ASecondViewOfMvcUnitsWithoutParameterSetsIsLeftUnpaired) {
  ORN_REQUIRE_FIXTURE(source, "stereo_views.m2ts");
  const std::vector<std::uint8_t> units = RetypeNalUnits(FixtureBytes("stereo_views.m2ts"), 0x1012, {{7, 15}, {5, 20}, {1, 20}});
  const std::vector<std::uint8_t> retyped = RetypeStream(units, 0x1012, 0x20);
  ASSERT_FALSE(retyped.empty());
  const std::string path = WriteTempFile("mvc_units.m2ts", retyped);
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  const AVFormatContext* ctx = d->FormatContext();
  ASSERT_EQ(ctx->streams[1]->codecpar->codec_tag, 0x20u);
  ASSERT_EQ(ctx->streams[1]->codecpar->extradata_size, 0) << "the reader now gives the parameter sets";
  EXPECT_FALSE(d->StereoPair().Found());
  EXPECT_EQ(Pids(d->GetStreams(CBaseDemuxer::video)), (std::vector<int>{0, 2}));
  EXPECT_NE(d->GetStreams(CBaseDemuxer::video)->front().streamInfo->mtypes.front().subtype, MEDIASUBTYPE_AMVC);
  d->SetActiveStream(CBaseDemuxer::video, 0);
  std::vector<DeliveredPacket> plain;
  for (auto& [dts, p] : LibraryPackets(path, 0)) plain.push_back(std::move(p));
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(ReadDelivered(d.d), plain);
  EXPECT_EQ(ctx->streams[1]->discard, AVDISCARD_ALL);
}

TEST(OrnFDemuxerOpen, ImageExtensionPicksTheImageReaderAndDvdMenusAreRefused) {
  ORN_REQUIRE_FIXTURE(png, "cover.png");
  const std::string upper = WriteTempFile("picture.PNG", FixtureBytes("cover.png"));
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(upper), S_OK);
  EXPECT_STREQ(d->GetContainerFormat(), "image2");
  CDemuxerHolder refused;
  const std::string ifo = WriteTempFile("VTS_01_0.IFO", FixtureBytes("h264.ts"));
  EXPECT_EQ(refused.Open(ifo), E_FAIL);
  EXPECT_EQ(refused->FormatContext(), nullptr);
}

TEST(OrnFDemuxerOpen, DamagedInputsFailAndLeaveNothingOpen) {
  std::vector<std::uint8_t> random(4096);
  std::mt19937 gen(12);
  for (auto& b : random) b = static_cast<std::uint8_t>(gen());
  const std::string paths[] = {WriteTempFile("empty.mkv", {}), WriteTempFile("random.mp4", random)};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    CDemuxerHolder d;
    EXPECT_EQ(d.Open(path), E_FAIL);
    EXPECT_EQ(d->FormatContext(), nullptr);
    EXPECT_TRUE(d->GetStreams(CBaseDemuxer::video)->empty());
    EXPECT_EQ(d->GetDuration(), -1);
    Packet* p = nullptr;
    EXPECT_EQ(d->GetNextPacket(&p), E_FAIL);
  }
  CDemuxerHolder missing;
  EXPECT_EQ(missing.Open("/nonexistent/file.mkv"), E_FAIL);
}

// The big-endian bytes of an integer or a double.
template <class T>
std::vector<std::uint8_t> BigEndian(T value) {
  std::uint8_t bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  return std::vector<std::uint8_t>(std::rbegin(bytes), std::rend(bytes));
}

void PutBytes(std::vector<std::uint8_t>& file, size_t at, const std::vector<std::uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

// Matroska: the segment's duration element (ID 44 89, 8-byte float) set to that many milliseconds.
bool SetMatroskaDuration(std::vector<std::uint8_t>& file, double milliseconds) {
  const std::uint8_t element[] = {0x44, 0x89, 0x88};
  const auto at = std::search(file.begin(), file.end(), std::begin(element), std::end(element));
  if (at == file.end()) return false;
  PutBytes(file, static_cast<size_t>(at - file.begin()) + 3, BigEndian(milliseconds));
  return true;
}

// MP4: the movie header rewritten as version 1 (64-bit times) with a time scale of 1000 and that duration.
// The header grows by 12 bytes, which moves no sample when the movie box comes after the media data.
bool SetMp4Duration(std::vector<std::uint8_t>& file, std::uint64_t milliseconds) {
  auto find = [&](const char* type, size_t from) {
    const auto at = std::search(file.begin() + static_cast<std::ptrdiff_t>(from), file.end(), type, type + 4);
    return at == file.end() ? std::string::npos : static_cast<size_t>(at - file.begin()) - 4;
  };
  const size_t mdat = find("mdat", 0), moov = find("moov", 0), mvhd = find("mvhd", 0);
  if (mdat == std::string::npos || moov == std::string::npos || mvhd == std::string::npos || moov < mdat ||
      file[mvhd + 8] != 0)
    return false;
  auto size = [&](size_t at) {
    return std::uint32_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
  };
  const std::uint32_t mvhdSize = size(mvhd), moovSize = size(moov);
  std::vector<std::uint8_t> header = BigEndian(mvhdSize + 12);
  for (char c : std::string("mvhd")) header.push_back(static_cast<std::uint8_t>(c));
  header.insert(header.end(), {1, 0, 0, 0});
  for (int i = 0; i < 16; ++i) header.push_back(0);  // creation and modification times
  for (auto part : {BigEndian(std::uint32_t{1000}), BigEndian(milliseconds)})
    header.insert(header.end(), part.begin(), part.end());
  header.insert(header.end(), file.begin() + static_cast<std::ptrdiff_t>(mvhd + 28),
                file.begin() + static_cast<std::ptrdiff_t>(mvhd + mvhdSize));
  const auto old = file.begin() + static_cast<std::ptrdiff_t>(mvhd);
  file.erase(old, old + static_cast<std::ptrdiff_t>(mvhdSize));
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(mvhd), header.begin(), header.end());
  PutBytes(file, moov, BigEndian(moovSize + 12));
  return true;
}

// The container's length comes from its header; one that 100 ns units cannot hold is unknown, not an
// overflowed number, while the longest that fits comes through exactly.
TEST(OrnFDemuxerOpen, AHeaderDurationBeyondWhat100NsCanHoldIsUnknown) {
  const struct {
    const char* fixture;
    double milliseconds;
    REFERENCE_TIME expected;
  } cases[] = {
      {"gop.mkv", 1e15, -1},
      {"gop.mkv", 1e14, 1'000'000'000'000'000'000},
      {"h264.mp4", 1e15, -1},
      {"h264.mp4", 1e14, 1'000'000'000'000'000'000},
  };
  std::string missing;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " of " + std::to_string(c.milliseconds) + " ms");
    if (FixtureForRow(c.fixture, &missing).empty()) continue;
    std::vector<std::uint8_t> bytes = FixtureBytes(c.fixture);
    const bool mkv = std::string(c.fixture).ends_with(".mkv");
    ASSERT_TRUE(mkv ? SetMatroskaDuration(bytes, c.milliseconds)
                    : SetMp4Duration(bytes, static_cast<std::uint64_t>(c.milliseconds)));
    CDemuxerHolder d;
    ASSERT_EQ(d.Open(WriteTempFile(std::string("long_") + c.fixture, bytes)), S_OK);
    // The Matroska reader scales its duration in floating point: near, not exact, when it fits.
    if (c.expected < 0) EXPECT_EQ(d->GetDuration(), -1);
    else EXPECT_NEAR(static_cast<double>(d->GetDuration()), static_cast<double>(c.expected), 1e9);
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

// A truncated file may still open; reading then ends with a failure rather than running on or crashing.
TEST(OrnFDemuxerOpen, TruncatedFilesEndTheirPacketsCleanly) {
  // Cut at two thirds, a file either opens and gives the packets of what is left before it ends with a
  // failure, or, when the cut took what it cannot be read without (the index at an MP4's end), fails to open
  // and leaves nothing open. Every row is one or the other.
  const struct {
    const char* name;
    bool opens;
  } rows[] = {{"gop.mkv", true}, {"gop.mp4", false}, {"h264.ts", true}, {"av.avi", true}};
  std::string missing;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (FixtureForRow(row.name, &missing).empty()) continue;
    std::vector<std::uint8_t> bytes = FixtureBytes(row.name);
    bytes.resize(bytes.size() * 2 / 3);
    CDemuxerHolder d;
    const HRESULT opened = d.Open(WriteTempFile(std::string("cut_") + row.name, bytes));
    Packet* p = nullptr;
    if (!row.opens) {
      EXPECT_EQ(opened, E_FAIL);
      EXPECT_EQ(d->FormatContext(), nullptr);
      EXPECT_EQ(d->GetNextPacket(&p), E_FAIL);
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_EQ(opened, S_OK);
    for (const auto& s : *d->GetStreams(CBaseDemuxer::video)) d->SetActiveStream(CBaseDemuxer::video, s.pid);
    HRESULT hr = S_OK;
    int packets = 0;
    for (int i = 0; i < 10000 && hr != E_FAIL; ++i) {
      hr = d->GetNextPacket(&p);
      if (hr == S_OK) ++packets;
      delete p;
      p = nullptr;
    }
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_GT(packets, 0) << "what is left before the cut";
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

// --- Byte streams ----------------------------------------------------------------------------------------

TEST(OrnFDemuxerOpen, WrongForcedFormatIsRetriedFromTheStart) {
  ORN_REQUIRE_FIXTURE(path, "twoaudio.mkv");
  CFileByteStream seekable(path, true);
  CDemuxerHolder d;
  ASSERT_EQ(d->OpenSource(seekable.pb, Utf8ToUtf16(path).c_str(), "mpegts", FALSE, TRUE), S_OK);
  EXPECT_STREQ(d->GetContainerFormat(), "matroska");
  EXPECT_EQ(d->GetStreams(CBaseDemuxer::audio)->size(), 2u);

  // A stream that cannot go back to its start cannot be probed again: the open fails instead of reading
  // the Matroska file from its middle.
  CFileByteStream forward(path, false);
  CDemuxerHolder once;
  EXPECT_EQ(once->OpenSource(forward.pb, nullptr, "mpegts", FALSE, FALSE), E_FAIL);
}

// A reader that finds no stream the splitter can offer: with a forced format, probing gets its chance; when
// nothing usable results either way, the open fails instead of giving a source without streams.
TEST(OrnFDemuxerOpen, AnOpenThatFindsNoUsableStreamFails) {
  ORN_REQUIRE_FIXTURE(raw, "raw.h264");
  // An elementary stream whose first bytes happen to look like one transport packet (a private-data PES on
  // PID 0x100): the forced TS reader takes it and finds a single stream of unknown type, which no pin offers.
  std::vector<std::uint8_t> tsLooking = {0x47, 0x41, 0x00, 0x10, 0, 0, 1, 0xBD, 0, 0, 0x80, 0, 0};
  tsLooking.resize(188, 0xFF);
  const std::vector<std::uint8_t> rawBytes = FixtureBytes("raw.h264");
  tsLooking.insert(tsLooking.end(), rawBytes.begin(), rawBytes.end());
  const std::string lookalike = WriteTempFile("lookalike.h264", tsLooking);
  // From a file reader, with the file's name: probing finds the elementary stream.
  for (const std::string& elementary : {raw, lookalike}) {
    SCOPED_TRACE(elementary);
    CFileByteStream bytes(elementary, true);
    CDemuxerHolder d;
    ASSERT_EQ(d->OpenSource(bytes.pb, Utf8ToUtf16(elementary).c_str(), "mpegts", FALSE, TRUE), S_OK);
    EXPECT_STREQ(d->GetContainerFormat(), "rawvideo");
    EXPECT_EQ(d->GetStreams(CBaseDemuxer::video)->size(), 1u);
  }
  // Without a name (its start code before a forbidden NAL header hides it from probing), or from a stream that
  // cannot go back to its start for the retry: a clear failure, not a source without streams.
  for (const bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "nameless" : "not seekable");
    CFileByteStream bytes(lookalike, seekable);
    CDemuxerHolder none;
    EXPECT_EQ(none->OpenSource(bytes.pb, nullptr, "mpegts", FALSE, FALSE), E_FAIL);
    EXPECT_EQ(none->FormatContext(), nullptr);
  }

  ORN_REQUIRE_FIXTURE(path, "nostream.ts");
  CDemuxerHolder byPath;
  EXPECT_EQ(byPath.Open(path), E_FAIL);
  EXPECT_EQ(byPath->FormatContext(), nullptr);
  for (const char* forced : {"mpegts", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(forced ? forced : "probed");
    CFileByteStream bytes(path, true);
    CDemuxerHolder none;
    EXPECT_EQ(none->OpenSource(bytes.pb, nullptr, forced, FALSE, FALSE), E_FAIL);
    EXPECT_EQ(none->FormatContext(), nullptr);
  }
}

// An MP4 of a few KB whose tables declare a hundred million samples of 16 bytes, a chunk holding them all,
// and four months of them: the library's reader would build an index of gigabytes, for minutes, before the
// open's time limit is asked. The open fails at once instead, by path and through the input pin's stream,
// and nothing is left open; the same file as ffmpeg wrote it opens.
TEST(OrnFDemuxerOpen, AFileWhoseTablesDeclareMoreSamplesThanItHoldsIsRefused) {
  ORN_REQUIRE_FIXTURE(path, "h264.mp4");
  std::vector<std::uint8_t> bytes = FixtureBytes("h264.mp4");
  const std::uint32_t samples = 100000000;
  ASSERT_TRUE(PatchBox(&bytes, "stts", 16, samples) && PatchBox(&bytes, "stsc", 20, samples) &&
              PatchBox(&bytes, "stsz", 12, 16) && PatchBox(&bytes, "stsz", 16, samples));
  const std::string hostile = WriteTempFile("declares_100m_samples.mp4", bytes);
  for (const std::string& file : {path, hostile}) {
    SCOPED_TRACE(file);
    const HRESULT expected = file == path ? S_OK : E_FAIL;
    CDemuxerHolder byPath;
    EXPECT_EQ(byPath.Open(file), expected);
    EXPECT_EQ(byPath->FormatContext() != nullptr, expected == S_OK);
    CFileByteStream stream(file, true);
    CDemuxerHolder byStream;
    EXPECT_EQ(byStream->OpenSource(stream.pb, nullptr, nullptr, FALSE, TRUE), expected);
    EXPECT_EQ(byStream->FormatContext() != nullptr, expected == S_OK);
  }
}

// --- Packets ---------------------------------------------------------------------------------------------

struct ReadStream {
  int pid;
  std::vector<Packet*> packets;
};

// Activates the first video and first audio stream and reads to the end.
std::map<int, std::vector<std::unique_ptr<Packet>>> ReadAll(COrnFDemuxer* d) {
  for (auto type : {CBaseDemuxer::video, CBaseDemuxer::audio}) {
    const auto* list = d->GetStreams(type);
    if (!list->empty()) d->SetActiveStream(type, list->front().pid);
  }
  std::map<int, std::vector<std::unique_ptr<Packet>>> read;
  for (int i = 0; i < 100000; ++i) {
    Packet* p = nullptr;
    const HRESULT hr = d->GetNextPacket(&p);
    if (hr == E_FAIL) break;
    if (hr == S_OK) read[p->StreamPid()].emplace_back(p);
  }
  return read;
}

TEST(OrnFDemuxerRead, EveryPacketOnceInOrderWithProbedTimes) {
  std::string missing;
  for (const char* name : {"twoaudio.mkv", "h264.mp4", "rotated.mp4", "h264.ts", "av.flv", "vorbis.ogg", "pcm16.wav",
                           "av.avi", "gop.mkv", "offset.ts"}) {
    SCOPED_TRACE(name);
    const std::string path = FixtureForRow(name, &missing);
    if (path.empty()) continue;
    CDemuxerHolder d;
    ASSERT_EQ(d.Open(path), S_OK);
    const double start = ProbeStartTime(path);
    auto read = ReadAll(d.d);
    ASSERT_FALSE(read.empty());
    for (const auto& [pid, packets] : read) {
      SCOPED_TRACE(pid);
      const std::vector<ProbedPacket> probed = ProbePackets(path, pid);
      ASSERT_EQ(packets.size(), probed.size());
      for (size_t i = 0; i < probed.size(); ++i) {
        EXPECT_EQ(packets[i]->bSyncPoint != FALSE, probed[i].key) << i;
        if (std::isnan(probed[i].pts)) {
          EXPECT_EQ(packets[i]->rtPTS, Packet::INVALID_TIME) << i;
          continue;
        }
        // ffprobe prints microseconds: allow the rounding of its last digit.
        EXPECT_NEAR(static_cast<double>(packets[i]->rtPTS), (probed[i].pts - start) * 1e7, 10.0) << i;
        EXPECT_GT(packets[i]->GetDataSize(), 0);
      }
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

TEST(OrnFDemuxerRead, TimeStampRulesPerContainer) {
  // In Matroska H.264 is length-prefixed with a configuration record: its decoding times are dropped, so
  // the start is the presentation time.
  ORN_REQUIRE_FIXTURE(mkv, "h264.mkv");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(mkv), S_OK);
  auto read = ReadAll(d.d);
  ASSERT_FALSE(read[0].empty());
  for (const auto& p : read[0]) {
    EXPECT_EQ(p->dwFlags & PACKET_FLAG_H264_ANNEXB, 0u);
    EXPECT_EQ(p->rtStart, p->rtPTS);
    EXPECT_EQ(p->rtStop, p->rtStart + 400000);  // 25 fps
  }
  // A transport stream that begins at 10 s still begins at 0 for the filter; H.264 there is Annex B but
  // outside Matroska and Ogg that changes nothing.
  ORN_REQUIRE_FIXTURE(ts, "offset.ts");
  CDemuxerHolder t;
  ASSERT_EQ(t.Open(ts), S_OK);
  EXPECT_TRUE(t->HasTimestampDiscontinuities());
  auto tsRead = ReadAll(t.d);
  ASSERT_FALSE(tsRead.empty());
  const auto& first = tsRead.begin()->second.front();
  EXPECT_GE(first->rtStart, 0);
  EXPECT_LT(first->rtStart, 1000000);
  EXPECT_EQ(first->dwFlags & PACKET_FLAG_H264_ANNEXB, 0u);
}

// How far past the container's start the packets of the first stream run (the end of the latest), as the ffprobe
// tool reads the file; negative when it lists none.
double ProbeContentLength(const std::string& path) {
  const std::string out = CommandOutput("ffprobe -v error -advanced_editlist 0 -select_streams 0 -show_entries"
                                        " packet=pts_time,duration_time -of csv=p=0 '" + path + "'");
  double end = -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    double pts = 0, duration = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) == 2) end = std::max(end, pts + duration);
  }
  return end < 0 ? end : end - ProbeStartTime(path);
}

// Plain, fragmented and faststart MP4, MOV and Matroska, with their content starting at 0 and late (moved to
// 10 s, or cut at 0.8 s with its times kept). Packets are delivered from the container's start, so the length
// must be how far they run past it, as ffprobe and the packets delivered both say: otherwise the clip slider
// runs past the end or stops short of it, and seeking to the middle lands elsewhere.
TEST(OrnFDemuxerRead, DurationIsWhatIsDeliveredWhereverTheContentStarts) {
  std::string missing;
  for (const char* name : {"gop.mp4", "fragmented.mp4", "faststart.mp4", "gop.mov", "gop.mkv", "offset.mp4",
                           "offset_fragmented.mp4", "offset_faststart.mp4", "offset.mov", "offset.mkv", "trimmed.mp4",
                           "trimmed_fragmented.mp4", "trimmed_faststart.mp4", "trimmed.mov", "trimmed.mkv"}) {
    SCOPED_TRACE(name);
    const std::string path = FixtureForRow(name, &missing);
    if (path.empty()) continue;
    const double probed = ProbeContentLength(path);
    ASSERT_GT(probed, 0);
    CDemuxerHolder d;
    ASSERT_EQ(d.Open(path), S_OK);
    const REFERENCE_TIME duration = d->GetDuration();
    EXPECT_NEAR(static_cast<double>(duration), probed * 1e7, 400000.0);  // within a frame
    auto read = ReadAll(d.d);
    ASSERT_FALSE(read[0].empty());
    REFERENCE_TIME end = 0;
    for (const auto& p : read[0]) end = std::max(end, p->rtStop);
    EXPECT_NEAR(static_cast<double>(duration), static_cast<double>(end), 400000.0);

    const REFERENCE_TIME middle = duration / 2;
    ASSERT_EQ(d->Seek(middle), S_OK);
    Packet* p = nullptr;
    HRESULT hr = S_FALSE;
    while (hr == S_FALSE) hr = d->GetNextPacket(&p);
    ASSERT_EQ(hr, S_OK);
    std::unique_ptr<Packet> hold(p);
    EXPECT_LE(p->rtStart, middle);
    EXPECT_GT(p->rtStart, middle - 4000000);  // the key frame before it, one in ten frames
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

// Transport and program streams whose pictures start a second after their sound: the length runs from the
// sound's start to the pictures' end, as the packets delivered do. A length of the longest single stream would
// end a second before the last pictures, and the clip slider would stop short of them.
TEST(OrnFDemuxerRead, StreamsThatStartApartLastFromTheEarliestStartToTheLatestEnd) {
  std::string missing;
  for (const char* name : {"late_video.ts", "late_video.m2ts", "late_video.mpg", "late_video.vob"}) {
    SCOPED_TRACE(name);
    const std::string path = FixtureForRow(name, &missing);
    if (path.empty()) continue;
    CDemuxerHolder d;
    ASSERT_EQ(d.Open(path), S_OK);
    const REFERENCE_TIME duration = d->GetDuration();
    auto read = ReadAll(d.d);
    ASSERT_EQ(read.size(), 2u) << "pictures and sound";
    REFERENCE_TIME lastStart = 0, end = 0;
    for (const auto& [pid, packets] : read) {
      for (const auto& p : packets) {
        if (p->rtStart == Packet::INVALID_TIME) continue;
        lastStart = std::max(lastStart, p->rtStart);
        end = std::max(end, p->rtStop);
      }
    }
    EXPECT_GT(lastStart, 15000000) << "the pictures run on past the sound";
    EXPECT_GE(duration, lastStart) << "a packet starts after the end";
    EXPECT_LE(duration, end) << "the length runs past the last packet";
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

TEST(OrnFDemuxerRead, InactiveStreamsGiveNoPacketsAndAreDiscarded) {
  ORN_REQUIRE_FIXTURE(path, "twoaudio.mkv");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  d->SetActiveStream(CBaseDemuxer::audio, 2);
  EXPECT_GT(ReadOnlyPacketsOf(d.d, 2), 0);
  const AVFormatContext* ctx = d->FormatContext();
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    EXPECT_EQ(ctx->streams[i]->discard == AVDISCARD_ALL, i != 2) << i;
}

// --- Seeking ---------------------------------------------------------------------------------------------

TEST(OrnFDemuxerSeek, LandsOnTheKeyFrameAtOrBeforeTheTarget) {
  std::string missing;
  for (const char* name : {"gop.mp4", "gop.mkv", "gop.flv"}) {
    SCOPED_TRACE(name);
    const std::string path = FixtureForRow(name, &missing);
    if (path.empty()) continue;
    const std::vector<ProbedPacket> probed = ProbePackets(path, 0);
    const double start = ProbeStartTime(path);
    CDemuxerHolder d;
    ASSERT_EQ(d.Open(path), S_OK);
    d->SetActiveStream(CBaseDemuxer::video, 0);
    for (double target : {1.0, 0.5, 1.9, 0.0, 0.41, 1.2}) {
      SCOPED_TRACE(target);
      double expected = -1;
      for (const ProbedPacket& p : probed)
        if (p.key && p.pts - start <= target + 1e-6) expected = std::max(expected, p.pts - start);
      ASSERT_EQ(d->Seek(static_cast<REFERENCE_TIME>(target * 1e7)), S_OK);
      Packet* p = nullptr;
      HRESULT hr = S_FALSE;
      while (hr == S_FALSE) hr = d->GetNextPacket(&p);
      ASSERT_EQ(hr, S_OK);
      std::unique_ptr<Packet> hold(p);
      EXPECT_TRUE(p->bSyncPoint);
      EXPECT_NEAR(static_cast<double>(p->rtPTS), expected * 1e7, 10.0);
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

TEST(OrnFDemuxerSeek, RawVideoGoesBackToByteZero) {
  ORN_REQUIRE_FIXTURE(path, "raw.h264");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  d->SetActiveStream(CBaseDemuxer::video, 0);
  auto first = ReadAll(d.d);
  ASSERT_FALSE(first[0].empty());
  ASSERT_EQ(d->Seek(0), S_OK);
  Packet* p = nullptr;
  ASSERT_EQ(d->GetNextPacket(&p), S_OK);
  std::unique_ptr<Packet> hold(p);
  EXPECT_EQ(p->GetDataSize(), first[0].front()->GetDataSize());
  EXPECT_TRUE(p->bSyncPoint);
}

// Reset rewinds to the first byte, and says so only when it did: MP4 refuses byte seeks, and a success there
// would have the caller believe the source starts over while the next packet comes from wherever it stood.
TEST(OrnFDemuxerSeek, ResetReportsAByteSeekTheContainerRefuses) {
  ORN_REQUIRE_FIXTURE(mp4, "gop.mp4");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(mp4), S_OK);
  EXPECT_EQ(d->Reset(), E_FAIL);
  ORN_REQUIRE_FIXTURE(ts, "h264.ts");
  CDemuxerHolder t;
  ASSERT_EQ(t.Open(ts), S_OK);
  auto first = ReadAll(t.d);
  ASSERT_FALSE(first[0].empty());
  EXPECT_EQ(t->Reset(), S_OK);
  Packet* p = nullptr;
  HRESULT hr = S_FALSE;
  while (hr == S_FALSE) hr = t->GetNextPacket(&p);
  ASSERT_EQ(hr, S_OK);
  std::unique_ptr<Packet> hold(p);
  EXPECT_EQ(p->pos, first[0].front()->pos) << "the read starts over";
  EXPECT_EQ(p->rtStart, first[0].front()->rtStart);
}

// --- Queries ---------------------------------------------------------------------------------------------

TEST(OrnFDemuxerQueries, StreamFlagsPixelFormatAndDelay) {
  ORN_REQUIRE_FIXTURE(avi, "av.avi");
  ORN_REQUIRE_FIXTURE(raw, "raw.h264");
  ORN_REQUIRE_FIXTURE(bf, "h264_bframes.mp4");
  CDemuxerHolder a, r, m;
  ASSERT_EQ(a.Open(avi), S_OK);
  ASSERT_EQ(r.Open(raw), S_OK);
  ASSERT_EQ(m.Open(bf), S_OK);
  EXPECT_EQ(r->GetStreamFlags(0), STREAM_FLAG_ONLY_DTS);
  EXPECT_EQ(a->GetStreamFlags(0), 0u);  // MPEG-4 part 2 keeps its times
  EXPECT_EQ(m->GetStreamFlags(0), 0u);  // composition offsets present
  EXPECT_EQ(m->GetPixelFormat(0), AV_PIX_FMT_YUV420P);
  EXPECT_GT(m->GetHasBFrames(0), 0);
  EXPECT_EQ(m->GetPixelFormat(7), -1);
  EXPECT_EQ(a->GetStreamFlags(99), 0u);
  EXPECT_FALSE(a->HasTimestampDiscontinuities());
}

}  // namespace

namespace {

// --- Information interfaces ------------------------------------------------------------------------------

TEST(OrnFDemuxerInfo, KeyFramesOfTheActiveVideoStream) {
  ORN_REQUIRE_FIXTURE(path, "gop.mp4");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  IKeyFrameInfo* kf = Query<IKeyFrameInfo>(d.d, IID_IKeyFrameInfo);
  ASSERT_NE(kf, nullptr);
  UINT count = 0;
  EXPECT_EQ(kf->GetKeyFrameCount(&count), E_NOTIMPL);  // no active video stream yet
  d->SetActiveStream(CBaseDemuxer::video, 0);
  ASSERT_EQ(kf->GetKeyFrameCount(&count), S_OK);
  EXPECT_EQ(count, 5u);  // 50 frames, one key frame in 10
  REFERENCE_TIME times[8] = {};
  UINT n = 3;
  ASSERT_EQ(kf->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times, &n), S_OK);
  EXPECT_EQ(n, 3u);  // no more than the capacity
  EXPECT_EQ(times[0], 0);
  EXPECT_EQ(times[1], 4000000);
  EXPECT_EQ(times[2], 8000000);
  n = 8;
  EXPECT_EQ(kf->GetKeyFrames(&TIME_FORMAT_NONE, times, &n), E_INVALIDARG);
  EXPECT_EQ(kf->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, nullptr, &n), E_POINTER);
}

TEST(OrnFDemuxerInfo, KeyFrameAnswersByContainer) {
  const struct {
    const char* fixture;
    HRESULT count;
  } cases[] = {
      {"mjpeg.avi", S_FALSE},       // every frame is a key frame
      {"fragmented.mp4", S_FALSE},  // the index only knows the fragments read so far
      {"gop.mp4", S_OK},
      {"h264.ts", E_FAIL},     // not a container with an index
  };
  std::string missing;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = FixtureForRow(c.fixture, &missing);
    if (path.empty()) continue;
    CDemuxerHolder d;
    ASSERT_EQ(d.Open(path), S_OK);
    d->SetActiveStream(CBaseDemuxer::video, d->GetStreams(CBaseDemuxer::video)->front().pid);
    UINT count = 0;
    EXPECT_EQ(Query<IKeyFrameInfo>(d.d, IID_IKeyFrameInfo)->GetKeyFrameCount(&count), c.count);
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

TEST(OrnFDemuxerInfo, PropertyBagReadsStreamAndContainerTexts) {
  ORN_REQUIRE_FIXTURE(path, "rotated.mp4");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  IPropertyBag* bag = Query<IPropertyBag>(d.d, IID_IPropertyBag);
  ASSERT_NE(bag, nullptr);
  d->SetActiveStream(CBaseDemuxer::video, 0);
  const struct {
    const char16_t* name;
    HRESULT hr;
    const char* text;
  } cases[] = {
      // From the display matrix of the active video stream, clockwise (the tool wrote its tag as 90 the other way).
      {u"Rotation", S_OK, "270"},
      {u"major_brand", S_OK, "isom"},      // any other name: the container's metadata
      {u"MAJOR", S_OK, "isom"},            // first key that begins with the name
      {u"stereo_mode", static_cast<HRESULT>(0x80040216), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(bag->Read(c.name, &v, nullptr), c.hr);
    if (c.text) {
      ASSERT_EQ(v.vt, VT_BSTR);
      EXPECT_EQ(Utf16ToUtf8(v.bstrVal), c.text);
    }
    VariantClear(&v);
  }
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  EXPECT_EQ(bag->Read(u"rotation", &number, nullptr), E_FAIL);
  EXPECT_EQ(bag->Read(nullptr, &number, nullptr), E_INVALIDARG);
}

// Players ask the 3D offsets of all subtitle tracks as one text: the distinct values, in byte order.
TEST(OrnFDemuxerInfo, SubtitlePlaneOffsetsBecomeOneContainerText) {
  ORN_REQUIRE_FIXTURE(path, "3dplane.mkv");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  IPropertyBag* bag = Query<IPropertyBag>(d.d, IID_IPropertyBag);
  ASSERT_NE(bag, nullptr);
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(bag->Read(u"stereo_subtitle_offset_ids", &v, nullptr), S_OK);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Utf16ToUtf8(v.bstrVal), "12,7");
  VariantClear(&v);
  d->SetActiveStream(CBaseDemuxer::subtitle, 1);
  ASSERT_EQ(bag->Read(u"stereo_subtitle_offset_id", &v, nullptr), S_OK);
  EXPECT_EQ(Utf16ToUtf8(v.bstrVal), "12");
  VariantClear(&v);
}

}  // namespace

namespace {

TEST(OrnFDemuxerInfo, ChapterMarkers) {
  ORN_REQUIRE_FIXTURE(path, "chapters3.mkv");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  auto* seeking = Query<IAMExtendedSeeking>(d.d, IID_IAMExtendedSeeking);
  ASSERT_NE(seeking, nullptr);
  long value = 0;
  ASSERT_EQ(seeking->get_ExSeekCapabilities(&value), S_OK);
  EXPECT_EQ(value, AM_EXSEEK_CANSEEK | AM_EXSEEK_MARKERSEEK);
  ASSERT_EQ(seeking->get_MarkerCount(&value), S_OK);
  EXPECT_EQ(value, 3);
  const struct {
    long n;
    double time;
    const char* name;
  } markers[] = {{1, 0.0, "Intro"}, {2, 0.5, "Middle"}, {3, 1.2, "Chapter 3"}};
  for (const auto& m : markers) {
    double time = -1;
    ASSERT_EQ(seeking->GetMarkerTime(m.n, &time), S_OK);
    EXPECT_DOUBLE_EQ(time, m.time);
    BSTR name = nullptr;
    ASSERT_EQ(seeking->GetMarkerName(m.n, &name), S_OK);
    EXPECT_EQ(Utf16ToUtf8(name), m.name);
    SysFreeString(name);
  }
  double time;
  EXPECT_EQ(seeking->GetMarkerTime(4, &time), E_FAIL);
  EXPECT_EQ(seeking->GetMarkerTime(0, &time), E_FAIL);
  // The current marker follows the packets read. A chapter's end still belongs to it: the key frame at
  // 1.2 s is in the second chapter, the frame after it in the third.
  d->SetActiveStream(CBaseDemuxer::video, 0);
  ASSERT_EQ(d->Seek(13000000), S_OK);
  for (long expected : {2, 3}) {
    Packet* p = nullptr;
    while (d->GetNextPacket(&p) == S_FALSE) {
    }
    delete p;
    ASSERT_EQ(seeking->get_CurrentMarker(&value), S_OK);
    EXPECT_EQ(value, expected);
  }
}

// The markers as a player lists them: "name@seconds" each.
std::vector<std::string> Markers(IAMExtendedSeeking* seeking) {
  std::vector<std::string> markers;
  long count = 0;
  seeking->get_MarkerCount(&count);
  for (long n = 1; n <= count; ++n) {
    double time = -1;
    BSTR name = nullptr;
    seeking->GetMarkerTime(n, &time);
    seeking->GetMarkerName(n, &name);
    char at[32];
    std::snprintf(at, sizeof at, "@%.1f", time);
    markers.push_back((name ? Utf16ToUtf8(name) : "") + at);
    SysFreeString(name);
  }
  return markers;
}

std::string TitleName(COrnFDemuxer* d, int idx) {
  WCHAR* name = nullptr;
  if (d->GetTitleInfo(idx, nullptr, &name) != S_OK || name == nullptr) return "(none)";
  const std::string text = Utf16ToUtf8(name);
  CoTaskMemFree(name);
  return text;
}

// mkvmerge's file: "Theatrical" (Intro, Rest), the default edition (A, B, C) and an ordered one.
TEST(OrnFDemuxerInfo, EditionsAreTitlesWhoseChaptersBecomeTheMarkers) {
  ORN_REQUIRE_FIXTURE(path, "editions.mkv");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  auto* seeking = Query<IAMExtendedSeeking>(d.d, IID_IAMExtendedSeeking);
  ASSERT_EQ(d->GetNumTitles(), 3);
  EXPECT_EQ(TitleName(d.d, 0), "E: Theatrical [00:00:02]");
  EXPECT_EQ(TitleName(d.d, 1), "E: Edition 2 [00:00:02]");
  EXPECT_EQ(TitleName(d.d, 2), "E: Edition 3 [00:00:02]");
  const std::vector<std::string> theatrical{"Intro@0.0", "Rest@1.0"}, byDefault{"A@0.0", "B@0.5", "C@1.5"};
  // The library would mix the editions (Intro, Rest, C): the default edition's chapters are the markers.
  EXPECT_EQ(d->GetTitle(), 1);
  EXPECT_EQ(Markers(seeking), byDefault);
  const REFERENCE_TIME duration = d->GetDuration();

  ASSERT_EQ(d->SetTitle(0), S_OK);
  EXPECT_EQ(d->GetTitle(), 0);
  EXPECT_EQ(Markers(seeking), theatrical);
  // "Rest" has no end of its own: it runs to the end of the file, where reading finds it.
  d->SetActiveStream(CBaseDemuxer::video, 0);
  ASSERT_EQ(d->Seek(18000000), S_OK);
  Packet* p = nullptr;
  while (d->GetNextPacket(&p) == S_FALSE) {
  }
  delete p;
  long current = 0;
  ASSERT_EQ(seeking->get_CurrentMarker(&current), S_OK);
  EXPECT_EQ(current, 2);

  // The ordered edition would play the second half first, which this library cannot: refused, nothing changes.
  EXPECT_EQ(d->SetTitle(2), TITLE_E_ORDERED_EDITION);
  EXPECT_EQ(d->SetTitle(3), E_INVALIDARG);
  EXPECT_EQ(d->GetTitle(), 0);
  EXPECT_EQ(Markers(seeking), theatrical);

  ASSERT_EQ(d->SetTitle(1), S_OK);
  EXPECT_EQ(Markers(seeking), byDefault);
  EXPECT_EQ(d->GetDuration(), duration);
}

// Players read the markers from their own threads while another client switches the title.
TEST(OrnFDemuxerInfo, MarkersReadWhileAnotherClientSwitchesTitlesAreWhole) {
  ORN_REQUIRE_FIXTURE(path, "editions.mkv");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  auto* seeking = Query<IAMExtendedSeeking>(d.d, IID_IAMExtendedSeeking);
  std::atomic<bool> done{false};
  std::thread switcher([&] {
    for (int i = 0; i < 2000; ++i) d->SetTitle(i % 2);
    done = true;
  });
  const std::set<std::string> known{"Intro", "Rest", "A", "B", "C"};
  while (!done) {
    for (long n = 1; n <= 3; ++n) {
      BSTR name = nullptr;
      if (seeking->GetMarkerName(n, &name) != S_OK) continue;  // the list may have become shorter
      EXPECT_EQ(known.count(Utf16ToUtf8(name)), 1u);
      SysFreeString(name);
    }
  }
  switcher.join();
}

TEST(OrnFDemuxerInfo, SourcesWithoutEditionsHaveNoTitlesToChoose) {
  const struct {
    const char* fixture;
    int titles;
    HRESULT set;
  } rows[] = {
      {"h264.mp4", 0, E_NOTIMPL},
      // ffmpeg writes one edition: the library's chapters stay as they are.
      {"chapters.mkv", 1, S_OK},
      {"h264.mkv", 0, E_INVALIDARG},
  };
  for (const auto& row : rows) {
    ORN_REQUIRE_FIXTURE(path, row.fixture);
    CDemuxerHolder d;
    ASSERT_EQ(d.Open(path), S_OK) << row.fixture;
    const std::vector<DemuxerChapter> before = d->Chapters();
    EXPECT_EQ(d->GetNumTitles(), row.titles) << row.fixture;
    EXPECT_EQ(d->GetTitle(), 0) << row.fixture;
    EXPECT_EQ(d->SetTitle(0), row.set) << row.fixture;
    EXPECT_EQ(d->Chapters().size(), before.size()) << row.fixture;
    if (row.set == E_NOTIMPL) {
      EXPECT_EQ(d->GetTitleInfo(0, nullptr, nullptr), E_NOTIMPL) << row.fixture;
    }
  }
}

TEST(OrnFDemuxerInfo, NoChaptersAndContainerTexts) {
  ORN_REQUIRE_FIXTURE(path, "h264.mkv");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  auto* seeking = Query<IAMExtendedSeeking>(d.d, IID_IAMExtendedSeeking);
  long value = 0;
  ASSERT_EQ(seeking->get_ExSeekCapabilities(&value), S_OK);
  EXPECT_EQ(value, AM_EXSEEK_CANSEEK);
  BSTR name = nullptr;
  EXPECT_EQ(seeking->GetMarkerName(1, &name), E_FAIL);
  EXPECT_EQ(seeking->get_CurrentMarker(&value), E_FAIL);
  auto* content = Query<IAMMediaContent>(d.d, IID_IAMMediaContent);
  ASSERT_NE(content, nullptr);
  BSTR text = nullptr;
  EXPECT_EQ(content->get_AuthorName(&text), VFW_E_NOT_FOUND);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(content->get_Rating(&text), E_NOTIMPL);
}

}  // namespace

namespace {

TEST(OrnFDemuxerInfo, TrackRecordsByteForByte) {
  ORN_REQUIRE_FIXTURE(path, "twoaudio.mkv");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  auto* tracks = Query<ITrackInfo>(d.d, IID_ITrackInfo);
  ASSERT_NE(tracks, nullptr);
  EXPECT_EQ(tracks->GetTrackCount(), 3u);
  TrackElement e;
  ASSERT_TRUE(tracks->GetTrackInfo(1, &e));  // the German audio track
  const std::uint8_t expected[27] = {27, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     'g', 'e', 'r', 0};
  EXPECT_EQ(std::memcmp(&e, expected, sizeof expected), 0);
  TrackExtendedInfoAudio a;
  ASSERT_TRUE(tracks->GetTrackExtendedInfo(2, &a));
  // Packed fields are copied out before comparing: a reference to them would be misaligned.
  const std::uint16_t audioSize = a.Size;
  const float rate = a.SamplingFreq;
  const std::uint32_t channels = a.Channels;
  EXPECT_EQ(audioSize, 18);
  EXPECT_EQ(rate, 44100.0f);
  EXPECT_EQ(channels, 1u);
  TrackExtendedInfoVideo v;
  ASSERT_TRUE(tracks->GetTrackExtendedInfo(0, &v));
  const std::uint32_t width = v.PixelWidth, height = v.DisplayHeight;
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 64u);
  BSTR name = tracks->GetTrackName(2);
  EXPECT_EQ(Utf16ToUtf8(name), "Commentary");
  SysFreeString(name);
  EXPECT_EQ(tracks->GetTrackName(1), nullptr);  // no title
  BSTR codec = tracks->GetTrackCodecName(1);
  EXPECT_EQ(Utf16ToUtf8(codec), "ac3");
  SysFreeString(codec);
  EXPECT_FALSE(tracks->GetTrackInfo(3, &e));
  EXPECT_FALSE(tracks->GetTrackInfo(0, nullptr));
}

TEST(OrnFDemuxerInfo, NoSubtitlesIsNoTrackRecord) {
  ORN_REQUIRE_FIXTURE(path, "srt.mkv");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  auto* tracks = Query<ITrackInfo>(d.d, IID_ITrackInfo);
  ASSERT_EQ(tracks->GetTrackCount(), 2u);
  TrackElement e;
  ASSERT_TRUE(tracks->GetTrackInfo(0, &e));
  const std::uint8_t type = e.Type;
  EXPECT_EQ(type, 17);
  EXPECT_STREQ(e.Language, "eng");
  EXPECT_FALSE(tracks->GetTrackInfo(1, &e));
  TrackExtendedInfoVideo unused;
  EXPECT_FALSE(tracks->GetTrackExtendedInfo(1, &unused));
}

}  // namespace

namespace {

TEST(OrnFDemuxerOpen, DefaultHandlerNamesAreNoTrackNames) {
  ORN_REQUIRE_FIXTURE(path, "handlers.mp4");
  CDemuxerHolder d;
  ASSERT_EQ(d.Open(path), S_OK);
  int tracks = 0;
  for (auto type : {CBaseDemuxer::video, CBaseDemuxer::audio, CBaseDemuxer::subtitle}) {
    for (const auto& s : *d->GetStreams(type)) {
      if (s.pid == NO_SUBTITLE_PID) continue;
      ++tracks;
      SCOPED_TRACE(s.streamInfo->codecInfo);
      EXPECT_EQ(s.trackName, "");
      EXPECT_EQ(s.streamInfo->codecInfo.find("Handler"), std::string::npos);
    }
  }
  EXPECT_EQ(tracks, 3);
}

TEST(OrnFDemuxerOpen, AttachmentsAndCoversBecomeResources) {
  const struct {
    const char* fixture;
    std::vector<std::string> names;
  } cases[] = {
      {"cover.mp4", {"EmbeddedCover.png"}},  // a picture without a name gets one from its codec
      {"fonts.mkv", {"a.ttf", "b.otf"}},
      {"h264.mp4", {}},
  };
  std::string missing;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = FixtureForRow(c.fixture, &missing);
    if (path.empty()) continue;
    CDemuxerHolder d;
    ASSERT_EQ(d.Open(path), S_OK);
    std::vector<std::string> names;
    for (DWORD i = 0; i < d->GetResourceCount(); ++i) {
      BSTR name = nullptr;
      ASSERT_EQ(d->GetResource(i, &name, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
      names.push_back(Utf16ToUtf8(name));
      SysFreeString(name);
    }
    EXPECT_EQ(names, c.names);
    // The cover is a resource, not a video stream to choose.
    EXPECT_EQ(d->GetStreams(CBaseDemuxer::video)->size(), 1u);
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

}  // namespace

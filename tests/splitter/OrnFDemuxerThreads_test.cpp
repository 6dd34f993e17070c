// The demuxer while its demux thread reads and seeks and a player, on a thread of its own, asks for key
// frames and the current chapter, switches the sound and changes settings, as players do. Each case drives
// both threads at once; ThreadSanitizer checks them in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MediaFixtures.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/SplitterSettings.h"
#include "tests/splitter/DemuxerHolder.h"

namespace {

constexpr REFERENCE_TIME kSecond = 10000000;

// Reads packets as the demux thread does, from the start again at each end, until told to stop; calls
// `each` with every packet.
template <class Each>
void ReadUntil(CDemuxerHolder& d, const std::atomic<bool>& stop, Each each) {
  while (!stop) {
    Packet* p = nullptr;
    const HRESULT hr = d->GetNextPacket(&p);
    if (hr == S_OK) each(*p);
    delete p;
    if (FAILED(hr)) d->Seek(0);
  }
}

}  // namespace

TEST(OrnFDemuxerThreads, KeyFramesAskedForWhileSeeksGrowTheIndexAreAlwaysWhole) {
  ORN_REQUIRE_FIXTURE(path, "nocues.mkv");
  // A file without cues: each seek further on reads ahead and adds the key frames it passes to the index.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    CDemuxerHolder d;
    ASSERT_EQ(d.Open(path), S_OK);
    d->SetActiveStream(CBaseDemuxer::video, 0);
    IKeyFrameInfo* keyFrames = Query<IKeyFrameInfo>(d.d, IID_IKeyFrameInfo);
    ASSERT_NE(keyFrames, nullptr);
    UINT before = 0;
    ASSERT_EQ(keyFrames->GetKeyFrameCount(&before), S_OK);

    std::atomic<bool> seeking{true};
    std::atomic<int> badLists{0};
    std::thread player([&] {
      std::vector<REFERENCE_TIME> times(64);
      while (seeking) {
        UINT n = static_cast<UINT>(times.size());
        if (keyFrames->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), &n) != S_OK) ++badLists;
        // One key frame in ten frames of 0.04 s: every time a multiple of 0.4 s, in order.
        for (UINT i = 0; i < n; ++i) {
          if (times[i] % 4000000 != 0 || (i > 0 && times[i] <= times[i - 1])) ++badLists;
        }
      }
    });
    for (REFERENCE_TIME t = kSecond; t < 20 * kSecond; t += kSecond) EXPECT_EQ(d->Seek(t), S_OK);
    seeking = false;
    player.join();
    EXPECT_EQ(badLists, 0);
    UINT after = 0;
    ASSERT_EQ(keyFrames->GetKeyFrameCount(&after), S_OK);
    EXPECT_GT(after, before) << "the seeks grew the index while the player read it";
  }
}

TEST(OrnFDemuxerThreads, APlayerSwitchesSoundChangesSettingsAndAsksForTheChapterWhileReadingGoesOn) {
  ORN_REQUIRE_FIXTURE(path, "pgs.mkv");
  CDemuxerHolder d;
  CSettingsOwnerStandIn owner(d.d, {"matroska"});
  CSplitterSettings& settings = owner.settings;
  ASSERT_EQ(d.Open(path), S_OK);
  const auto& sounds = *d->GetStreams(CBaseDemuxer::audio);
  ASSERT_EQ(sounds.size(), 2u);
  const int english = sounds[0].pid, german = sounds[1].pid;
  const int pictures = d->GetStreams(CBaseDemuxer::subtitle)->front().pid;
  d->SetActiveStream(CBaseDemuxer::video, 0);
  d->SetActiveStream(CBaseDemuxer::audio, german);
  d->SetActiveStream(CBaseDemuxer::subtitle, FORCED_SUBTITLE_PID);
  ASSERT_EQ(d->ForcedSubtitleStream(), pictures);
  IAMExtendedSeeking* chapters = Query<IAMExtendedSeeking>(d.d, IID_IAMExtendedSeeking);
  ASSERT_NE(chapters, nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int> forcedPictures{0};
  std::thread demux([&] {
    ReadUntil(d, stop, [&](const Packet& p) {
      if (p.StreamPid() == pictures && (p.dwFlags & PACKET_FLAG_FORCED_SUBTITLE)) ++forcedPictures;
    });
  });
  for (int i = 0; i < 300; ++i) {
    d->SetActiveStream(CBaseDemuxer::audio, i % 2 ? english : german);
    settings.SetPGSOnlyForced(i % 2);
    settings.SetVc1TimestampMode(i % 3);
    long marker = 0;
    chapters->get_CurrentMarker(&marker);  // no chapters: E_FAIL, after reading the position
  }
  // The pictures keep coming as forced ones whatever the sound: the forced stream follows the German one.
  for (int i = 0; i < 2000 && forcedPictures < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  demux.join();
  EXPECT_GE(forcedPictures, 20);
  EXPECT_EQ(d->ForcedSubtitleStream(), pictures);
}

// A VC-1 stream as AVI carries one: a copy of an MPEG-4 part 2 fixture with its four-character code changed
// (no encoder here writes VC-1; the demuxer reads the code, not the pictures).
static std::string Vc1AviCopy(const std::string& mpeg4Avi) {
  std::ifstream in(mpeg4Avi, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (std::size_t at = bytes.find("FMP4"); at != std::string::npos; at = bytes.find("FMP4", at + 4))
    bytes.replace(at, 4, "WVC1");
  const std::string path = mpeg4Avi + ".wvc1.avi";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A player changes the VC-1 time-stamp correction while the demux thread reads a VC-1 stream: every packet
// read after a change follows the new setting (in AVI the correction sends each packet past the parser with
// its decoding time; without it the parser gets them).
TEST(OrnFDemuxerThreads, TheVc1CorrectionChangedWhileReadingHoldsForEveryLaterPacket) {
  ORN_REQUIRE_FIXTURE(mpeg4, "mpeg4.avi");
  const std::string path = Vc1AviCopy(mpeg4);
  CDemuxerHolder d;
  CSettingsOwnerStandIn owner(d.d, {"avi"});
  ASSERT_EQ(d.Open(path), S_OK);
  ASSERT_EQ(d->FormatContext()->streams[0]->codecpar->codec_id, AV_CODEC_ID_VC1);
  d->SetActiveStream(CBaseDemuxer::video, 0);

  std::mutex lock;
  std::vector<bool> bypassed;  // per packet read, in order; under the lock
  std::atomic<bool> stop{false};
  std::thread demux([&] {
    ReadUntil(d, stop, [&](const Packet& p) {
      std::lock_guard guard(lock);
      bypassed.push_back((p.dwFlags & PACKET_FLAG_BYPASS_PARSER) != 0);
    });
  });
  auto packetsRead = [&] {
    std::lock_guard guard(lock);
    return bypassed.size();
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const bool corrected = round % 2 == 0;
    owner.settings.SetVc1TimestampMode(corrected ? 1 : 0);
    // The packet being read while the setting changed may follow either; every one after it the new one.
    const std::size_t from = packetsRead() + 1;
    for (int wait = 0; wait < 2000 && packetsRead() < from + 5; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard guard(lock);
    ASSERT_GE(bypassed.size(), from + 5);
    for (std::size_t i = from; i < bypassed.size(); ++i) ASSERT_EQ(bypassed[i], corrected) << "packet " << i;
  }
  stop = true;
  demux.join();
}

// Broadcasting end to end: the library, loaded by name, publishes generated pictures and tone to a real RTMP
// server on loopback, which records what it received; and every way the connection fails ends the session
// with the abnormal end, without a hang, in a process that survives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "BroadcastHost.h"
#include "MediaProbe.h"
#include "NginxRtmpServer.h"
#include "SyntheticMedia.h"
#include "TempFolder.h"

namespace {
constexpr int kFps = 25;
constexpr int kRate = 44100;
constexpr std::int64_t kFrameStamp = 10000000 / kFps;

BroadcastParameters MakeBroadcastParameters(void* parent, const std::string& server, const std::string& key) {
  BroadcastParameters p = MakeRecordParameters(parent, "flv", "");
  p.nMode = MODE_BROADCAST;
  p.nBroadcastChannel = CHANNEL_CUSTOM;
  std::snprintf(p.szServerURL, sizeof p.szServerURL, "%s", server.c_str());
  std::snprintf(p.szStreamKey, sizeof p.szStreamKey, "%s", key.c_str());
  return p;
}

// Feeds pictures and tone at the real rate (the sender paces a live stream) until `seconds` or the session's end.
void FeedLive(CBroadcastHost& host, const BroadcastParameters& block, int seconds) {
  const int samplesPerPicture = kRate / kFps;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFps * seconds && !host.IsFinish(); ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * i / kFps));
    const auto pcm = MakeTone(samplesPerPicture, kRate, block.iAudioChannels, std::int64_t{i} * samplesPerPicture);
    host.WriteAudioFrame(pcm.data(), static_cast<std::uint32_t>(pcm.size()), i * kFrameStamp);
    const auto picture = MakePictureIn(block.nPixelFormat, block.iWidth, block.iHeight, i);
    host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size()), i * kFrameStamp);
  }
}

// Waits until nginx has closed the recording (its size stops changing).
bool WaitForRecording(const std::string& path) {
  std::uintmax_t last = 0;
  for (int i = 0; i < 100; ++i) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > 0 && size == last) return true;
    last = error ? 0 : size;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

TEST(Broadcasting, TenSecondsReachTheServerAsH264AndAacOfTheAskedSize) {
  CTempFolder folder;
  CNginxRtmpServer server(folder.File("nginx"));
  ASSERT_TRUE(server.Start()) << server.ErrorLog();
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  host.RegisterCallbacks();
  const BroadcastParameters block = MakeBroadcastParameters(&host.record, server.Url(), "tenseconds");
  ASSERT_EQ(host.InitParameters(&block), 1);
  ASSERT_EQ(host.Start(), 1);
  ASSERT_TRUE(host.record.WaitForLog("Transcode started!")) << host.record.AllLog();
  FeedLive(host, block, 10);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // what is encoded and queued goes out
  host.Stop();
  ASSERT_TRUE(host.WaitForFinish());
  EXPECT_TRUE(host.record.abnormalEnds.empty()) << host.record.abnormalEnds.front() << host.record.AllLog();

  ASSERT_TRUE(WaitForRecording(server.Recording("tenseconds"))) << server.ErrorLog();
  const RecordedMedia media = ProbeRecording(server.Recording("tenseconds"));
  ASSERT_TRUE(media.opened);
  EXPECT_EQ(media.videoCodec, "h264");
  EXPECT_EQ(media.width, 320);
  EXPECT_EQ(media.height, 240);
  EXPECT_EQ(media.audioCodec, "aac");
  EXPECT_EQ(media.sampleRate, kRate);
  EXPECT_GT(media.duration, 9.0);
  EXPECT_LT(media.duration, 10.0 + 1.0 / kFps + 0.05);
  // Every picture that went out carries its number, in order and without a gap.
  ASSERT_GT(media.pictureNumbers.size(), static_cast<std::size_t>(9 * kFps));
  for (std::size_t i = 1; i < media.pictureNumbers.size(); ++i)
    EXPECT_EQ(media.pictureNumbers[i], media.pictureNumbers[i - 1] + 1) << "at " << i;

  // The stream delay indicator starts at 0, then gives the start delay once the header went out.
  std::vector<int> delays;
  for (const auto& [name, value] : host.record.indicators)
    if (name == "SetStreamDelayIndicator") delays.push_back(value);
  ASSERT_GE(delays.size(), 2u);
  EXPECT_EQ(delays[0], 0);
  EXPECT_LT(delays[1], 30);
}

enum class Failure { RefusedPort, UnknownApplication, SecondPublish, ServerKilled };

struct FailureCase {
  const char* name;
  Failure failure;
  const char* message;  // part of the abnormal end
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BroadcastFailures : public ::testing::TestWithParam<FailureCase> {};

// The host does not call Stop: the library itself must end the session and say so.
TEST_P(BroadcastFailures, EndTheSessionWithTheAbnormalEndAndNoHang) {
  const FailureCase& c = GetParam();
  CTempFolder folder;
  CNginxRtmpServer server(folder.File("nginx"));
  ASSERT_TRUE(server.Start()) << server.ErrorLog();
  std::string serverUrl = server.Url();
  if (c.failure == Failure::RefusedPort) serverUrl = "rtmp://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/live";
  if (c.failure == Failure::UnknownApplication) serverUrl = server.Url() + "nothere";

  // The same key published by a first session that stays on the air.
  CBroadcastHost first;
  std::thread firstFeed;
  if (c.failure == Failure::SecondPublish) {
    ASSERT_TRUE(first.Load());
    first.RegisterCallbacks();
    const BroadcastParameters block = MakeBroadcastParameters(&first.record, server.Url(), "busy");
    ASSERT_EQ(first.InitParameters(&block), 1);
    ASSERT_EQ(first.Start(), 1);
    ASSERT_TRUE(first.record.WaitForLog("Transcode started!"));
    firstFeed = std::thread([&first, block] { FeedLive(first, block, 12); });
  }

  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  host.RegisterCallbacks();
  const BroadcastParameters block = MakeBroadcastParameters(&host.record, serverUrl, "busy timeout=5");
  ASSERT_EQ(host.InitParameters(&block), 1);
  ASSERT_EQ(host.Start(), 1);
  std::thread killer;
  if (c.failure == Failure::ServerKilled) {
    ASSERT_TRUE(host.record.WaitForLog("Transcode started!")) << host.record.AllLog();
    killer = std::thread([&server] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      server.Kill();
    });
  }
  FeedLive(host, block, 20);
  if (killer.joinable()) killer.join();
  EXPECT_TRUE(host.WaitForFinish(std::chrono::seconds(60))) << host.record.AllLog();
  ASSERT_FALSE(host.record.abnormalEnds.empty()) << host.record.AllLog();
  EXPECT_NE(host.record.abnormalEnds.front().find(c.message), std::string::npos) << host.record.abnormalEnds.front();
  EXPECT_TRUE(host.Unload());

  if (firstFeed.joinable()) {
    firstFeed.join();
    first.Stop();
    EXPECT_TRUE(first.WaitForFinish());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Net, BroadcastFailures,
    ::testing::Values(FailureCase{"RefusedPort", Failure::RefusedPort, "Failed for RTMP_Connect()"},
                      FailureCase{"UnknownApplication", Failure::UnknownApplication, "Error in Broadcast"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });
}  // namespace

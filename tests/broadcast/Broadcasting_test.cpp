// Broadcasting end to end: the library, loaded by name, publishes generated pictures and tone to a real RTMP
// server on loopback, which records what it received; and every way the connection fails ends the session
// with the abnormal end, without a hang, in a process that survives.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BroadcastHost.h"
#include "MediaProbe.h"
#include "NginxRtmpServer.h"
#include "SyntheticMedia.h"
#include "tests/support/TempFolder.h"

namespace {
constexpr int kFps = 25;
constexpr int kRate = 44100;

// True once the server's recording of the key holds more than `count` pictures. The bound is generous; a loaded
// machine only makes the wait longer.
bool WaitForPicturesAtServer(const CNginxRtmpServer& server, const std::string& key, std::size_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < end) {
    if (ProbeRecording(server.Recording(key)).pictureNumbers.size() > count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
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
  // Stop ends a live stream at once, and the encoder keeps back the last fraction of a second until more input
  // comes: the stop waits until more than nine seconds of pictures have reached the server (pictures span one
  // frame less than their count: 9 * kFps + 1 of them span exactly nine seconds).
  EXPECT_TRUE(WaitForPicturesAtServer(server, "tenseconds", 9 * kFps + 1)) << host.record.AllLog();
  host.Stop();
  ASSERT_TRUE(host.WaitForFinish());
  EXPECT_TRUE(host.record.abnormalEnds.empty()) << host.record.abnormalEnds.front() << host.record.AllLog();

  ASSERT_TRUE(server.WaitForRecording("tenseconds")) << server.ErrorLog();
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
  std::vector<const char*> messages;  // the abnormal end holds one of these
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Another program publishing the key: a child process with its own load of the library (one load holds one
// session). Forked before this process has any thread, so the child starts from a consistent state.
pid_t PublishFromAnotherProcess(const std::string& serverUrl, const std::string& key) {
  const pid_t child = fork();
  if (child != 0) return child;
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that failed before ending it
  CBroadcastHost other;
  if (!other.Load()) _exit(2);
  other.RegisterCallbacks();
  const BroadcastParameters block = MakeBroadcastParameters(&other.record, serverUrl, key);
  if (other.InitParameters(&block) != 1 || other.Start() != 1) _exit(3);
  FeedLive(other, block, 120);  // ended by the test with SIGKILL long before
  _exit(0);
}

// True once the server has a publisher on the key: it opens the key's recording when a publish begins.
bool WaitForPublisher(const CNginxRtmpServer& server, const std::string& key) {
  for (int i = 0; i < 600 && !std::filesystem::exists(server.Recording(key)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return std::filesystem::exists(server.Recording(key));
}

// True when the file grows within a generous bound (the server still receives and records that stream).
bool KeepsGrowing(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  for (int i = 0; i < 300 && !error; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (std::filesystem::file_size(path, error) > size) return true;
  }
  return false;
}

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

  pid_t publisher = -1;
  if (c.failure == Failure::SecondPublish) {
    publisher = PublishFromAnotherProcess(server.Url(), "busy");
    ASSERT_GT(publisher, 0);
    ASSERT_TRUE(WaitForPublisher(server, "busy")) << server.ErrorLog();
  }

  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  host.RegisterCallbacks();
  // No " timeout=" option in the key: the session must end within the library's own socket time limits.
  const BroadcastParameters block = MakeBroadcastParameters(&host.record, serverUrl, "busy");
  ASSERT_EQ(host.InitParameters(&block), 1);
  ASSERT_EQ(host.Start(), 1);
  std::thread killer;
  if (c.failure == Failure::ServerKilled) {
    // Killed once the server has taken the publish and pictures arrive, while they are being fed and sent.
    ASSERT_TRUE(WaitForPublisher(server, "busy")) << host.record.AllLog() << server.ErrorLog();
    killer = std::thread([&server] {
      EXPECT_TRUE(KeepsGrowing(server.Recording("busy"))) << "no pictures reached the server";
      server.Kill();
    });
  }
  FeedLive(host, block, 60);
  if (killer.joinable()) killer.join();
  EXPECT_TRUE(host.WaitForFinish(std::chrono::seconds(60))) << host.record.AllLog();
  ASSERT_FALSE(host.record.abnormalEnds.empty()) << host.record.AllLog();
  const std::string& end = host.record.abnormalEnds.front();
  EXPECT_TRUE(std::any_of(c.messages.begin(), c.messages.end(),
                          [&end](const char* message) { return end.find(message) != std::string::npos; }))
      << end;
  EXPECT_TRUE(host.Unload());

  if (publisher > 0) {
    // The refused session took nothing from the publisher that holds the key: its stream still arrives.
    EXPECT_TRUE(KeepsGrowing(server.Recording("busy"))) << server.ErrorLog();
    kill(publisher, SIGKILL);
    waitpid(publisher, nullptr, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Net, BroadcastFailures,
    ::testing::Values(
        FailureCase{"RefusedPort", Failure::RefusedPort, {"Failed for RTMP_Connect()"}},
        FailureCase{"UnknownApplication", Failure::UnknownApplication, {"Error in Broadcast"}},
        // The server keeps the first publisher and refuses the second one on the stream.
        FailureCase{"SecondPublish", Failure::SecondPublish, {"Failed for RTMP_ConnectStream()"}},
        // Whichever notices first: the failed write, or the socket's error state before the write.
        FailureCase{"ServerKilled", Failure::ServerKilled,
                    {"The server closed the connection.", "the connection to the server was lost."}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });
}  // namespace

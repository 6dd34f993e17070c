// The library's session rules as a host sees them: refusals with their messages and results, no thread left
// behind, and a fresh session after every load. ctest runs each case in its own process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "BroadcastHost.h"
#include "MediaProbe.h"
#include "SyntheticMedia.h"
#include "tests/support/TempFolder.h"

namespace {
constexpr char kRestartText[] = "Error: Try to restart with the parameters from the last session.";

// The project's version as the library shows it: four numbers, the missing ones 0.
std::string ProjectVersionInFourParts() {
  std::string version = ORN_PROJECT_VERSION;
  for (auto dots = std::count(version.begin(), version.end(), '.'); dots < 3; ++dots) version += ".0";
  return version;
}

// One second of numbered pictures and tone into a started session, each accepted.
void FeedOneSecond(CBroadcastHost& host, const BroadcastParameters& block) {
  for (int i = 0; i < 25; ++i) {
    const auto picture = MakePicture(block.iWidth, block.iHeight, i);
    const auto pcm = MakeTone(1764, 44100, 2, i * 1764);
    ASSERT_GT(host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size()), 400000LL * (i + 10)), 0);
    ASSERT_GT(host.WriteAudioFrame(pcm.data(), static_cast<std::uint32_t>(pcm.size()), 400000LL * (i + 10)), 0);
  }
}

// A short recording (1 s) through a loaded host; the file is left for the caller.
void RecordOneSecond(CBroadcastHost& host, const std::string& path) {
  host.RegisterCallbacks();
  const BroadcastParameters block = MakeRecordParameters(&host.record, "mp4", path);
  ASSERT_EQ(host.InitParameters(&block), 1);
  ASSERT_EQ(host.Start(), 1) << host.record.AllLog();
  ASSERT_TRUE(host.record.WaitForLog("Transcode started!")) << host.record.AllLog();
  FeedOneSecond(host, block);
  host.Stop();
}

TEST(BroadcastSession, NotFinishedRightAfterLoad) {
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  EXPECT_FALSE(host.IsFinish());
}

TEST(BroadcastSession, IncompleteBlockIsRefusedWithTheMessageBoxAndStartFails) {
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  host.RegisterCallbacks();
  CTempFolder folder;
  BroadcastParameters block = MakeRecordParameters(&host.record, "mp4", folder.File("never.mp4"));
  block.iWidth = 0;
  {
    CStderrCapture box;
    EXPECT_EQ(host.InitParameters(&block), 0);
    EXPECT_NE(box.Text().find("Broadcast: Incoming parameters are incomplete"), std::string::npos);
  }
  // The host ignores the refusal; the start then fails and the session is over.
  EXPECT_EQ(host.Start(), 0);
  EXPECT_TRUE(host.IsFinish());
  EXPECT_FALSE(host.record.abnormalEnds.empty());
  EXPECT_FALSE(std::filesystem::exists(folder.File("never.mp4")));
  EXPECT_TRUE(host.Unload());
}

TEST(BroadcastSession, SecondStartIsRefusedWithTheRestartMessageBox) {
  CTempFolder folder;
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  RecordOneSecond(host, folder.File("first.mp4"));
  ASSERT_TRUE(host.IsFinish());
  ASSERT_TRUE(ProbeRecording(folder.File("first.mp4")).opened);
  CStderrCapture box;
  EXPECT_EQ(host.Start(), 0);
  EXPECT_TRUE(host.IsFinish());
  // A recording host registers an abnormal-end callback, yet this message always goes to the box.
  EXPECT_NE(box.Text().find(std::string("Broadcast: ") + kRestartText), std::string::npos);
  EXPECT_TRUE(host.Unload());
}

// A Start while the session runs is refused and leaves the running session alone.
TEST(BroadcastSession, StartDuringTheSessionIsRefusedAndTheRecordingGoesOn) {
  CTempFolder folder;
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  host.RegisterCallbacks();
  const BroadcastParameters block = MakeRecordParameters(&host.record, "mp4", folder.File("running.mp4"));
  ASSERT_EQ(host.InitParameters(&block), 1);
  ASSERT_EQ(host.Start(), 1);
  ASSERT_TRUE(host.record.WaitForLog("Transcode started!"));
  {
    CStderrCapture box;
    EXPECT_EQ(host.Start(), 0);
    EXPECT_NE(box.Text().find(kRestartText), std::string::npos);
  }
  EXPECT_FALSE(host.IsFinish());
  FeedOneSecond(host, block);
  host.Stop();
  EXPECT_TRUE(host.IsFinish());
  EXPECT_EQ(ProbeRecording(folder.File("running.mp4")).pictureNumbers.size(), 25u);
}

TEST(BroadcastSession, FramesAfterStopAreRefusedWithZero) {
  CTempFolder folder;
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  RecordOneSecond(host, folder.File("stopped.mp4"));
  const auto picture = MakePicture(320, 240, 0);
  const auto pcm = MakeTone(1764, 44100, 2, 0);
  EXPECT_EQ(host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size()), 1), 0);
  EXPECT_EQ(host.WriteAudioFrame(pcm.data(), static_cast<std::uint32_t>(pcm.size()), 1), 0);
  EXPECT_TRUE(host.Unload());
}

// A picture shorter than the session's frame size would be read past its end; it is refused with -1.
TEST(BroadcastSession, ShortOrOddPicturesAreRefused) {
  CTempFolder folder;
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  host.RegisterCallbacks();
  const BroadcastParameters block = MakeRecordParameters(&host.record, "mp4", folder.File("short.mp4"));
  ASSERT_EQ(host.InitParameters(&block), 1);
  ASSERT_EQ(host.Start(), 1);
  const auto picture = MakePicture(320, 240, 0);
  EXPECT_EQ(host.WriteVideoFrame(picture.data(), 3, 1), -1);
  EXPECT_EQ(host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size() - 1), 1), -1);
  EXPECT_EQ(host.WriteVideoFrame(nullptr, 100, 1), -1);
  EXPECT_EQ(host.WriteAudioFrame(nullptr, 100, 1), -1);
  host.Stop();
  EXPECT_TRUE(host.IsFinish());
  EXPECT_TRUE(host.Unload());
}

struct EncoderCase {
  const char* name;
  VideoEncoder encoder;
  H264Profile profile;
};

void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

class EncoderThatDoesNotOpen : public ::testing::TestWithParam<EncoderCase> {};

// The set-up fails on the encoder thread: the log says why, the abnormal end is raised once, the session
// ends by itself, nothing keeps running, and the next load records normally.
TEST_P(EncoderThatDoesNotOpen, EndsTheSessionCleanlyAndTheNextLoadRecords) {
  CTempFolder folder;
  const int threadsBefore = ThreadCount();
  {
    CBroadcastHost host;
    ASSERT_TRUE(host.Load());
    host.RegisterCallbacks();
    BroadcastParameters block = MakeRecordParameters(&host.record, "mp4", folder.File("failed.mp4"));
    block.nEncoder = GetParam().encoder;
    block.nProfile = GetParam().profile;
    ASSERT_EQ(host.InitParameters(&block), 1);
    EXPECT_EQ(host.Start(), 1);
    ASSERT_TRUE(host.WaitForFinish());
    EXPECT_TRUE(host.record.LogContains("while opening encoder for output stream #0:0")) << host.record.AllLog();
    ASSERT_EQ(host.record.abnormalEnds.size(), 1u);
    EXPECT_EQ(host.record.abnormalEnds[0], "Error in Broadcast: Cannot init Transcode.");
    host.Stop();
    EXPECT_TRUE(host.Unload());
  }
  EXPECT_EQ(ThreadCount(), threadsBefore);
  CBroadcastHost again;
  ASSERT_TRUE(again.Load());
  EXPECT_FALSE(again.IsFinish());
  RecordOneSecond(again, folder.File("second.mp4"));
  EXPECT_TRUE(again.record.abnormalEnds.empty());
  EXPECT_EQ(ProbeRecording(folder.File("second.mp4")).pictureNumbers.size(), 25u);
}

INSTANTIATE_TEST_SUITE_P(Broadcast, EncoderThatDoesNotOpen,
                         ::testing::Values(EncoderCase{"nvenc", ENCODER_NVENC, PROFILE_MAIN},
                                           EncoderCase{"openh264_high10", ENCODER_OPENH264, PROFILE_HIGH10}),
                         [](const ::testing::TestParamInfo<EncoderCase>& info) { return std::string(info.param.name); });

// With the too-many-frames indicator registered, a backlog above iMaxInputVideoFrames ends the session
// after one call of the indicator (on the library's thread) with the number of pictures waiting.
TEST(BroadcastSession, VideoBacklogEndsTheSessionThroughItsIndicator) {
  CTempFolder folder;
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  host.RegisterCallbacks();
  BroadcastParameters block = MakeRecordParameters(&host.record, "mp4", folder.File("backlog.mp4"));
  block.iMaxInputVideoFrames = 10;
  ASSERT_EQ(host.InitParameters(&block), 1);
  ASSERT_EQ(host.Start(), 1);
  ASSERT_TRUE(host.record.WaitForLog("Transcode started!"));
  // Pictures only: without sound the loop cannot read them, so they pile up.
  const auto picture = MakePicture(320, 240, 0);
  for (int i = 0; i < 40 && host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size()), i) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(host.WaitForFinish());
  EXPECT_EQ(host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size()), 99), 0);
  std::lock_guard<std::mutex> lock(host.record.mutex);
  std::vector<int> backlog;
  for (std::size_t i = 0; i < host.record.indicators.size(); ++i) {
    if (host.record.indicators[i].first != "SetTooManyInputVideoFramesIndicator") continue;
    backlog.push_back(host.record.indicators[i].second);
    EXPECT_NE(host.record.indicatorThreads[i], std::this_thread::get_id());
  }
  ASSERT_EQ(backlog.size(), 1u);
  EXPECT_GT(backlog[0], 10);
}

// The publish credentials never appear in anything the library says.
TEST(BroadcastSession, CredentialsNeverReachTheLogOrTheMessageBox) {
  CTempFolder folder;
  CStderrCapture box;
  std::string everything;
  for (SessionMode mode : {MODE_RECORD, MODE_BROADCAST}) {
    CBroadcastHost host;
    ASSERT_TRUE(host.Load());
    host.RegisterCallbacks();
    BroadcastParameters block = MakeRecordParameters(&host.record, "mp4", folder.File("secret.mp4"));
    block.nMode = mode;
    std::strcpy(block.szStreamKey, "key-SECRET-1");
    std::strcpy(block.szApiToken, "token-SECRET-2");
    std::strcpy(block.szPassword, "password-SECRET-3");
    ASSERT_EQ(host.InitParameters(&block), 1);
    host.Start();
    host.Stop();
    ASSERT_TRUE(host.WaitForFinish());
    everything += host.record.AllLog();
    for (const std::string& text : host.record.abnormalEnds) everything += text + "\n";
  }
  everything += box.Text();
  EXPECT_NE(everything.find("Record closing"), std::string::npos);
  EXPECT_EQ(everything.find("SECRET"), std::string::npos) << everything;
}

// A host that unloads the library in the middle of a session (no Stop) must not leave its thread running in
// code that is gone: the unload stops and joins it first. It shows nothing while it does: a box from the
// unload would come up from inside the host's FreeLibrary, or at the program's exit.
TEST(BroadcastSession, UnloadDuringASessionJoinsItsThreadFirst) {
  CTempFolder folder;
  const int threadsBefore = ThreadCount();
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  host.RegisterCallbacks();
  const BroadcastParameters block = MakeRecordParameters(&host.record, "mkv", folder.File("cut.mkv"));
  ASSERT_EQ(host.InitParameters(&block), 1);
  ASSERT_EQ(host.Start(), 1);
  ASSERT_TRUE(host.record.WaitForLog("Transcode started!"));
  const auto picture = MakePicture(320, 240, 0);
  for (int i = 0; i < 10; ++i)
    host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size()), i);
  CStderrCapture box;
  EXPECT_TRUE(host.Unload());
  EXPECT_EQ(ThreadCount(), threadsBefore);
  EXPECT_EQ(box.Text().find("Broadcast: "), std::string::npos) << box.Text();
}

// No state survives an unload: after a whole session the module is gone, and a new load starts afresh.
TEST(BroadcastSession, UnloadAndLoadGivesAFreshSession) {
  CTempFolder folder;
  for (int round = 0; round < 2; ++round) {
    CBroadcastHost host;
    ASSERT_TRUE(host.Load());
    EXPECT_FALSE(host.IsFinish());
    EXPECT_EQ(host.ReadSizeOutputFile(), 0);
    RecordOneSecond(host, folder.File("round" + std::to_string(round) + ".mp4"));
    EXPECT_TRUE(host.IsFinish());
    EXPECT_GT(host.ReadSizeOutputFile(), 0);
    EXPECT_TRUE(host.Unload()) << "the library stayed mapped after its session";
  }
}

// Without a log callback every line goes to the message box; with one, lines outside a session are dropped.
TEST(BroadcastSession, LogLinesFollowTheSessionWhenALogCallbackIsRegistered) {
  CTempFolder folder;
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  host.RegisterCallbacks();
  const BroadcastParameters block = MakeRecordParameters(&host.record, "mp4", folder.File("log.mp4"));
  ASSERT_EQ(host.InitParameters(&block), 1);
  host.Stop();  // before Start: harmless, and its lines are dropped
  EXPECT_TRUE(host.record.log.empty());
  EXPECT_EQ(host.Start(), 0);  // the Stop ended this load's session
  EXPECT_TRUE(host.record.LogContains("BROADCAST.EXE VERSION: " + ProjectVersionInFourParts() + ", Record mode"));
  EXPECT_TRUE(host.IsFinish());
  EXPECT_TRUE(host.Unload());
}

TEST(BroadcastSession, WithoutALogCallbackLinesGoToTheMessageBox) {
  CTempFolder folder;
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  const BroadcastParameters block = MakeRecordParameters(&host.record, "mp4", folder.File("box.mp4"));
  ASSERT_EQ(host.InitParameters(&block), 1);
  CStderrCapture box;
  host.Stop();
  EXPECT_NE(box.Text().find("Broadcast: Stop started"), std::string::npos);
  EXPECT_NE(box.Text().find("Broadcast: Record closing"), std::string::npos);
}
}  // namespace

// Recording end to end through the library as the main program uses it: generated pictures and a 1 kHz tone
// in, a file out, read back with libavformat, libavcodec and the ffprobe tool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "BroadcastHost.h"
#include "MediaProbe.h"
#include "StderrCapture.h"
#include "SyntheticMedia.h"
#include "tests/support/TempFolder.h"

namespace {
constexpr int kFps = 25;
constexpr int kRate = 44100;
constexpr std::int64_t kFirstStamp = 133000000000000000;  // a system time in 100-ns units
constexpr std::int64_t kFrameStamp = 10000000 / kFps;
constexpr double kOneFrame = 1.0 / kFps;

// Starts a session with the block, feeds `seconds` of pictures and tone once the encoder is ready (its
// "Transcode started!" line), and stops it. Pictures and sound go in from two threads, as a host's do.
void RecordSeconds(CBroadcastHost& host, const BroadcastParameters& block, int seconds) {
  host.RegisterCallbacks();
  ASSERT_EQ(host.InitParameters(&block), 1);
  ASSERT_EQ(host.Start(), 1) << host.record.AllLog();
  ASSERT_TRUE(host.record.WaitForLog("Transcode started!")) << host.record.AllLog();
  const int pictures = kFps * seconds;
  const int samplesPerPicture = kRate / kFps;
  std::thread sound([&] {
    for (int i = 0; i < pictures; ++i) {
      const auto pcm = MakeTone(samplesPerPicture, kRate, block.iAudioChannels, std::int64_t{i} * samplesPerPicture);
      EXPECT_GT(host.WriteAudioFrame(pcm.data(), static_cast<std::uint32_t>(pcm.size()), kFirstStamp + i * kFrameStamp), 0);
    }
  });
  for (int i = 0; i < pictures; ++i) {
    const auto picture = MakePictureIn(block.nPixelFormat, block.iWidth, block.iHeight, i);
    EXPECT_GT(host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size()), kFirstStamp + i * kFrameStamp), 0);
  }
  const std::thread::id soundThread = sound.get_id();
  sound.join();
  host.Stop();
  EXPECT_TRUE(host.IsFinish());
  // Indicators come from the library's own threads, never from inside the host's Write calls.
  for (const std::thread::id& id : host.record.indicatorThreads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_NE(id, soundThread);
  }
}

struct ContainerCase {
  const char* format;
  const char* file;
  H264Profile profile;
  int ffmpegProfile;        // FFmpeg's number, constraint flags aside
  const char* probeProfile; // ffprobe's word
  InputPixelFormat pixels;
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.format; }

class RecordingContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(RecordingContainers, HoldTheAskedH264AndAacForTheWholeRecording) {
  const ContainerCase& c = GetParam();
  CTempFolder folder;
  const std::string path = folder.File(c.file);
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  BroadcastParameters block = MakeRecordParameters(&host.record, c.format, path);
  block.nProfile = c.profile;
  block.nPixelFormat = c.pixels;
  RecordSeconds(host, block, 5);
  EXPECT_TRUE(host.record.abnormalEnds.empty()) << host.record.abnormalEnds.front();

  const RecordedMedia media = ProbeRecording(path);
  ASSERT_TRUE(media.opened) << host.record.AllLog();
  EXPECT_EQ(media.videoCodec, "h264");
  EXPECT_EQ(media.width, 320);
  EXPECT_EQ(media.height, 240);
  EXPECT_EQ(media.profile & ~FF_PROFILE_H264_CONSTRAINED, c.ffmpegProfile);
  EXPECT_NEAR(media.frameRate, kFps, 0.01);
  EXPECT_EQ(media.audioCodec, "aac");
  EXPECT_EQ(media.sampleRate, kRate);
  EXPECT_EQ(media.channels, 2);
  EXPECT_NEAR(media.duration, 5.0, kOneFrame);
  ASSERT_TRUE(media.videoStart.has_value()) << "the recording gives no video start";
  ASSERT_TRUE(media.audioStart.has_value()) << "the recording gives no audio start";
  EXPECT_NEAR(*media.videoStart, *media.audioStart, 0.040);

  std::vector<int> expected(kFps * 5);
  for (int i = 0; i < kFps * 5; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(media.pictureNumbers, expected);

  const std::string probe = RunFfprobe(path);
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
  EXPECT_NE(probe.find(std::string("profile=") + c.probeProfile), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=320"), std::string::npos) << probe;
  EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
}

INSTANTIATE_TEST_SUITE_P(
    Broadcast, RecordingContainers,
    ::testing::Values(
        ContainerCase{"mp4", "out.mp4", PROFILE_BASELINE, FF_PROFILE_H264_BASELINE, "Constrained Baseline", PIXEL_BGR24},
        ContainerCase{"f4v", "out.f4v", PROFILE_MAIN, FF_PROFILE_H264_MAIN, "Main", PIXEL_RGB24},
        ContainerCase{"mkv", "out.mkv", PROFILE_HIGH, FF_PROFILE_H264_HIGH, "High", PIXEL_YUV420},
        ContainerCase{"mov", "out.mov", PROFILE_MAIN, FF_PROFILE_H264_MAIN, "Main", PIXEL_BGR24}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.format); });

// The first alignment: pictures older than the first sound block minus fAudioDelay are dropped, and the
// first kept picture becomes the recording's first. Pictures cover 0..2 s, sound starts at 1 s.
TEST(Recording, FirstAlignmentDropsPicturesOlderThanTheDelayedSound) {
  struct Case {
    float delay;
    int firstKept;
  };
  for (const Case c : {Case{0.0f, 25}, Case{0.75f, 7}}) {
    CTempFolder folder;
    const std::string path = folder.File("aligned.mkv");
    CBroadcastHost host;
    ASSERT_TRUE(host.Load());
    host.RegisterCallbacks();
    BroadcastParameters block = MakeRecordParameters(&host.record, "mkv", path);
    block.fAudioDelay = c.delay;
    ASSERT_EQ(host.InitParameters(&block), 1);
    ASSERT_EQ(host.Start(), 1);
    ASSERT_TRUE(host.record.WaitForLog("Transcode started!"));
    for (int i = 0; i < 50; ++i) {
      const auto picture = MakePicture(block.iWidth, block.iHeight, i);
      host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size()), kFirstStamp + i * kFrameStamp);
    }
    for (int i = 25; i < 50; ++i) {
      const auto pcm = MakeTone(kRate / kFps, kRate, 2, std::int64_t{i} * (kRate / kFps));
      host.WriteAudioFrame(pcm.data(), static_cast<std::uint32_t>(pcm.size()), kFirstStamp + i * kFrameStamp);
    }
    host.Stop();
    const RecordedMedia media = ProbeRecording(path);
    std::vector<int> expected;
    for (int i = c.firstKept; i < 50; ++i) expected.push_back(i);
    EXPECT_EQ(media.pictureNumbers, expected) << "fAudioDelay " << c.delay;
  }
}

// A mono input stays mono and keeps its length (a stereo declaration would have halved it).
TEST(Recording, MonoInputGivesMonoAudioOfTheInputsLength) {
  CTempFolder folder;
  const std::string path = folder.File("mono.mp4");
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  BroadcastParameters block = MakeRecordParameters(&host.record, "mp4", path);
  block.iAudioChannels = 1;
  RecordSeconds(host, block, 2);
  const RecordedMedia media = ProbeRecording(path);
  ASSERT_TRUE(media.opened);
  EXPECT_EQ(media.channels, 1);
  EXPECT_NEAR(media.audioDuration, 2.0, kOneFrame);
}

// The size query counts every encoded byte, stays after the end, and the file holds at least that much.
TEST(Recording, OutputSizeCountsTheEncodedBytesAndSurvivesTheEnd) {
  CTempFolder folder;
  const std::string path = folder.File("size.mp4");
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  RecordSeconds(host, MakeRecordParameters(&host.record, "mp4", path), 2);
  const std::int64_t reported = host.ReadSizeOutputFile();
  const auto fileSize = static_cast<std::int64_t>(std::filesystem::file_size(path));
  EXPECT_GT(reported, 10000);
  EXPECT_GE(fileSize, reported);
  EXPECT_LT(fileSize, reported + reported / 10);  // container overhead only
  EXPECT_EQ(host.ReadSizeOutputFile(), reported);
}
// A target that takes nothing until the test lets it: the reading end of a pipe the library records into,
// copied to a file once reading is allowed (at the latest after a minute, so that a host call that waits
// for the file forever fails the test instead of hanging it).
class CHeldPipe {
 public:
  CHeldPipe(std::string pipe, std::string copy) : m_pipe(std::move(pipe)), m_copy(std::move(copy)) {
    m_made = mkfifo(m_pipe.c_str(), 0600) == 0;
    if (m_made) m_reader = std::thread([this] { Read(); });
  }
  ~CHeldPipe() {
    Release();
    if (m_reader.joinable()) m_reader.join();
  }
  bool Made() const { return m_made; }
  void Release() { m_mayRead = true; }
  // Returns once everything the library wrote has been read.
  void WaitForEnd() {
    if (m_reader.joinable()) m_reader.join();
  }

 private:
  void Read() {
    const int in = open(m_pipe.c_str(), O_RDONLY);  // returns once the library opens its end
    if (in < 0) return;
    const auto latest = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_mayRead.load() && std::chrono::steady_clock::now() < latest)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream out(m_copy, std::ios::binary);
    char buffer[65536];
    // A writer that keeps its end open without writing (a file the library never closes) ends the copy
    // after a minute of silence, instead of hanging the test.
    pollfd wait{in, POLLIN, 0};
    while (poll(&wait, 1, 60000) > 0) {
      const ssize_t got = read(in, buffer, sizeof buffer);
      if (got <= 0) {
        m_closedByWriter = got == 0;
        break;
      }
      out.write(buffer, got);
    }
    close(in);
  }

 public:
  // The library closed its end: the whole file was read.
  bool ClosedByWriter() const { return m_closedByWriter.load(); }

 private:
  std::string m_pipe, m_copy;
  bool m_made = false;
  std::atomic<bool> m_mayRead{false};
  std::atomic<bool> m_closedByWriter{false};
  std::thread m_reader;
};

// Starts a video-only recording into the held pipe and gives it far more pictures than the pipe holds (and
// fewer than the block lets wait in the queue, iFPS * 8), then Stop: the encoder is still writing when Stop
// gives up waiting for it.
constexpr int kHeldPictures = 6 * kFps;
void RecordIntoTheHeldPipe(CBroadcastHost& host, const std::string& pipe) {
  BroadcastParameters block = MakeRecordParameters(&host.record, "mkv", pipe);
  block.flagDisableAudio = true;
  host.RegisterCallbacks();
  ASSERT_EQ(host.InitParameters(&block), 1);
  ASSERT_EQ(host.Start(), 1) << host.record.AllLog();
  ASSERT_TRUE(host.record.WaitForLog("Transcode started!")) << host.record.AllLog();
  for (int i = 0; i < kHeldPictures; ++i) {
    const auto picture = MakePictureIn(block.nPixelFormat, block.iWidth, block.iHeight, i);
    host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size()), kFirstStamp + i * kFrameStamp);
  }
  host.Stop();
}

// A recording into the held pipe whose Stop has returned while its encoder still writes.
class HeldPipeRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_pipe.Made());
    ASSERT_TRUE(m_host.Load());
    RecordIntoTheHeldPipe(m_host, m_folder.File("slow.mkv"));
    ASSERT_FALSE(m_host.IsFinish()) << "the encoder cannot have finished: nothing was read";
  }

  // Lets the pipe be read to its end; the file then closes and holds every picture.
  void ReleaseAndExpectEveryPicture() {
    m_pipe.Release();
    EXPECT_TRUE(m_host.WaitForFinish());
    m_pipe.WaitForEnd();
    EXPECT_TRUE(m_pipe.ClosedByWriter()) << "the library never closed its file";
    const RecordedMedia media = ProbeRecording(m_folder.File("copy.mkv"));
    ASSERT_TRUE(media.opened);
    ASSERT_EQ(media.pictureNumbers.size(), static_cast<std::size_t>(kHeldPictures));
    for (int i = 0; i < kHeldPictures; ++i) EXPECT_EQ(media.pictureNumbers[static_cast<std::size_t>(i)], i);
  }

  CTempFolder m_folder;
  CHeldPipe m_pipe{m_folder.File("slow.mkv"), m_folder.File("copy.mkv")};
  CBroadcastHost m_host;
};

// A file the encoder cannot finish within Stop's wait is never cut off: Stop returns, the encoder goes on,
// IsFinish turns true once the file is closed, and the file holds every picture up to its end.
TEST_F(HeldPipeRecording, AStopThatOutlastsItsWaitStillLeavesAWholeFile) { ReleaseAndExpectEveryPicture(); }

// While that encoder still finishes its file, the same loaded library is offered the next session, as a
// host does that loads the library again for it: the block and the start are refused, and nothing of the
// running session changes (its output, its parameters, its file). What the encoder says after Stop has
// returned, down to the end of the session's log, still reaches the host.
TEST_F(HeldPipeRecording, ANextSessionOfferedWhileTheEncoderFinishesIsRefusedAndTheFileStaysWhole) {
  const std::size_t linesAtStop = m_host.record.log.size();
  BroadcastParameters next = MakeRecordParameters(&m_host.record, "mp4", m_folder.File("next.mp4"));
  next.iWidth = 640;
  next.iHeight = 480;
  EXPECT_EQ(m_host.InitParameters(&next), 0);
  {
    CStderrCapture box;
    EXPECT_EQ(m_host.Start(), 0);
    EXPECT_NE(box.Text().find("Error: Try to restart with the parameters from the last session."), std::string::npos);
  }
  EXPECT_FALSE(m_host.IsFinish()) << "the refusals ended the running session";
  ReleaseAndExpectEveryPicture();
  EXPECT_FALSE(std::filesystem::exists(m_folder.File("next.mp4")));
  std::vector<std::string> after;
  {
    std::lock_guard<std::mutex> lock(m_host.record.mutex);
    after.assign(m_host.record.log.begin() + static_cast<std::ptrdiff_t>(linesAtStop), m_host.record.log.end());
  }
  auto said = [&after](const std::string& line) { return std::find(after.begin(), after.end(), line) != after.end(); };
  EXPECT_TRUE(said("Transcode closed!")) << m_host.record.AllLog();
  EXPECT_TRUE(said("Record closing")) << m_host.record.AllLog();
  EXPECT_TRUE(m_host.record.abnormalEnds.empty()) << m_host.record.abnormalEnds.front();
  EXPECT_TRUE(m_host.Unload());
}

// A host that exits while its file is still being written into a target that takes nothing, without waiting
// for the file or unloading the library (a user who closes without waiting): the process ends normally. The
// encoder thread stuck in its write is let go, and nothing it still holds is freed or destroyed under it
// before the process is gone; the leak checker sees all of it still held.
TEST(Recording, AHostThatExitsWhileItsFileIsStillWrittenEndsNormally) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Never destroyed, as a host's objects are not when it exits: the exit alone ends the session.
        static auto* folder = new CTempFolder();
        static auto* held = new CHeldPipe(folder->File("held.mkv"), folder->File("copy.mkv"));
        static auto* host = new CBroadcastHost();
        if (!held->Made() || !host->Load()) std::_Exit(2);
        RecordIntoTheHeldPipe(*host, folder->File("held.mkv"));
        if (host->IsFinish()) std::_Exit(3);  // the encoder must still be stuck in its write
        std::filesystem::remove_all(folder->Path());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A file whose end cannot be written is no file: the library says so, for the host to tell the user,
// instead of ending as if the recording were whole. (A device that takes nothing: every write fails.)
TEST(Recording, AFileThatCannotBeFinishedIsReportedAsSuch) {
  CBroadcastHost host;
  ASSERT_TRUE(host.Load());
  BroadcastParameters block = MakeRecordParameters(&host.record, "mkv", "/dev/full");
  RecordSeconds(host, block, 1);
  bool reported = false;
  for (const std::string& text : host.record.abnormalEnds)
    reported = reported || text.find("the file could not be finished") != std::string::npos;
  EXPECT_TRUE(reported) << host.record.AllLog();
}
}  // namespace

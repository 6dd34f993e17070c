// The clip graph on clips made with ffmpeg, without a sound server: the audio tracks are listed and the
// first listed one is played (not stream 0, which is the video), the clip's size and rate are read, its
// frames reach the virtual camera upright at the clip's size, seeking reaches the splitter, a pause keeps
// the place, the end reaches the window as a message (and again after the rewind that makes the clip loop),
// and what is not a clip is refused with its message.
#include "ornvis/engine/VideoClipCapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ornvis/engine/FeedState.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/ui/ManualUiLoop.h"
#include "tests/ornvis/engine/ClipFiles.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/platform/dshow/kit/ManualClock.h"
#include "tests/platform/ui/RecordingWindow.h"
#include "tests/support/CommandOutput.h"

namespace {
constexpr LONGLONG kSecond = 10000000;

// True when this ffmpeg can encode with every one of the encoders.
bool CanEncode(const std::vector<std::string>& encoders) {
  static const std::string listed = CommandOutput("ffmpeg -hide_banner -encoders 2>/dev/null");
  for (const std::string& encoder : encoders) {
    if (listed.find(" " + encoder + " ") == std::string::npos) return false;
  }
  return true;
}

// 320x240 at 25 frames a second: red for 8 seconds, then blue for 4; two tones, the second marked as the
// default track, so that a splitter left to itself would not pick the first.
std::string RedThenBlueWithTwoTracks() {
  return MakeClip("red-blue-two-tracks.mkv",
                  "-f lavfi -i color=c=red:s=320x240:r=25:d=8 -f lavfi -i color=c=blue:s=320x240:r=25:d=4 "
                  "-f lavfi -i sine=frequency=440:duration=12 -f lavfi -i sine=frequency=880:duration=12 "
                  "-filter_complex \"[0:v][1:v]concat=n=2:v=1:a=0[v]\" -map \"[v]\" -map 2 -map 3 "
                  "-c:v mpeg4 -q:v 4 -c:a aac -metadata:s:a:0 title=First -metadata:s:a:1 title=Second "
                  "-disposition:a:0 0 -disposition:a:1 default");
}

enum class Colour { Red, Blue, Other };

// The colour at the middle of a bottom-up 24-bit frame.
Colour MiddleColour(const std::vector<BYTE>& frame, int width, int height) {
  if (frame.size() < static_cast<size_t>(width) * height * 3) return Colour::Other;
  const BYTE* p = frame.data() + (static_cast<size_t>(height / 2) * width + width / 2) * 3;
  if (p[2] > 180 && p[0] < 80) return Colour::Red;
  if (p[0] > 180 && p[2] < 80) return Colour::Blue;
  return Colour::Other;
}

// The clip graph with its filters and the splitter's stream choice in reach.
class CInspectedClip : public CVideoClipCapture {
 public:
  using CVideoClipCapture::CVideoClipCapture;

  bool HasFilter(const char16_t* name) const {
    CGraphRef<IBaseFilter> filter;
    return m_pGraph != nullptr && SUCCEEDED(m_pGraph->FindFilterByName(name, filter.put())) && filter;
  }
  // The splitter's streams of a group that a pin carries now.
  std::vector<int> EnabledStreams(DWORD wantedGroup) const {
    std::vector<int> enabled;
    CGraphRef<IAMStreamSelect> select;
    DWORD count = 0;
    if (m_pSource == nullptr || FAILED(m_pSource->QueryInterface(IID_IAMStreamSelect, select.put_void())) ||
        FAILED(select->Count(&count))) {
      return enabled;
    }
    for (DWORD i = 0; i < count; ++i) {
      DWORD flags = 0, group = 0;
      if (select->Info(static_cast<LONG>(i), nullptr, &flags, nullptr, &group, nullptr, nullptr, nullptr) == S_OK &&
          group == wantedGroup && (flags & AMSTREAMSELECTINFO_ENABLED) != 0) {
        enabled.push_back(static_cast<int>(i));
      }
    }
    return enabled;
  }
  SIZE GrabberInputSize() const {
    SIZE size{0, 0};
    if (m_pGrabber != nullptr) m_pGrabber->GetInputSize(&size);
    return size;
  }
  // The graph runs on this clock from its next start.
  bool UseClock(IReferenceClock* clock) {
    CGraphRef<IMediaFilter> filter;
    return m_pGraph != nullptr && SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaFilter, filter.put_void())) &&
           SUCCEEDED(filter->SetSyncSource(clock));
  }
  // Queues an event in the graph as a filter would report it.
  void Notify(LONG code) {
    CGraphRef<IMediaEventSink> sink;
    ASSERT_TRUE(SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaEventSink, sink.put_void())));
    sink->Notify(code, 0, 0);
  }
};

// 320x240 grey pictures at 25 a second whose brightness tells their number: luma 16 + 5 n for picture n,
// pictures 0 to 39, each a key frame, so that a seek can land on any of them.
std::string NumberedByBrightness() {
  return MakeClip("numbered-grey.avi",
                  "-f lavfi -i color=c=black:s=320x240:r=25:d=1.6 -vf \"format=yuv420p,geq=lum='16+5*N':cb=128:cr=128\" "
                  "-c:v mpeg4 -q:v 1 -g 1");
}

// A virtual camera that keeps the number of every 320x240 frame it is given (-1 where the brightness is
// not a picture's), in order.
class CNumberCamera : public CQuietCamera {
 public:
  CNumberCamera() : CQuietCamera(StandardFrameSizes[1].bit) {}  // 320x240
  std::vector<int> Numbers() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_numbers;
  }

 private:
  HRESULT PutFrameOfRow(int row, const BYTE* p) override {
    if (row != 1) return S_OK;
    const BYTE* middle = p + (static_cast<size_t>(120) * 320 + 160) * 3;
    // Full-range RGB of limited-range luma: back to luma, then to the number.
    const double luma = 16 + (middle[0] + middle[1] + middle[2]) / 3.0 * 219 / 255;
    const double n = (luma - 16) / 5;
    const int number = std::abs(n - std::round(n)) < 0.3 ? static_cast<int>(std::lround(n)) : -1;
    std::lock_guard<std::mutex> lock(m_lock);
    m_numbers.push_back(number);
    return S_OK;
  }

  std::mutex m_lock;
  std::vector<int> m_numbers;
};

class VideoClipCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanEncode({"mpeg4", "aac"})) GTEST_SKIP() << "this ffmpeg cannot encode MPEG-4 video and AAC sound";
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    // libavformat and libavcodec go with the splitter when the last graph frees it and leave their one-time
    // tables behind; the tests keep it loaded so that the leak checker looks at the graphs only.
    static HMODULE splitter = LoadLibrary("OrnSplitter.ax");
    ASSERT_NE(splitter, nullptr);
    m_feed.m_fnFindCamera = [this] { return &m_camera; };
    m_owner.feed = &m_feed;
    m_camera.Want(320, 240);
  }
  void TearDown() override { m_feed.m_pVirtualCamera.exchange(nullptr); }

  // The colour the virtual camera shows once new frames came.
  Colour NextColour() {
    const int before = m_camera.Count();
    if (!WaitUntil([&] { return m_camera.Count() > before + 1; })) return Colour::Other;
    return MiddleColour(m_camera.Last(), 320, 240);
  }

  static double Seconds(LONGLONG t) { return static_cast<double>(t) / kSecond; }

  CFakeCaptureOwner m_owner;
  FeedState m_feed;
  CRecordingCamera m_camera;
};
}  // namespace

TEST(VideoClipFrameRate, WholeFramesPerSecondFromTheFrameTimeAndNothingForTimesThatSayNothing) {
  struct Case {
    REFERENCE_TIME frameTime;
    int fps;
  } cases[] = {
      {333667, 29},                     // 29.97 frames a second
      {400000, 25},
      {0, 0},
      {-400000, 0},                     // a damaged file: no negative rate
      {REFERENCE_TIME{1} << 32, 0},     // its low 32 bits are 0: no division by zero
      {(REFERENCE_TIME{1} << 32) + 400000, 0},  // not 25 from the low bits: a frame of 7 minutes
      {10000001, 0},                    // a frame longer than a second
      {1, 10000000},
  };
  for (const Case& c : cases) EXPECT_EQ(FrameRateFromFrameTime(c.frameTime), c.fps) << c.frameTime;
}

TEST_F(VideoClipCaptureTest, FirstBuildListsEveryAudioTrackAndPlaysTheFirstListedOne) {
  const std::string clip = RedThenBlueWithTwoTracks();
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  {
    CInspectedClip capture(&m_owner, clip, nullptr, nullptr, -1);
    ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
    const std::vector<ClipAudioTrack>& tracks = capture.AudioTracks();
    ASSERT_EQ(tracks.size(), 2u);
    // The video is stream 0: the audio tracks are 1 and 2, in the file's order.
    EXPECT_EQ(tracks[0].streamIndex, 1);
    EXPECT_EQ(tracks[1].streamIndex, 2);
    EXPECT_NE(tracks[0].name.find("First"), std::string::npos) << tracks[0].name;
    EXPECT_NE(tracks[1].name.find("Second"), std::string::npos) << tracks[1].name;
    EXPECT_EQ(capture.EnabledStreams(1), std::vector<int>{1});
  }
  // The rebuild for the track the user chose plays that one and leaves the list alone.
  CInspectedClip capture(&m_owner, clip, nullptr, nullptr, 2);
  ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
  EXPECT_TRUE(capture.AudioTracks().empty());
  EXPECT_EQ(capture.EnabledStreams(1), std::vector<int>{2});
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(VideoClipCaptureTest, SoundWithoutTheVirtualDeviceGoesToANullRendererAndOnlyTheLogSaysSo) {
  const std::string clip = RedThenBlueWithTwoTracks();
  ASSERT_FALSE(clip.empty());
  CInspectedClip capture(&m_owner, clip, nullptr, nullptr, -1);
  ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
  EXPECT_TRUE(capture.HasFilter(u"Null Audio(by Orn.)"));
  // The audio decoder was taken out again with the chain it could not finish.
  EXPECT_FALSE(capture.HasFilter(u"OrnAudioDecoder"));
  EXPECT_FALSE(capture.HasFilter(u"Ornvis Audio Clip Renderer"));
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
  const std::string said =
      "CVideoClipCapture::ConnectAudioDriver() - no renderer of the Ornvis audio device; the clip plays without sound.";
  EXPECT_EQ(m_owner.logs, std::vector<std::string>{said});
  ASSERT_TRUE(capture.PlayVideo()) << m_owner.LastBox();
  EXPECT_EQ(NextColour(), Colour::Red);
}

TEST_F(VideoClipCaptureTest, ClipWithoutSoundBuildsTheVideoOnly) {
  const std::string clip =
      MakeClip("silent.avi", "-f lavfi -i color=c=red:s=320x240:r=25:d=2 -c:v mpeg4 -q:v 4");
  ASSERT_FALSE(clip.empty());
  CInspectedClip capture(&m_owner, clip, nullptr, nullptr, -1);
  ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
  EXPECT_TRUE(capture.AudioTracks().empty());
  EXPECT_FALSE(capture.HasFilter(u"Null Audio(by Orn.)"));
  EXPECT_FALSE(capture.HasFilter(u"OrnAudioDecoder"));
  EXPECT_TRUE(capture.HasFilter(u"OrnVideoDecoder"));
  EXPECT_TRUE(m_owner.logs.empty()) << m_owner.LastLog();
  ASSERT_TRUE(capture.PlayVideo()) << m_owner.LastBox();
  EXPECT_EQ(NextColour(), Colour::Red);
}

TEST_F(VideoClipCaptureTest, SizeAndRateAreTheClipsAndTheLayoutFollows) {
  struct Case {
    const char* name;
    const char* args;
    int width, height, fps;
  } cases[] = {
      {"vga25.avi", "-f lavfi -i testsrc=s=640x480:r=25:d=1 -c:v mpeg4 -q:v 4", 640, 480, 25},
      {"ntsc.mkv", "-f lavfi -i testsrc=s=320x180:r=30000/1001:d=1 -c:v mpeg4 -q:v 4", 320, 180, 29},
  };
  for (const Case& c : cases) {
    const std::string clip = MakeClip(c.name, c.args);
    ASSERT_FALSE(clip.empty()) << c.name;
    CFakeCaptureOwner owner;
    CInspectedClip capture(&owner, clip, nullptr, nullptr, -1);
    ASSERT_TRUE(capture.Ready()) << c.name << ": " << owner.LastBox();
    EXPECT_EQ(capture.Width(), c.width) << c.name;
    EXPECT_EQ(capture.Height(), c.height) << c.name;
    EXPECT_EQ(capture.FrameRate(), c.fps) << c.name;
    ASSERT_TRUE(capture.FillResolutionList());
    EXPECT_EQ(capture.Resolutions(), (std::vector<Resolution>{{c.width, c.height}})) << c.name;
    EXPECT_EQ(owner.resizedTo, (std::vector<std::vector<int>>{{c.width, c.height}})) << c.name;
    const SIZE grabbed = capture.GrabberInputSize();
    EXPECT_EQ(grabbed.cx, c.width) << c.name;
    EXPECT_EQ(grabbed.cy, c.height) << c.name;
  }
}

TEST_F(VideoClipCaptureTest, FramesReachTheCameraUprightAtTheClipsSize) {
  // Left half red, right half blue, the top quarter green: a mirrored or flipped picture shows.
  const std::string clip = MakeClip(
      "halves.avi",
      "-f lavfi -i color=c=red:s=320x240:r=25:d=3 -vf \"drawbox=x=160:y=0:w=160:h=240:c=blue:t=fill,"
      "drawbox=x=0:y=0:w=320:h=60:c=green:t=fill\" -c:v mpeg4 -q:v 2");
  ASSERT_FALSE(clip.empty());
  CInspectedClip capture(&m_owner, clip, nullptr, nullptr, -1);
  ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
  ASSERT_TRUE(capture.PlayVideo()) << m_owner.LastBox();
  const int before = m_camera.Count();
  ASSERT_TRUE(WaitUntil([&] { return m_camera.Count() > before + 1; })) << "no frames";
  const std::vector<BYTE> frame = m_camera.Last();
  ASSERT_EQ(frame.size(), size_t{320} * 240 * 3);
  auto at = [&](int x, int y) { return frame.data() + (static_cast<size_t>(239 - y) * 320 + x) * 3; };
  EXPECT_GT(at(40, 160)[2], 180);  // red, lower left
  EXPECT_LT(at(40, 160)[0], 80);
  EXPECT_GT(at(280, 160)[0], 180);  // blue, lower right
  EXPECT_LT(at(280, 160)[2], 80);
  EXPECT_GT(at(160, 20)[1], 100);  // green, at the top
  EXPECT_LT(at(160, 20)[2], 80);
}

// On a clock that only the test moves, the clip's pictures reach the camera in order, each once, and each
// when the clock reaches its time: the picture the renderer waits with has passed the camera's tap, so the
// camera is one picture ahead of the clock, never more, however slow the machine. The end comes with the
// last picture's time, not before, and the rewind that loops the clip goes on with its first picture.
TEST_F(VideoClipCaptureTest, OnTheTestsClockEachPictureReachesTheCameraOnceInOrderAtItsTime) {
  const std::string clip = NumberedByBrightness();
  ASSERT_FALSE(clip.empty());
  CNumberCamera camera;
  m_feed.m_fnFindCamera = [&camera] { return &camera; };
  CManualUiLoop loop;
  CRecordingWindow window;
  CManualClock clock(kSecond);
  CInspectedClip capture(&m_owner, clip, nullptr, nullptr, -1);
  ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
  ASSERT_EQ(capture.CheckMediaEventExInterface(window.Handle()), S_OK) << m_owner.LastBox();
  ASSERT_TRUE(capture.UseClock(&clock));
  ASSERT_TRUE(capture.PlayVideo()) << m_owner.LastBox();
  constexpr int kPictures = 40;
  constexpr REFERENCE_TIME kPicture = kSecond / 25;
  // What the camera has once the streaming thread waits again: `sequence`, exactly.
  auto expectCamera = [&](const std::vector<int>& sequence) {
    EXPECT_TRUE(WaitUntil([&] { return camera.Numbers().size() >= sequence.size(); }))
        << camera.Numbers().size() << " frames";
    EXPECT_EQ(camera.Numbers(), sequence);
  };
  // Stream time 0 lies 10 ms after the start; picture n is due 40 ms later each.
  clock.Advance(kSecond / 100);
  std::vector<int> sequence;
  for (int due = 0; due < kPictures; ++due) {
    SCOPED_TRACE("picture " + std::to_string(due) + " due");
    while (static_cast<int>(sequence.size()) < std::min(due + 2, kPictures)) {
      sequence.push_back(static_cast<int>(sequence.size()));
    }
    expectCamera(sequence);
    if (::testing::Test::HasFailure()) return;
    EXPECT_FALSE(capture.CheckVideoEnd()) << "the end came before the last picture's time";
    if (due + 1 < kPictures) clock.Advance(kPicture);
  }
  // The last picture shown at its time: its frame ends 40 ms later, and the end comes then.
  clock.Advance(kPicture);
  ASSERT_TRUE(loop.RunUntil([&] { return capture.CheckVideoEnd(); }, std::chrono::seconds(20))) << "no end";
  // The loop: back to the start, where the pictures go on from the first.
  ASSERT_TRUE(capture.SetVideoPosition(0));
  clock.Advance(kSecond / 100);
  for (int due = 0; due < 5; ++due) {
    SCOPED_TRACE("picture " + std::to_string(due) + " due after the rewind");
    std::vector<int> looped = sequence;
    for (int n = 0; n < due + 2; ++n) looped.push_back(n);
    expectCamera(looped);
    if (::testing::Test::HasFailure()) return;
    clock.Advance(kPicture);
  }
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

// On the test's clock, a seek lands on its own picture and plays on from it, and a pause holds the picture
// however far the clock goes on.
TEST_F(VideoClipCaptureTest, OnTheTestsClockASeekLandsOnItsPictureAndAPauseHolds) {
  const std::string clip = NumberedByBrightness();
  ASSERT_FALSE(clip.empty());
  CNumberCamera camera;
  m_feed.m_fnFindCamera = [&camera] { return &camera; };
  CManualClock clock(kSecond);
  CInspectedClip capture(&m_owner, clip, nullptr, nullptr, -1);
  ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
  ASSERT_TRUE(capture.UseClock(&clock));
  ASSERT_TRUE(capture.PlayVideo()) << m_owner.LastBox();
  constexpr REFERENCE_TIME kPicture = kSecond / 25;
  clock.Advance(kSecond / 100);
  ASSERT_TRUE(WaitUntil([&] { return camera.Numbers().size() >= 2; }));
  // Picture 25 is at 1 s.
  ASSERT_TRUE(capture.SetVideoPosition(kSecond));
  clock.Advance(kSecond / 100);
  std::vector<int> expected = {0, 1, 25, 26};
  ASSERT_TRUE(WaitUntil([&] { return camera.Numbers().size() >= expected.size(); })) << camera.Numbers().size();
  ASSERT_EQ(camera.Numbers(), expected);
  clock.Advance(kPicture);
  expected.push_back(27);
  ASSERT_TRUE(WaitUntil([&] { return camera.Numbers().size() >= expected.size(); })) << camera.Numbers().size();
  ASSERT_EQ(camera.Numbers(), expected);

  // Paused while the clock goes on a whole second, then played: the clip goes on from where it held, with
  // the next picture and none lost; had it moved on while paused, it would go on a second further. (As the
  // pause completes, the camera is given the picture whose time had come once more, 26.)
  ASSERT_TRUE(capture.Pause()) << m_owner.LastBox();
  clock.Advance(kSecond);
  ASSERT_TRUE(capture.Play()) << m_owner.LastBox();
  clock.Advance(kSecond / 100);
  for (int step = 0; step < 4; ++step) {
    const size_t before = camera.Numbers().size();
    EXPECT_TRUE(WaitUntil([&] { return camera.Numbers().size() > before; })) << "nothing after step " << step;
    clock.Advance(kPicture);
  }
  const std::vector<int> all = camera.Numbers();
  std::vector<int> after(all.begin() + static_cast<long>(expected.size()), all.end());
  after.erase(after.begin(), std::find_if(after.begin(), after.end(), [](int n) { return n > 27; }));
  std::string said;
  for (int n : all) said += " " + std::to_string(n);
  ASSERT_GE(after.size(), 2u) << said;
  for (size_t k = 0; k < after.size(); ++k) EXPECT_EQ(after[k], 28 + static_cast<int>(k)) << said;
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(VideoClipCaptureTest, SeekingMovesThePictureAndThePosition) {
  const std::string clip = RedThenBlueWithTwoTracks();
  ASSERT_FALSE(clip.empty());
  CInspectedClip capture(&m_owner, clip, nullptr, nullptr, -1);
  ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
  LONGLONG duration = 0;
  ASSERT_TRUE(capture.GetVideoDuration(&duration));
  EXPECT_NEAR(Seconds(duration), 12.0, 0.1);
  ASSERT_TRUE(capture.PlayVideo()) << m_owner.LastBox();
  ASSERT_EQ(NextColour(), Colour::Red);

  ASSERT_TRUE(capture.SetVideoPosition(9 * kSecond));
  LONGLONG position = 0;
  ASSERT_TRUE(capture.GetVideoPosition(&position));
  EXPECT_NEAR(Seconds(position), 9.0, 0.5);
  // Played on from where it was, the picture would stay red for seconds to come.
  EXPECT_TRUE(WaitUntil([&] { return NextColour() == Colour::Blue; }, 4000)) << "the splitter was not sought";
  ASSERT_TRUE(capture.GetVideoPosition(&position));
  EXPECT_GT(Seconds(position), 9.0);
  EXPECT_LT(Seconds(position), 12.0);
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(VideoClipCaptureTest, AfterASeekTheCameraGetsTheClipAtItsPaceAtOnce) {
  const std::string clip = RedThenBlueWithTwoTracks();
  ASSERT_FALSE(clip.empty());
  CInspectedClip capture(&m_owner, clip, nullptr, nullptr, -1);
  ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
  ASSERT_TRUE(capture.PlayVideo()) << m_owner.LastBox();
  ASSERT_EQ(NextColour(), Colour::Red);
  ASSERT_TRUE(capture.SetVideoPosition(2 * kSecond));
  // 25 frames a second: frames held back behind a delay on their times would leave the camera waiting
  // for it after the first few.
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::seconds(2);
  auto lastFrameAt = Clock::now();
  int seen = m_camera.Count();
  Clock::duration longestWait{};
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int now = m_camera.Count();
    if (now == seen) continue;
    longestWait = std::max(longestWait, Clock::now() - lastFrameAt);
    lastFrameAt = Clock::now();
    seen = now;
  }
  longestWait = std::max(longestWait, Clock::now() - lastFrameAt);
  EXPECT_LT(std::chrono::duration<double>(longestWait).count(), 0.5);
}

TEST_F(VideoClipCaptureTest, PauseThenPlayGoesOnFromTheSamePlace) {
  const std::string clip = RedThenBlueWithTwoTracks();
  ASSERT_FALSE(clip.empty());
  CInspectedClip capture(&m_owner, clip, nullptr, nullptr, -1);
  ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
  ASSERT_TRUE(capture.PlayVideo()) << m_owner.LastBox();
  ASSERT_TRUE(capture.SetVideoPosition(9 * kSecond));
  ASSERT_TRUE(WaitUntil([&] { return NextColour() == Colour::Blue; }, 4000));

  ASSERT_TRUE(capture.Pause()) << m_owner.LastBox();
  EXPECT_EQ(capture.State(), CCaptureGraph::kPaused);
  LONGLONG paused = 0, later = 0;
  ASSERT_TRUE(capture.GetVideoPosition(&paused));
  EXPECT_GT(Seconds(paused), 9.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(capture.GetVideoPosition(&later));
  EXPECT_NEAR(Seconds(later), Seconds(paused), 0.05) << "the position runs on while paused";

  ASSERT_TRUE(capture.Play()) << m_owner.LastBox();
  EXPECT_EQ(capture.State(), CCaptureGraph::kRunning);
  // A stop that rewound would start the clip again: red, and the position near 0.
  EXPECT_EQ(NextColour(), Colour::Blue);
  EXPECT_EQ(NextColour(), Colour::Blue);
  ASSERT_TRUE(capture.GetVideoPosition(&later));
  EXPECT_GE(Seconds(later), Seconds(paused) - 0.05);
  EXPECT_LT(Seconds(later), 12.0);
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(VideoClipCaptureTest, TheEndIsPostedToTheWindowAndTheRewoundClipEndsAgain) {
  const std::string clip = MakeClip("short.mkv",
                                    "-f lavfi -i color=c=red:s=320x240:r=25:d=1 -f lavfi -i sine=duration=1 "
                                    "-c:v mpeg4 -q:v 4 -c:a aac");
  ASSERT_FALSE(clip.empty());
  CManualUiLoop loop;
  CRecordingWindow window;
  auto endsPosted = [&] {
    size_t n = 0;
    for (const ReceivedMessage& m : window.Messages()) n += m.msg == kClipGraphEventMessage ? 1 : 0;
    return n;
  };
  CInspectedClip capture(&m_owner, clip, nullptr, nullptr, -1);
  ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
  ASSERT_EQ(capture.CheckMediaEventExInterface(window.Handle()), S_OK) << m_owner.LastBox();
  EXPECT_FALSE(capture.CheckVideoEnd()) << "nothing has happened yet";
  ASSERT_TRUE(capture.PlayVideo()) << m_owner.LastBox();
  ASSERT_TRUE(loop.RunUntil([&] { return endsPosted() >= 1; }, std::chrono::seconds(20))) << "no end posted";
  EXPECT_TRUE(capture.CheckVideoEnd());
  EXPECT_FALSE(capture.CheckVideoEnd()) << "the queue is empty now";

  // What the window does at the end: back to the start, and the clip ends once more.
  ASSERT_TRUE(capture.SetVideoPosition(0));
  ASSERT_TRUE(loop.RunUntil([&] { return capture.CheckVideoEnd(); }, std::chrono::seconds(20))) << "no second end";
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(VideoClipCaptureTest, AnAbortEndsTheClipAndIsLoggedOnce) {
  const std::string clip = MakeClip("silent.avi", "-f lavfi -i color=c=red:s=320x240:r=25:d=2 -c:v mpeg4 -q:v 4");
  ASSERT_FALSE(clip.empty());
  CInspectedClip capture(&m_owner, clip, nullptr, nullptr, -1);
  ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
  ASSERT_EQ(capture.CheckMediaEventExInterface(nullptr), S_OK);
  capture.Notify(EC_USERABORT);
  EXPECT_TRUE(capture.CheckVideoEnd());
  EXPECT_FALSE(capture.CheckVideoEnd());
  EXPECT_EQ(m_owner.logs, std::vector<std::string>{"Abort on Video clip event."});
}

TEST_F(VideoClipCaptureTest, WhatIsNotAClipIsRefusedWithItsMessage) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ornclip-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string text = (dir / "notes.txt").string();
  std::ofstream(text) << "not a clip at all\n";
  const std::string sound = MakeClip("tone.wav", "-f lavfi -i sine=frequency=440:duration=0.5");
  ASSERT_FALSE(sound.empty());
  struct Case {
    std::string path;
    std::string box;  // the start of the box's text
  } cases[] = {
      {"", "CVideoClipCapture::BuildVideoClipGraph() - No video file"},
      {(dir / "missing.mkv").string(), "CVideoClipCapture::BuildVideoClipGraph() - Load(strFileName) - err 0x"},
      {text, "CVideoClipCapture::BuildVideoClipGraph() - Load(strFileName) - err 0x"},
      {sound, "CVideoClipCapture::BuildVideoClipGraph() -  error - No  output video pin for splitter"},
  };
  for (const Case& c : cases) {
    CFakeCaptureOwner owner;
    CInspectedClip capture(&owner, c.path, nullptr, nullptr, -1);
    EXPECT_FALSE(capture.Ready()) << c.path;
    ASSERT_EQ(owner.boxes.size(), 1u) << c.path;
    EXPECT_EQ(owner.boxes[0].rfind(c.box, 0), 0u) << c.path << ": " << owner.boxes[0];
    EXPECT_TRUE(owner.resizedTo.empty()) << c.path;
  }
}

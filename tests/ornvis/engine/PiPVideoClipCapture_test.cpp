// The clip preview of the picture-in-picture dialog on clips made with ffmpeg: its 32-bit frames reach the
// dialog at the clip's size, upright, and it plays the clip once (the inset's own clip loops, the preview
// does not); a clip without video or a missing path is refused with its message.
#include "ornvis/engine/PiPVideoClipCapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/ornvis/engine/ClipFiles.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/ornvis/engine/FakePreviewSink.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"

namespace {

class PiPVideoClipCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    // libavformat and libavcodec go with the splitter when the last graph frees it and leave their one-time
    // tables behind; the tests keep it loaded so that the leak checker looks at the graphs only.
    static HMODULE splitter = LoadLibrary("OrnSplitter.ax");
    ASSERT_NE(splitter, nullptr);
  }
  CFakeCaptureOwner m_owner;
  CFakePreviewSink m_sink;
};
}  // namespace

TEST_F(PiPVideoClipCaptureTest, FramesReachTheDialogAtTheClipsSizeAndTheClipPlaysOnce) {
  // Left half red, right half blue, one second at 25 frames a second.
  const std::string clip = MakeClip(
      "halves.avi", "-f lavfi -i color=c=red:s=160x120:r=25:d=1 -vf \"drawbox=x=80:y=0:w=80:h=120:c=blue:t=fill\" "
                    "-c:v mpeg4 -q:v 2");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  CPiPVideoClipCapture preview(&m_owner, &m_sink, clip);
  ASSERT_TRUE(preview.Ready()) << m_owner.LastBox();
  ASSERT_TRUE(preview.PlayVideo()) << m_owner.LastBox();
  ASSERT_TRUE(WaitUntil([&] { return m_sink.Count() >= 1; })) << "no frames";
  std::vector<BYTE> bytes;
  const PiPPreviewFrame frame = m_sink.Last(&bytes);
  EXPECT_EQ(frame.width, 160);
  EXPECT_EQ(frame.height, 120);
  EXPECT_EQ(frame.bytesPerPixel, 4);
  ASSERT_GE(bytes.size(), static_cast<size_t>(frame.stride) * frame.height);
  const BYTE* left = bytes.data() + static_cast<size_t>(60) * frame.stride + 20 * 4;
  const BYTE* right = bytes.data() + static_cast<size_t>(60) * frame.stride + 140 * 4;
  EXPECT_GT(left[2], 180);   // red
  EXPECT_LT(left[0], 80);
  EXPECT_GT(right[0], 180);  // blue
  EXPECT_LT(right[2], 80);
  // The end of the clip ends the preview: no more frames come, and none is played twice.
  int count = m_sink.Count();
  ASSERT_TRUE(WaitUntil([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int now = m_sink.Count();
    const bool still = now == count;
    count = now;
    return still;
  }));
  EXPECT_LE(m_sink.Count(), 25 + 2);
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(PiPVideoClipCaptureTest, AClipWithoutVideoOrWithoutAPathIsRefused) {
  const std::string sound = MakeClip("tone.wav", "-f lavfi -i sine=frequency=440:duration=0.5");
  ASSERT_FALSE(sound.empty());
  struct Case {
    std::string path;
    std::string box;
  };
  const Case cases[] = {
      {"", "CPiPVideoClipCapture::PiPBuildVideoClip() - No video file"},
      {sound, "CPiPVideoClipCapture::PiPBuildVideoClip() -  error - No  output video pin for splitter"},
  };
  for (const Case& c : cases) {
    CPiPVideoClipCapture preview(&m_owner, &m_sink, c.path);
    EXPECT_FALSE(preview.Ready()) << c.path;
    EXPECT_EQ(m_owner.LastBox(), c.box) << c.path;
  }
  EXPECT_EQ(m_sink.Count(), 0);
}

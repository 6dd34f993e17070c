// The image graph on the real still-image source and frame-tap plug-ins, with the windowless renderer
// offscreen (the owner gives no preview window): picture files in a temporary folder reach a recording
// virtual camera through the camera feed's sink, and files that give no picture end the build with the
// program's texts.
#include "ornvis/engine/ImageCapture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ornvis/engine/FeedState.h"
#include "ornvis/engine/StillPicture.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/ornvis/engine/QuadrantPicture.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
// The image graph with its grabber in reach.
class CInspectedImage : public CImageCapture {
 public:
  using CImageCapture::CImageCapture;
  IFramecatch* Grabber() const { return m_pGrabber; }
};

class ImageCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    ASSERT_TRUE(m_temp.Made());
    m_folder = m_temp.Path();
    m_feed.m_fnFindCamera = [this] { return &m_camera; };
    m_owner.feed = &m_feed;
  }
  void TearDown() override { m_feed.m_pVirtualCamera.exchange(nullptr); }

  std::string WriteFile(const std::string& name, const std::vector<BYTE>& bytes) {
    const std::string path = (m_folder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The newest frame the camera got after the frames it had: at least two more, so that it is one the
  // graph sent after whatever the test did last.
  std::vector<BYTE> NextFrame(const std::string& label) {
    const int before = m_camera.Count();
    EXPECT_TRUE(WaitUntil([&] { return m_camera.Count() > before + 1; })) << label << ": no frames";
    return m_camera.Last();
  }

  CTempFolder m_temp{"ornvis-image"};
  fs::path m_folder;
  CFakeCaptureOwner m_owner;
  FeedState m_feed;
  CRecordingCamera m_camera;
};
}  // namespace

TEST_F(ImageCaptureTest, CameraGetsThePictureUprightTurnedAsAskedAndLetterboxed) {
  struct Case {
    const char* file;
    int width, height;
    int rotation;
    int frameWidth, frameHeight;
    cv::Rect picture;  // where it lies as seen, within a few pixels
    const quadrant::Corners* corners;
    int tolerance;
  };
  const Case cases[] = {
      {"square.png", 1000, 1000, 0, 1400, 1050, {175, 0, 1050, 1050}, &quadrant::kUpright, 8},
      {"photo.jpg", 640, 480, 1, 1024, 768, {224, 0, 576, 768}, &quadrant::kCounterClockwise, 24},
      {"drawing.bmp", 640, 480, -1, 1024, 768, {224, 0, 576, 768}, &quadrant::kClockwise, 8},
      {"wide.png", 3000, 2000, 0, 2048, 1536, {0, 86, 2048, 1365}, &quadrant::kUpright, 8},
  };
  for (const Case& c : cases) {
    const std::string path = WriteFile(
        c.file, quadrant::Encoded(quadrant::Picture(c.width, c.height), fs::path(c.file).extension().string()));
    CFakeCaptureOwner owner;
    owner.feed = &m_feed;
    m_camera.Want(c.frameWidth, c.frameHeight);
    CImageCapture image(&owner, path, nullptr, 5, nullptr, c.rotation);
    ASSERT_TRUE(image.Ready()) << c.file << ": " << owner.LastBox();
    EXPECT_EQ(image.Width(), c.frameWidth) << c.file;
    EXPECT_EQ(image.Height(), c.frameHeight) << c.file;
    EXPECT_EQ(image.Resolutions(), (std::vector<Resolution>{{c.frameWidth, c.frameHeight}})) << c.file;
    EXPECT_EQ(owner.resizedTo.back(), (std::vector<int>{c.frameWidth, c.frameHeight})) << c.file;
    ASSERT_TRUE(image.PlayVideo()) << c.file << ": " << owner.LastBox();
    const std::vector<BYTE> frame = NextFrame(c.file);
    ASSERT_EQ(frame.size(), static_cast<size_t>(c.frameWidth) * c.frameHeight * 3) << c.file;
    quadrant::ExpectPicture(quadrant::Shown(frame.data(), c.frameWidth, c.frameHeight), c.picture, *c.corners, 3,
                            c.tolerance, c.file);
    EXPECT_TRUE(owner.boxes.empty()) << c.file << ": " << owner.LastBox();
    // The object goes while its graph runs: the source must be gone before the picture it reads.
  }
}

TEST_F(ImageCaptureTest, CameraOfAnotherSizeGetsTheFrameLetterboxedAgain) {
  const std::string path = WriteFile("square.png", quadrant::Encoded(quadrant::Picture(1000, 1000), ".png"));
  CImageCapture image(&m_owner, path, nullptr, 5, nullptr, 0);
  ASSERT_TRUE(image.Ready()) << m_owner.LastBox();
  ASSERT_TRUE(image.PlayVideo()) << m_owner.LastBox();
  // 1400 x 1050 into the camera's 640 x 480: the square stays square.
  const std::vector<BYTE> frame = NextFrame("640x480");
  quadrant::ExpectPicture(quadrant::Shown(frame.data(), 640, 480), {80, 0, 480, 480}, quadrant::kUpright, 3, 8,
                          "640x480");
}

TEST_F(ImageCaptureTest, FilesThatGiveNoPictureEndTheBuildWithTheirText) {
  const std::string zeroLength = WriteFile("empty.png", {});
  const std::string text = "no picture here\n";
  const std::string notAPicture = WriteFile("note.png", std::vector<BYTE>(text.begin(), text.end()));
  const std::string missing = (m_folder / "missing.jpg").string();
  // A file larger than any picture is refused before it is read (sparse: it costs no disk).
  const std::string huge = (m_folder / "huge.bmp").string();
  fs::resize_file(WriteFile("huge.bmp", {0x42}), kMaxStillPictureFileBytes + 1);
  const std::string folder = (m_folder / "folder.png").string();
  fs::create_directory(folder);
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"", "CImageCapture::BuildGraph() - No image file"},
      {missing, "CImageCapture:::BuildGraph() - Size of this file: " + missing + "\n <= 0"},
      {zeroLength, "CImageCapture:::BuildGraph() - Size of this file: " + zeroLength + "\n <= 0"},
      {notAPicture, "CImageCapture:::BuildGraph() - Image size error 0x0\nImage: " + notAPicture},
      {huge, "CImageCapture:::BuildGraph() - No memory for creating a file buffer."},
      {folder, "CImageCapture:::BuildGraph() - cannot read this file: " + folder},
  };
  for (const Case& c : cases) {
    CFakeCaptureOwner owner;
    owner.feed = &m_feed;
    CImageCapture image(&owner, c.path, nullptr, 5, nullptr, 0);
    EXPECT_FALSE(image.Ready()) << c.path;
    EXPECT_EQ(owner.boxes, std::vector<std::string>{c.text}) << c.path;
  }
}

TEST_F(ImageCaptureTest, ZoomOnAPausedPictureLeavesItPaused) {
  m_camera.Want(640, 480);
  const std::string path = WriteFile("photo.png", quadrant::Encoded(quadrant::Picture(640, 480), ".png"));
  CImageCapture image(&m_owner, path, nullptr, 25, nullptr, 0);
  ASSERT_TRUE(image.Ready()) << m_owner.LastBox();
  ASSERT_TRUE(image.PlayVideo()) << m_owner.LastBox();
  const std::vector<BYTE> unzoomed = NextFrame("before the zoom");
  ASSERT_TRUE(image.Pause()) << m_owner.LastBox();

  EXPECT_TRUE(image.Zoom(1, TRUE, 640, 480, 320, 240));
  EXPECT_EQ(image.State(), CCaptureGraph::kPaused);
  EXPECT_EQ(m_owner.pausePlayClicks, 0);

  // The zoom is there once the user plays the picture again.
  ASSERT_TRUE(image.Play()) << m_owner.LastBox();
  EXPECT_NE(NextFrame("after the zoom"), unzoomed);
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(ImageCaptureTest, SourceRunsAtTheFrameRateGiven) {
  m_camera.Want(640, 480);
  const std::string path = WriteFile("photo.png", quadrant::Encoded(quadrant::Picture(640, 480), ".png"));
  for (int fps : {5, 25}) {
    CFakeCaptureOwner owner;
    owner.feed = &m_feed;
    CInspectedImage image(&owner, path, nullptr, fps, nullptr, 0);
    ASSERT_TRUE(image.Ready()) << fps << ": " << owner.LastBox();
    ASSERT_TRUE(image.PlayVideo()) << fps << ": " << owner.LastBox();
    NextFrame(std::to_string(fps) + " fps");
    // Told by the frames' own duration, not by a clock.
    EXPECT_EQ(image.Grabber()->GetFrameRate(), fps);
  }
}

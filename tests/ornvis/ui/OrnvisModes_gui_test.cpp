// The Ornvis program as a user runs it, its modes chosen from the menu (as another process can send the
// commands), and the virtual camera read back by ornvis-vcam in processes of its own, as a camera client
// sees it.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <dirent.h>

#include <filesystem>
#include <thread>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "outside/vcam/VcamClient.h"
#include "platform/ui/WindowBus.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/outside/vcam/VcamCli.h"
#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/platform/ui/KnownScreenPicture.h"

namespace {

using namespace std::chrono_literals;


int ThreadsOf(pid_t pid) {
  int count = 0;
  if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// Frames the device received at 320x240, as ornvis-vcam counts them (-1: not listed).
long DeliveredFrames() {
  const auto result = RunVcamCli({"counts"});
  const std::string text = "\n" + result.output;
  const size_t at = text.find("\n320x240 ");
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + 9);
}

// What a camera client sees at 320x240 once new frames have come, top row first (B, G, R).
cv::Mat ClientPicture(const std::string& label) {
  const long before = DeliveredFrames();
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (DeliveredFrames() < before + 3 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
  EXPECT_GE(DeliveredFrames(), before + 3) << label << ": no new frames";
  const std::string path = (std::filesystem::temp_directory_path() /
                            (std::to_string(getpid()) + "-" + label + "-320x240.png")).string();
  const auto result = RunVcamCli({"save", "320x240", path});
  EXPECT_EQ(result.exitCode, kVcamExitOk) << result.output;
  cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  // Kept beside the build for whoever looks into a failure.
  std::filesystem::copy_file(path, std::string(ORN_BIN_DIR) + "/../camera-" + label + ".png",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(path);
  return image;
}

void ExpectColour(const cv::Mat& image, int x, int y, Bgr want, const std::string& label) {
  ASSERT_FALSE(image.empty()) << label;
  const cv::Vec3b got = image.at<cv::Vec3b>(y, x);
  EXPECT_NEAR(got[0], want.b, 40) << label;
  EXPECT_NEAR(got[1], want.g, 40) << label;
  EXPECT_NEAR(got[2], want.r, 40) << label;
}

// Waits until the log holds the text a second time after `after` occurrences.
bool WaitForLogCount(const std::string& text, size_t count, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::string log = ReadOrnvisLog();
    size_t found = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
    if (found >= count) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
}

constexpr Bgr kYellow{0, 255, 255};
constexpr Bgr kCyan{255, 255, 0};

class OrnvisModes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    // The connection stays open for the whole test: the server resets its screen when its last client
    // leaves, and the picture would be gone before the program starts.
    m_painter = XOpenDisplay(TestDisplay().c_str());
    ASSERT_NE(m_painter, nullptr);
    PaintKnownPicture(m_painter);
    // The program finds Framecatch and the webcams through their registration, as an installed one does.
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
    ASSERT_EQ(RunVcamCli({"create"}).exitCode, kVcamExitOk);
    ASSERT_EQ(RunVcamCli({"mask", "320x240"}).exitCode, kVcamExitOk);
    // A 400 x 300 picture, yellow above cyan, saved as the user's image.
    m_picture = (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-picture.png")).string();
    cv::Mat picture(300, 400, CV_8UC3, cv::Scalar(0, 255, 255));
    picture(cv::Rect(0, 150, 400, 150)).setTo(cv::Scalar(255, 255, 0));
    ASSERT_TRUE(cv::imwrite(m_picture, picture));
    CArch arch;
    arch.m_Settings.m_nSourceMode = 3;
    arch.m_Settings.m_strImage = m_picture;
    arch.m_Settings.m_strWebcam = "Studio Test Webcam";
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
  }
  void TearDown() override {
    std::filesystem::remove(m_picture);
    if (m_painter != nullptr) XCloseDisplay(m_painter);
  }

  Display* m_painter = nullptr;
  std::string m_picture;
};

}  // namespace

TEST_F(OrnvisModes, EveryModeFromTheMenuReachesTheCameraOfAnotherProgramAndTheNextStartKeepsIt) {
  {
    COrnvisProcess ornvis;
    // The saved image mode is built at the start.
    ASSERT_TRUE(WaitForLog("Image source\nResolutions: 400x300\nFPS: 5\n", kProgramStart)) << ReadOrnvisLog();
    cv::Mat image = ClientPicture("image");
    ExpectColour(image, 160, 60, kYellow, "image top");
    ExpectColour(image, 160, 180, kCyan, "image bottom");

    ASSERT_TRUE(PostOrnvisCommand(ID_MODE_DESKTOP));
    ASSERT_TRUE(WaitForLog("Mode: Desktop.", 30s));
    cv::Mat desktop = ClientPicture("desktop");
    // The 1280 x 800 screen in 320 x 240: bars above and below; red top right, blue bottom right.
    ExpectColour(desktop, 300, 5, kBlack, "desktop top bar");
    ExpectColour(desktop, 300, 50, kRed, "desktop top right");
    ExpectColour(desktop, 300, 190, kBlue, "desktop bottom right");

    ASSERT_TRUE(PostOrnvisCommand(ID_MODE_WEBCAM));
    ASSERT_TRUE(WaitForLog("Mode: Webcam\nVideo source: Studio Test Webcam", 30s)) << ReadOrnvisLog();
    cv::Mat webcam = ClientPicture("webcam");
    ASSERT_FALSE(webcam.empty());
    cv::Mat bottomUp;
    cv::flip(webcam, bottomUp, 0);
    ExpectTestPicture(bottomUp.data, 320, 240, 3, static_cast<int>(bottomUp.step), 24, "webcam");

    // Ten switches: the program runs on with one source and no thread left behind.
    ASSERT_TRUE(PostOrnvisCommand(ID_MODE_DESKTOP));
    ASSERT_TRUE(WaitForLogCount("Mode: Desktop.", 2, 30s));
    std::this_thread::sleep_for(1s);
    const int threads = ThreadsOf(ornvis.Pid());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(PostOrnvisCommand(i % 2 == 0 ? ID_MODE_IMAGE : ID_MODE_DESKTOP));
    ASSERT_TRUE(WaitForLogCount("Mode: Desktop.", 7, 60s)) << ReadOrnvisLog();
    std::this_thread::sleep_for(1s);
    EXPECT_LE(ThreadsOf(ornvis.Pid()), threads);
    desktop = ClientPicture("desktop again");
    ExpectColour(desktop, 300, 50, kRed, "desktop again");
    ASSERT_TRUE(CloseOrnvisWindow());
    ASSERT_EQ(ornvis.WaitForExit(kProgramStart), 0);
  }
  CArch saved;
  ASSERT_TRUE(saved.Load("Ornvis.arc"));
  EXPECT_EQ(saved.m_Settings.m_nSourceMode, 2);
  EXPECT_EQ(saved.m_Settings.m_strImage, m_picture);
  std::filesystem::remove(DefaultLogPath());
  COrnvisProcess again;
  ASSERT_TRUE(WaitForLog("Video source: Desktop(Full area)", kProgramStart)) << ReadOrnvisLog();
  cv::Mat desktop = ClientPicture("desktop after restart");
  ExpectColour(desktop, 300, 190, kBlue, "desktop after restart");
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(again.WaitForExit(kProgramStart), 0);
}

TEST_F(OrnvisModes, PictureInPictureKeptInTheSettingsShowsTheWebcamInsetUntilTheMenuTurnsItOff) {
  {
    CArch arch;
    ASSERT_TRUE(arch.Load("Ornvis.arc"));
    arch.m_Settings.m_bPiP = 1;
    arch.m_Settings.m_nPiPType = 0;
    arch.m_Settings.m_strPiPSource = "Studio Test Webcam";
    arch.m_Settings.m_rcPiPFrame = RECT{200, 150, 400, 300};   // the lower right quarter of the 400 x 300 frame
    arch.m_Settings.m_rcPiPPreview = RECT{320, 240, 640, 480};
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
  }
  COrnvisProcess ornvis;
  ASSERT_TRUE(WaitForLog("Image source\nResolutions: 400x300\nFPS: 25\n", kProgramStart)) << ReadOrnvisLog();
  // In the 320 x 240 client picture the inset is the quarter from (160, 120): the webcam's colour bars, white
  // first and black last; the picture itself around it.
  cv::Mat inset = ClientPicture("inset");
  ExpectColour(inset, 60, 60, kYellow, "picture above the inset");
  ExpectColour(inset, 60, 180, kCyan, "picture beside the inset");
  ExpectColour(inset, 168, 180, Bgr{255, 255, 255}, "the inset's first bar");
  ExpectColour(inset, 312, 180, kBlack, "the inset's last bar");
  ASSERT_TRUE(PostOrnvisCommand(ID_PIP_MODE));
  ASSERT_TRUE(WaitForLog("Image source\nResolutions: 400x300\nFPS: 5\n", 30s)) << ReadOrnvisLog();
  cv::Mat plain = ClientPicture("inset turned off");
  ExpectColour(plain, 168, 180, kCyan, "the picture where the inset was");
  ASSERT_TRUE(CloseOrnvisWindow());
  ASSERT_EQ(ornvis.WaitForExit(kProgramStart), 0);
  CArch saved;
  ASSERT_TRUE(saved.Load("Ornvis.arc"));
  EXPECT_EQ(saved.m_Settings.m_bPiP, 0);
}

// A clip slower than a frame a second has a rate of 0 in whole frames a second: it plays, but the rate it
// gives is not stored, and the webcam mode chosen next starts at the rate it had.
TEST_F(OrnvisModes, AClipOfUnderAFrameASecondLeavesTheStoredFrameRateForTheWebcam) {
  const std::string clip = (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-slow.mp4")).string();
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=green:s=320x240:r=0.5:d=8 -c:v libx264 -pix_fmt "
                         "yuv420p '" + clip + "' </dev/null").c_str()),
            0);
  {
    CArch arch;
    ASSERT_TRUE(arch.Load("Ornvis.arc"));
    arch.m_Settings.m_nSourceMode = 1;
    arch.m_Settings.m_strVideoClip = clip;
    arch.m_Settings.m_nFrameRate = 15;
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
  }
  COrnvisProcess ornvis;
  ASSERT_TRUE(WaitForLog("Video source: " + clip + "\nResolutions: 320x240\nFPS: 0\n", kProgramStart)) << ReadOrnvisLog();
  ASSERT_TRUE(PostOrnvisCommand(ID_MODE_WEBCAM));
  ASSERT_TRUE(WaitForLog("Mode: Webcam\nVideo source: Studio Test Webcam", 30s)) << ReadOrnvisLog();
  const std::string log = ReadOrnvisLog();
  const size_t rate = log.find("\nFPS: ", log.find("Mode: Webcam\nVideo source: Studio Test Webcam"));
  ASSERT_NE(rate, std::string::npos) << log;
  EXPECT_EQ(log.substr(rate, 9), "\nFPS: 15\n") << log;
  cv::Mat webcam = ClientPicture("webcam after slow clip");
  ASSERT_FALSE(webcam.empty());
  cv::Mat bottomUp;
  cv::flip(webcam, bottomUp, 0);
  ExpectTestPicture(bottomUp.data, 320, 240, 3, static_cast<int>(bottomUp.step), 24, "webcam after slow clip");
  EXPECT_EQ(ReadOrnvisLog().find("frame rate 0"), std::string::npos) << ReadOrnvisLog();
  ASSERT_TRUE(CloseOrnvisWindow());
  ASSERT_EQ(ornvis.WaitForExit(kProgramStart), 0);
  std::filesystem::remove(clip);
}

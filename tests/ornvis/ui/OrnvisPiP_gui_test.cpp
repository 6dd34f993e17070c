// Picture in picture in the running program, as a camera client sees it: for each main mode (the webcam,
// the desktop, an image, a clip) the program is started once with the inset in its settings, a second
// webcam or a second clip, and the virtual camera's frames are probed inside the inset (near its corners,
// at the second picture's bars, where an upright picture has its marker) and outside it. The second clip
// is short and changes colour half-way, so its loop shows as the first colour coming back; the menu's
// picture-in-picture command turns the inset off and the plain picture comes back where it was; and the
// inset's rectangle, left in the settings by one run, is where the next run puts it. A screenshot of the
// main window with the inset is kept beside the build.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "platform/ui/WindowBus.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/outside/vcam/VcamCli.h"
#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/ornvis/ui/ProgramProbes.h"
#include "tests/platform/ui/KnownScreenPicture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kClientWidth = 320, kClientHeight = 240;
constexpr int kCameraRow = 1;  // 320x240 among the device's standard sizes
// The main window lists only webcams without "Ornvis" in their names; the inset's webcam is found by name.
constexpr char kMainWebcam[] = "Studio Test Webcam";
constexpr char kSecondWebcam[] = "Ornvis Test Webcam";

// The image and the main clip are yellow above cyan; the second clip is green above magenta for its first
// second and white above black for its second one.
constexpr Bgr kYellow{0, 255, 255};
constexpr Bgr kCyan{255, 255, 0};
constexpr Bgr kWhite{255, 255, 255};
constexpr Bgr kMagenta{255, 0, 255};

std::filesystem::path FixtureFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const auto dir = (runtime != nullptr ? std::filesystem::path(runtime) : std::filesystem::temp_directory_path()) /
                   ("ornvis-pip-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

std::string MakeClip(const std::string& name, const std::string& input) {
  const std::string path = (FixtureFolder() / name).string();
  const std::string command = "ffmpeg -v error -y " + input +
                              " -c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p '" + path + "' </dev/null";
  return std::system(command.c_str()) == 0 ? path : "";
}

// Two colours, one above the other, at w x h for `seconds`.
std::string TwoColours(const char* top, const char* bottom, int w, int h, double seconds) {
  const std::string half = ":s=" + std::to_string(w) + "x" + std::to_string(h / 2) + ":r=25:d=" + std::to_string(seconds);
  return "color=c=" + std::string(top) + half + "[t];color=c=" + bottom + half + "[b];[t][b]vstack";
}

// The main clip: yellow above cyan, 640 x 480, long enough not to end during a row.
std::string MainClip() {
  return MakeClip("main.mp4", "-f lavfi -i \"" + TwoColours("yellow", "cyan", 640, 480, 60) + "\"");
}

// The second clip: two seconds, green above magenta, then white above black.
std::string SecondClip() {
  return MakeClip("second.mp4", "-f lavfi -i \"" + TwoColours("lime", "magenta", 320, 240, 1) + "[a];" +
                                    TwoColours("white", "black", 320, 240, 1) + "[b];[a][b]concat=n=2:v=1:a=0\"");
}

// A picture in frame pixels as the camera client's 320 x 240 shows it: scaled to fit, centred.
struct ClientMapping {
  int frameWidth, frameHeight;
  double Scale() const {
    return std::min(double(kClientWidth) / frameWidth, double(kClientHeight) / frameHeight);
  }
  cv::Point At(double x, double y) const {
    const double s = Scale();
    return {static_cast<int>((kClientWidth - frameWidth * s) / 2 + x * s),
            static_cast<int>((kClientHeight - frameHeight * s) / 2 + y * s)};
  }
};

bool Near(const cv::Vec3b& got, Bgr want, int tolerance) {
  return std::abs(got[0] - want.b) <= tolerance && std::abs(got[1] - want.g) <= tolerance &&
         std::abs(got[2] - want.r) <= tolerance;
}

// Reads the virtual camera's newest 320 x 240 frame in this process, top row first.
class CCameraClient {
 public:
  CCameraClient() : m_device(CVirtualCameraDevice::Open()) {}
  bool Ready() const { return m_device != nullptr; }
  // A frame newer than the last one read; empty when none comes within the limit.
  cv::Mat Next(Clock::duration limit = 30s) {
    std::vector<BYTE> pixels;
    const auto end = Clock::now() + limit;
    for (;;) {
      std::uint64_t count = 0;
      if (SUCCEEDED(m_device->CopyLatestFrame(kCameraRow, &pixels, &count)) && count > m_last + 1 &&
          pixels.size() == size_t(kClientWidth) * kClientHeight * 3) {
        m_last = count;
        cv::Mat bottomUp(kClientHeight, kClientWidth, CV_8UC3, pixels.data());
        cv::Mat picture;
        cv::flip(bottomUp, picture, 0);
        return picture;
      }
      if (Clock::now() > end) return cv::Mat();
      std::this_thread::sleep_for(10ms);
    }
  }
  // The first frame that passes within the limit (the last one read otherwise).
  cv::Mat WaitFor(const std::function<bool(const cv::Mat&)>& pass, Clock::duration limit = 60s) {
    const auto end = Clock::now() + limit;
    cv::Mat picture;
    while (Clock::now() < end) {
      picture = Next();
      if (!picture.empty() && pass(picture)) break;
    }
    return picture;
  }

 private:
  std::shared_ptr<CVirtualCameraDevice> m_device;
  std::uint64_t m_last = 0;
};

// What the inset shows and how to tell it in a client picture.
struct SecondSource {
  int type;  // 0 a webcam, 1 a clip
  std::string source;
};

// The colour the second picture has at (x, y) of an inset w x h (y from its top); for the clip, in its
// first half-second phase (`late`: its second one).
Bgr SecondColour(const SecondSource& second, int w, int h, int x, int y, bool late = false) {
  if (second.type == 0) {
    const cv::Vec3b c = TestWebcamColourAt(w, h, x, y);
    return {c[0], c[1], c[2]};
  }
  if (late) return y < h / 2 ? kWhite : kBlack;
  return y < h / 2 ? kGreen : kMagenta;
}

// Points inside the inset (in inset pixels) that tell its picture: near each corner, the middle of the
// webcam's bars, and where an upright picture has its marker and a flipped one would.
std::vector<cv::Point> InsetProbes(const SecondSource& second, int w, int h) {
  std::vector<cv::Point> points = {{w / 10, h / 10}, {w - 1 - w / 10, h / 10}, {w / 10, h - 1 - h / 10},
                                   {w - 1 - w / 10, h - 1 - h / 10}};
  if (second.type == 0) {
    for (int bar = 1; bar < 8; bar += 2) points.push_back({(2 * bar + 1) * w / 16, h / 2});
    points.push_back({3 * w / 16, 3 * h / 16});
    points.push_back({3 * w / 16, 13 * h / 16});
  }
  return points;
}

struct Row {
  const char* label;
  int mode;                   // the main source mode
  ClientMapping frame;        // the main frame
  SecondSource second;
  RECT inset;                 // in frame pixels
  bool writeInset;            // false: the rectangle the previous run left in the settings
  std::function<Bgr(int x, int y)> mainColour;  // the main picture at a frame pixel
  std::vector<cv::Point> plain;                  // frame pixels outside the inset
  bool turnOff;               // the menu turns the inset off before the program closes
};

class OrnvisPiP : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    m_display = XOpenDisplay(TestDisplay().c_str());
    ASSERT_NE(m_display, nullptr);
    PaintKnownPicture(m_display);
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
    ASSERT_EQ(RunVcamCli({"create"}).exitCode, kVcamExitOk);
    ASSERT_EQ(RunVcamCli({"mask", "320x240"}).exitCode, kVcamExitOk);
    std::filesystem::remove(DefaultLogPath());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(FixtureFolder(), ignored);
    if (m_display != nullptr) XCloseDisplay(m_display);
  }

  // The inset shows the second picture and the main picture is around it. For the clip, either phase.
  static bool ShowsInset(const cv::Mat& picture, const Row& row, int tolerance, std::string* failure) {
    const cv::Point a = row.frame.At(row.inset.left, row.inset.top);
    const cv::Point b = row.frame.At(row.inset.right, row.inset.bottom);
    const int w = b.x - a.x, h = b.y - a.y;
    for (const cv::Point& p : InsetProbes(row.second, w, h)) {
      const cv::Vec3b got = picture.at<cv::Vec3b>(a.y + p.y, a.x + p.x);
      if (!Near(got, SecondColour(row.second, w, h, p.x, p.y), tolerance) &&
          !(row.second.type == 1 && Near(got, SecondColour(row.second, w, h, p.x, p.y, true), tolerance))) {
        if (failure != nullptr) {
          *failure = "inset pixel " + std::to_string(p.x) + "," + std::to_string(p.y) + " is " +
                     std::to_string(got[0]) + "," + std::to_string(got[1]) + "," + std::to_string(got[2]);
        }
        return false;
      }
    }
    return ShowsPlain(picture, row, tolerance, failure);
  }
  static bool ShowsPlain(const cv::Mat& picture, const Row& row, int tolerance, std::string* failure) {
    for (const cv::Point& at : row.plain) {
      const cv::Point p = row.frame.At(at.x, at.y);
      const cv::Vec3b got = picture.at<cv::Vec3b>(p.y, p.x);
      if (!Near(got, row.mainColour(at.x, at.y), tolerance)) {
        if (failure != nullptr) {
          *failure = "main picture at " + std::to_string(at.x) + "," + std::to_string(at.y) + " is " +
                     std::to_string(got[0]) + "," + std::to_string(got[1]) + "," + std::to_string(got[2]);
        }
        return false;
      }
    }
    return true;
  }
  // The second clip's top colour in the client picture: 0 green, 1 white, -1 neither.
  static int ClipPhase(const cv::Mat& picture, const Row& row) {
    const cv::Point p = row.frame.At((row.inset.left + row.inset.right) / 2.0,
                                     row.inset.top + (row.inset.bottom - row.inset.top) / 4.0);
    const cv::Vec3b got = picture.at<cv::Vec3b>(p.y, p.x);
    return Near(got, kGreen, 48) ? 0 : Near(got, kWhite, 48) ? 1 : -1;
  }
  void SaveScreen(const std::string& label) {
    cv::imwrite(std::string(ORN_BIN_DIR) + "/../screen-pip-" + label + ".png", probes::ScreenPicture(m_display));
  }

  Display* m_display = nullptr;
};

}  // namespace

TEST_F(OrnvisPiP, EveryMainModeCarriesTheInsetUntilTheMenuTurnsItOffAndTheRectangleOutlivesARestart) {
  const std::string mainClip = MainClip();
  const std::string secondClip = SecondClip();
  ASSERT_FALSE(mainClip.empty() || secondClip.empty()) << "ffmpeg could not make the clips";
  const std::string image = (FixtureFolder() / "picture.png").string();
  cv::Mat picture(300, 400, CV_8UC3, cv::Scalar(0, 255, 255));
  picture(cv::Rect(0, 150, 400, 150)).setTo(cv::Scalar(255, 255, 0));
  ASSERT_TRUE(cv::imwrite(image, picture));

  const SecondSource webcam{0, kSecondWebcam};
  const SecondSource clip{1, secondClip};
  auto yellowAboveCyan = [](int height) {
    return [height](int, int y) { return y < height / 2 ? kYellow : kCyan; };
  };
  // The desktop is the known screen picture (red above blue) at 1280 x 800; the program's own window lies
  // at its left, so the desktop's inset and probes are on the right.
  const Row rows[] = {
      {"webcam", 0, {640, 480}, clip, {320, 240, 640, 480}, true,
       [](int x, int y) {
         const cv::Vec3b c = TestWebcamColourAt(640, 480, x, y);
         return Bgr{c[0], c[1], c[2]};
       },
       {{20, 240}, {300, 100}, {620, 100}, {100, 460}}, false},
      // Started with the rectangle the webcam run left behind.
      {"clip", 1, {640, 480}, webcam, {320, 240, 640, 480}, false, yellowAboveCyan(480),
       {{100, 100}, {100, 400}, {600, 100}}, true},
      {"image", 3, {400, 300}, clip, {40, 30, 240, 180}, true, yellowAboveCyan(300), {{300, 60}, {300, 250}, {100, 250}},
       true},
      {"desktop", 2, {1280, 800}, webcam, {800, 100, 1200, 400}, true,
       [](int, int y) { return y < 400 ? kRed : kBlue; }, {{1240, 50}, {1100, 700}}, true},
      {"desktop-clip", 2, {1280, 800}, clip, {800, 100, 1200, 400}, true,
       [](int, int y) { return y < 400 ? kRed : kBlue; }, {{1240, 50}, {1100, 700}}, true},
      {"clip-clip", 1, {640, 480}, clip, {0, 0, 320, 240}, true, yellowAboveCyan(480),
       {{100, 400}, {600, 100}, {600, 400}}, true},
  };
  std::filesystem::remove("Ornvis.arc");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    {
      CArch arch;
      if (!row.writeInset) {
        ASSERT_TRUE(arch.Load("Ornvis.arc"));
        // What the previous run kept: picture in picture on, at the rectangle it was given.
        ASSERT_EQ(arch.m_Settings.m_bPiP, 1);
        EXPECT_EQ(arch.m_Settings.m_rcPiPFrame.left, row.inset.left);
        EXPECT_EQ(arch.m_Settings.m_rcPiPFrame.top, row.inset.top);
        EXPECT_EQ(arch.m_Settings.m_rcPiPFrame.right, row.inset.right);
        EXPECT_EQ(arch.m_Settings.m_rcPiPFrame.bottom, row.inset.bottom);
      } else {
        arch.m_Settings.m_bPiP = 1;
        arch.m_Settings.m_rcPiPFrame = row.inset;
        arch.m_Settings.m_rcPiPPreview = row.inset;
      }
      arch.m_Settings.m_nSourceMode = row.mode;
      arch.m_Settings.m_strWebcam = kMainWebcam;
      arch.m_Settings.m_nWidth = 640;
      arch.m_Settings.m_nHeight = 480;
      arch.m_Settings.m_nFrameRate = 25;
      arch.m_Settings.m_strImage = image;
      arch.m_Settings.m_strVideoClip = mainClip;
      arch.m_Settings.m_nPiPType = row.second.type;
      arch.m_Settings.m_strPiPSource = row.second.source;
      ASSERT_TRUE(arch.Save("Ornvis.arc"));
    }
    std::filesystem::remove(DefaultLogPath());
    COrnvisProcess ornvis;
    CCameraClient client;
    ASSERT_TRUE(client.Ready());
    std::string failure;
    cv::Mat seen = client.WaitFor([&](const cv::Mat& p) { return ShowsInset(p, row, 40, nullptr); }, kProgramStart);
    cv::imwrite(std::string(ORN_BIN_DIR) + "/../camera-pip-" + row.label + ".png", seen);
    ASSERT_FALSE(seen.empty()) << "no frames\n" << ReadOrnvisLog();
    EXPECT_TRUE(ShowsInset(seen, row, 40, &failure)) << failure << "\n" << ReadOrnvisLog();
    if (row.second.type == 1) {
      // The two-second clip loops: its first colour comes back after the second one showed.
      bool late = false, again = false;
      const auto end = Clock::now() + 20s;
      while (!again && Clock::now() < end) {
        const cv::Mat p = client.Next();
        if (p.empty()) break;
        const int phase = ClipPhase(p, row);
        late = late || phase == 1;
        again = late && phase == 0;
      }
      EXPECT_TRUE(late) << "the clip's second colour never showed";
      EXPECT_TRUE(again) << "the clip did not loop";
      EXPECT_TRUE(ShowsInset(client.Next(), row, 40, &failure)) << "after the loop: " << failure;
    }
    // The window repaints its preview and its status line on its own timers: give them a moment before the
    // screenshot is taken for a person to look at.
    std::this_thread::sleep_for(2s);
    SaveScreen(row.label);
    if (row.turnOff) {
      HWND window = FindWindow("Ornvis");
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(PostMessage(window, WM_COMMAND, static_cast<WPARAM>(ID_PIP_MODE), 0));
      // Where the inset was, the main picture comes back.
      Row plain = row;
      const int midX = (row.inset.left + row.inset.right) / 2;
      plain.plain.push_back({midX, row.inset.top + 8});
      plain.plain.push_back({midX, row.inset.bottom - 8});
      const cv::Mat off = client.WaitFor([&](const cv::Mat& p) { return ShowsPlain(p, plain, 40, nullptr); }, 30s);
      EXPECT_TRUE(!off.empty() && ShowsPlain(off, plain, 40, &failure)) << "inset turned off: " << failure;
    }
    ASSERT_TRUE(CloseOrnvisWindow());
    ASSERT_EQ(ornvis.WaitForExit(kProgramStart), 0);
    CArch saved;
    ASSERT_TRUE(saved.Load("Ornvis.arc"));
    EXPECT_EQ(saved.m_Settings.m_bPiP, row.turnOff ? 0 : 1);
  }
}

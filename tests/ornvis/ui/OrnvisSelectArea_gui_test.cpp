// The desktop mode of the running program under a user's pointer: the area selector is dragged and pulled
// with pointer events through the server's XTest extension, "Capture area" hands its rectangle to the
// desktop source, and the virtual camera (read back by ornvis-vcam, as another program sees it) then shows
// that part of a known picture on the screen. Without a compositor the selector is its frame and its
// buttons; with one (xcompmgr, started by the test) it is see-through and a press in its middle drags it,
// also where a window manager (openbox) puts it into a frame of its own.
// The main window's buttons and tray commands as another process sends them (WM_COMMAND) reach their
// handlers too.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "platform/ui/WindowBus.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/ornvis/ui/DesktopPeer.h"
#include "tests/ornvis/ui/ProgramProbes.h"

namespace {

using namespace std::chrono_literals;
using namespace probes;

// The known picture: blue grows to the right, green downward, red stays 128.
constexpr int kKnownPictureLeft = 660, kKnownPictureTop = 160, kKnownPictureWidth = 480, kKnownPictureHeight = 380;
// The area the selector is brought to: inside the picture, away from the main window (top left) and from
// the tray preview (bottom right of the work area).
constexpr RECT kWantedArea{700, 200, 1100, 500};
// The selector's caption line under its buttons, where a press takes the whole window along.
constexpr int kCaptionY = 54;
// Where the selector first opens while the whole screen is captured.
constexpr RECT kFirstArea{0, 0, 400, 300};

cv::Vec3b PictureAt(int x, int y) {
  return cv::Vec3b(static_cast<uchar>(x * 255 / (kKnownPictureWidth - 1)), static_cast<uchar>(y * 255 / (kKnownPictureHeight - 1)),
                   128);
}

// A picture on the screen: a window of the test's own, kept there by the server (its background is the
// picture, so the server repaints it whenever a window above it goes). Override-redirect: no window manager
// places or frames it. At the bottom of the stack it is the desktop every other window lies over (a window
// manager such as openbox stacks the windows it manages under the ones it does not).
class CKnownPictureWindow {
 public:
  enum class Stacking { Top, Bottom };
  CKnownPictureWindow(Display* display, const RECT& place, const std::function<cv::Vec3b(int, int)>& colourAt,
                      Stacking stacking = Stacking::Top)
      : m_display(display) {
    const int screen = DefaultScreen(display);
    const Window root = DefaultRootWindow(display);
    const unsigned depth = static_cast<unsigned>(DefaultDepth(display, screen));
    const unsigned width = static_cast<unsigned>(place.right - place.left);
    const unsigned height = static_cast<unsigned>(place.bottom - place.top);
    m_pixmap = XCreatePixmap(display, root, width, height, depth);
    XImage* image = XGetImage(display, m_pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
    for (int y = 0; y < static_cast<int>(height); ++y) {
      for (int x = 0; x < static_cast<int>(width); ++x) {
        const cv::Vec3b p = colourAt(x, y);
        XPutPixel(image, x, y, static_cast<unsigned long>(p[2]) << 16 | static_cast<unsigned long>(p[1]) << 8 | p[0]);
      }
    }
    GC gc = XCreateGC(display, m_pixmap, 0, nullptr);
    XPutImage(display, m_pixmap, gc, image, 0, 0, 0, 0, width, height);
    XFreeGC(display, gc);
    XDestroyImage(image);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = m_pixmap;
    attributes.override_redirect = True;
    m_window = XCreateWindow(display, root, place.left, place.top, width, height, 0, static_cast<int>(depth),
                             InputOutput, CopyFromParent, CWBackPixmap | CWOverrideRedirect, &attributes);
    XMapWindow(display, m_window);
    if (stacking == Stacking::Bottom) XLowerWindow(display, m_window);
    XSync(display, False);
  }
  // The gradient of PictureAt in its place.
  explicit CKnownPictureWindow(Display* display)
      : CKnownPictureWindow(display,
                            RECT{kKnownPictureLeft, kKnownPictureTop, kKnownPictureLeft + kKnownPictureWidth, kKnownPictureTop + kKnownPictureHeight},
                            PictureAt) {}
  ~CKnownPictureWindow() {
    XDestroyWindow(m_display, m_window);
    XFreePixmap(m_display, m_pixmap);
    XSync(m_display, False);
  }
  CKnownPictureWindow(const CKnownPictureWindow&) = delete;
  CKnownPictureWindow& operator=(const CKnownPictureWindow&) = delete;

 private:
  Display* m_display;
  Pixmap m_pixmap = 0;
  Window m_window = 0;
};

// The first mapped top-level window whose place passes, or 0.
Window FindMappedTopLevel(Display* display, const std::function<bool(const RECT&)>& pass, RECT* place = nullptr) {
  return probes::FindMappedTopLevel(display, [&](Window, const XWindowAttributes& a) {
    const RECT r{a.x, a.y, a.x + a.width, a.y + a.height};
    if (!pass(r)) return false;
    if (place != nullptr) *place = r;
    return true;
  });
}

// A mapped top-level window at exactly this place and size (the selector has no name of its own).
Window TopLevelAt(Display* display, const RECT& place) {
  return FindMappedTopLevel(display, [&](const RECT& r) {
    return r.left == place.left && r.top == place.top && r.right == place.right && r.bottom == place.bottom;
  });
}

// The "Select area" button's click, as another process sends it, until the selector is at that place. A
// click sent while the program still brings its window up finds the button not yet shown or enabled and is
// refused, as a click of the user's would be; one sent while the selector is open is refused too (the button
// is disabled then), so sending again is harmless.
bool OpenSelectorAt(Display* display, const RECT& at) {
  return WaitFor([&] {
    if (HWND window = FindWindow("Ornvis"); window != nullptr) {
      PostMessage(window, WM_COMMAND, static_cast<WPARAM>(IDC_SELECT_AREA), 0);
    }
    return WaitFor([&] { return TopLevelAt(display, at) != 0; }, 3s);
  }, 30s);
}

std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// The top-level window that holds the largest window of this name (its window manager's frame, or the
// window itself where none runs): where that window lies on the screen; empty when there is none.
RECT PlaceOfNamed(Display* display, const std::string& name) {
  RECT place{0, 0, 0, 0};
  long largest = 0;
  for (Window top : TopLevels(display)) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> held{top};
    if (XQueryTree(display, top, &root, &parent, &children, &count) != 0 && children != nullptr) {
      held.insert(held.end(), children, children + count);
      XFree(children);
    }
    XWindowAttributes frame{};
    if (!ReadAttributes(display, top, &frame)) continue;
    for (Window w : held) {
      XWindowAttributes a{};
      if (WindowName(display, w) != name || !ReadAttributes(display, w, &a)) continue;
      if (static_cast<long>(a.width) * a.height <= largest) continue;
      largest = static_cast<long>(a.width) * a.height;
      place = RECT{frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
    }
  }
  return place;
}

bool Holds(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A desktop of upright black and white stripes, each kStripe wide, black first.
constexpr int kStripe = 50;
cv::Vec3b StripeAt(int x, int) { return (x / kStripe) % 2 == 0 ? cv::Vec3b(0, 0, 0) : cv::Vec3b(255, 255, 255); }

// Through a window blended at 150 of 255, 105 of 255 of the desktop shows: over a black and a white stripe
// side by side the window's own colour is the same and the shown difference is 105 in each channel. A solid
// window shows none of it, a window cut away all of it.
constexpr int kShownThrough = 255 - 150;
// What a screenshot shows of the desktop through the window at a black stripe's middle (x, y) and the white
// stripe's beside it: the larger difference from kShownThrough of the three channels.
int MissFromSeeThrough(const cv::Mat& screen, int blackX, int y) {
  const cv::Vec3b black = screen.at<cv::Vec3b>(y, blackX), white = screen.at<cv::Vec3b>(y, blackX + kStripe);
  int miss = 0;
  for (int c = 0; c < 3; ++c) miss = std::max(miss, std::abs(int{white[c]} - int{black[c]} - kShownThrough));
  return miss;
}

// The camera's picture shows the area: camera pixel (x, y) of 320 x 240 comes from the screen point the
// area scales it to. The largest difference of any channel over a grid of probes.
int LargestDifferenceFromArea(const cv::Mat& camera, const RECT& area) {
  int largest = 0;
  const double sx = (area.right - area.left) / 320.0, sy = (area.bottom - area.top) / 240.0;
  for (int cy = 20; cy < 240; cy += 50) {
    for (int cx = 20; cx < 320; cx += 70) {
      const int px = static_cast<int>(area.left + (cx + 0.5) * sx) - kKnownPictureLeft;
      const int py = static_cast<int>(area.top + (cy + 0.5) * sy) - kKnownPictureTop;
      const cv::Vec3b want = PictureAt(px, py), got = camera.at<cv::Vec3b>(cy, cx);
      for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int{want[c]} - int{got[c]}));
    }
  }
  return largest;
}

// xcompmgr, once it has taken the screen's compositing selection, as the toolkit looks for it. It draws no
// shadows (-n): a drop shadow beneath a see-through window darkens the desktop that shows through it (with
// -c, 30 of 255 of a white and black difference showed instead of 105), which no judge of the window's own
// alpha could tell from a window blended too little.
class CCompositor : public CDesktopPeer {
 public:
  explicit CCompositor(Display* display) : CDesktopPeer(display, {"xcompmgr", "-n"}, "_NET_WM_CM_S0") {}
};

class OrnvisSelectArea : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    // The connection stays open for the whole test: the server resets when its last client leaves.
    m_display = OpenProbeDisplay();
    ASSERT_NE(m_display, nullptr);
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    ASSERT_EQ(RunVcamCli({"create"}).exitCode, kVcamExitOk);
    ASSERT_EQ(RunVcamCli({"mask", "320x240"}).exitCode, kVcamExitOk);
    CArch arch;
    arch.m_Settings.m_nSourceMode = 2;
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
    std::filesystem::remove(DefaultLogPath());
  }
  void TearDown() override {
    CloseProbeDisplay(m_display);
  }

  // Waits until the camera shows the area (every probe within the tolerance); the last difference found.
  int WaitForCameraShowing(const RECT& area, const std::string& label) {
    int difference = 255;
    for (int attempt = 0; attempt < 20 && difference > kTolerance; ++attempt) {
      cv::Mat camera = ClientPicture(label);
      if (!camera.empty()) difference = LargestDifferenceFromArea(camera, area);
    }
    return difference;
  }

  static constexpr int kTolerance = 24;  // scaling twice and the camera's colour conversion
  Display* m_display = nullptr;
};

}  // namespace

TEST_F(OrnvisSelectArea, TheSelectorPulledAndDraggedByThePointerGivesTheAreaTheCameraShows) {
  CFakePointer pointer(m_display);
  ASSERT_TRUE(pointer.Ready()) << "no XTest";
  CKnownPictureWindow picture(m_display);
  COrnvisProcess ornvis;
  ASSERT_TRUE(WaitForLog("Video source: Desktop(Full area)", kProgramStart)) << ReadOrnvisLog();
  ASSERT_TRUE(WaitFor([&] { return FindTopLevel(m_display, "Ornvis") != 0; }, 30s)) << DescribeTopLevels(m_display);
  // The whole screen first: the camera does not show the wanted area yet.
  cv::Mat whole = ClientPicture("whole-screen");
  ASSERT_FALSE(whole.empty());
  EXPECT_GT(LargestDifferenceFromArea(whole, kWantedArea), 60);

  // The "Select area" button's click, as another process sends it: the whole screen is captured, so the
  // selector opens at the top left, 400 x 300.
  RECT at = kFirstArea;
  ASSERT_TRUE(OpenSelectorAt(m_display, at)) << DescribeTopLevels(m_display);
  std::this_thread::sleep_for(1s);

  // Without a compositor it is only its frame and its buttons: dragged by a side of its frame, its bottom-right
  // corner pulled out, dragged by its caption and its top-left corner pulled in, it ends at the wanted area.
  struct Pull {
    const char* what;
    int x, y, dx, dy;  // the press, relative to the window's top left, and how far the pointer goes
    RECT after;
  };
  const Pull pulls[] = {
      {"left side of the frame", 3, 150, 300, 60, {300, 60, 700, 360}},
      {"bottom-right corner", 397, 297, 60, 45, {300, 60, 760, 405}},
      {"caption", 230, kCaptionY, 340, 95, {640, 155, 1100, 500}},
      {"top-left corner", 2, 2, 60, 45, kWantedArea},
  };
  for (const Pull& p : pulls) {
    constexpr int kMoves = 10;
    pointer.MoveTo(at.left + p.x, at.top + p.y);
    pointer.Press(1);
    for (int i = 1; i <= kMoves; ++i) pointer.MoveTo(at.left + p.x + p.dx * i / kMoves, at.top + p.y + p.dy * i / kMoves);
    pointer.Release(1);
    EXPECT_TRUE(WaitFor([&] { return TopLevelAt(m_display, p.after) != 0; }, 10s))
        << p.what << ": the selector is not at " << Describe(p.after) << "\n" << DescribeTopLevels(m_display);
    at = p.after;
  }
  std::this_thread::sleep_for(500ms);
  // Only its frame and its buttons are drawn: the known picture shows through the rest as it is.
  const cv::Mat screen = ScreenPicture(m_display);
  cv::imwrite(std::string(ORN_BIN_DIR) + "/../selector-over-picture.png", screen);
  for (auto [x, y] : {std::pair{760, 450}, std::pair{1040, 300}, std::pair{720, 480}}) {
    const cv::Vec3b want = PictureAt(x - kKnownPictureLeft, y - kKnownPictureTop), got = screen.at<cv::Vec3b>(y, x);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(got[c], want[c], 8) << "the selector hides the picture at " << x << "," << y;
    }
  }

  // "Capture area": the left one of the two buttons centred at the top.
  pointer.MoveTo((at.left + at.right) / 2 - 40, at.top + 21);
  pointer.Click(1);
  ASSERT_TRUE(WaitForLog("Selected area: left=700 right=1100 top=200 bottom=500", 30s)) << ReadOrnvisLog();
  EXPECT_TRUE(WaitFor([&] { return TopLevelAt(m_display, at) == 0; }, 10s)) << "the selector stayed";
  EXPECT_LE(WaitForCameraShowing(kWantedArea, "selected-area"), kTolerance) << "the camera does not show the area";

  // Opened again, it lies over the area it gave. Dragged away while the program is too busy to follow (it
  // is stopped, and takes the whole drag in at once when it goes on, as a loaded machine can make it), it
  // still goes where the pointer took it; cancelled, the source keeps the area.
  ASSERT_TRUE(OpenSelectorAt(m_display, at)) << DescribeTopLevels(m_display);
  std::this_thread::sleep_for(1s);
  pointer.MoveTo(at.left + 200, at.top + kCaptionY);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(kill(ornvis.Pid(), SIGSTOP), 0);
  pointer.Drag(at.left + 200, at.top + kCaptionY, -30, 0, 10);
  ASSERT_EQ(kill(ornvis.Pid(), SIGCONT), 0);
  const RECT moved{at.left - 300, at.top, at.right - 300, at.bottom};
  EXPECT_TRUE(WaitFor([&] { return TopLevelAt(m_display, moved) != 0; }, 10s))
      << "the selector is not at " << Describe(moved) << "\n" << DescribeTopLevels(m_display);
  pointer.MoveTo((moved.left + moved.right) / 2 + 50, moved.top + 21);
  pointer.Click(1);
  ASSERT_TRUE(WaitForLog("Selected area canceled", 30s)) << ReadOrnvisLog();
  EXPECT_LE(WaitForCameraShowing(kWantedArea, "after-cancel"), kTolerance) << "the cancel changed the area";

  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kProgramStart), 0);
}

// Where a compositor runs, the selector opens whole at the top left, blended at 150 of 255 so the desktop
// shows through, and a press in its middle drags it; the area it is let go at is the one captured.
TEST_F(OrnvisSelectArea, UnderACompositorTheSelectorIsSeeThroughAndDragsFromItsMiddle) {
  CFakePointer pointer(m_display);
  ASSERT_TRUE(pointer.Ready()) << "no XTest";
  CCompositor compositor(m_display);
  ASSERT_TRUE(WaitFor([&] { return compositor.Running(); }, 30s)) << "xcompmgr did not take the screen";
  CKnownPictureWindow picture(m_display);
  COrnvisProcess ornvis;
  ASSERT_TRUE(WaitForLog("Video source: Desktop(Full area)", kProgramStart)) << ReadOrnvisLog();
  ASSERT_TRUE(WaitFor([&] { return FindTopLevel(m_display, "Ornvis") != 0; }, 30s)) << DescribeTopLevels(m_display);

  ASSERT_TRUE(OpenSelectorAt(m_display, kFirstArea)) << DescribeTopLevels(m_display);
  std::this_thread::sleep_for(1s);
  cv::imwrite(std::string(ORN_BIN_DIR) + "/../selector-blended.png", ScreenPicture(m_display));

  // The middle of the window, away from its frame and its buttons: a press there takes the window along.
  const RECT dragged{700, 200, 1100, 500};
  pointer.Drag(200, 150, 70, 20, 10);
  EXPECT_TRUE(WaitFor([&] { return TopLevelAt(m_display, dragged) != 0; }, 10s))
      << "the selector is not at " << Describe(dragged) << "\n" << DescribeTopLevels(m_display);
  std::this_thread::sleep_for(500ms);
  // Over the known picture the window is blended, not solid and not cut away: between two points of its
  // middle the picture's blue differs by 149, and 105 of 255 of that difference shows through.
  const cv::Mat blended = ScreenPicture(m_display);
  cv::imwrite(std::string(ORN_BIN_DIR) + "/../selector-blended-dragged.png", blended);
  const int shownDifference = int{blended.at<cv::Vec3b>(450, 1040)[0]} - int{blended.at<cv::Vec3b>(450, 760)[0]};
  const int pictureDifference = int{PictureAt(1040 - kKnownPictureLeft, 0)[0]} - int{PictureAt(760 - kKnownPictureLeft, 0)[0]};
  EXPECT_NEAR(shownDifference, pictureDifference * 105 / 255, 12) << "of a difference of " << pictureDifference;
  pointer.MoveTo((dragged.left + dragged.right) / 2 - 40, dragged.top + 21);
  pointer.Click(1);
  ASSERT_TRUE(WaitForLog("Selected area: left=700 right=1100 top=200 bottom=500", 30s)) << ReadOrnvisLog();
  EXPECT_LE(WaitForCameraShowing(kWantedArea, "blended-selected-area"), kTolerance)
      << "the camera does not show the area";

  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kProgramStart), 0);
}

// Under a window manager that puts the selector into a frame of its own (openbox) and a compositor that
// draws the frames (xcompmgr), as on a user's desktop, the selector is just as see-through: over a desktop
// of black and white stripes it shows the desktop blended at 150 of 255 where it opens and where a press in
// its middle drags it to, and the area it is let go at is the one captured.
TEST_F(OrnvisSelectArea, UnderAWindowManagerAndACompositorTheSelectorIsSeeThroughAndDragsFromItsMiddle) {
  CFakePointer pointer(m_display);
  ASSERT_TRUE(pointer.Ready()) << "no XTest";
  CWindowManager manager(m_display);
  ASSERT_TRUE(WaitFor([&] { return manager.Running(); }, 30s)) << "openbox did not take the screen";
  CCompositor compositor(m_display);
  ASSERT_TRUE(WaitFor([&] { return compositor.Running(); }, 30s)) << "xcompmgr did not take the screen";
  const RECT screen{0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                    DisplayHeight(m_display, DefaultScreen(m_display))};
  CKnownPictureWindow desktop(m_display, screen, StripeAt, CKnownPictureWindow::Stacking::Bottom);
  COrnvisProcess ornvis;
  ASSERT_TRUE(WaitForLog("Video source: Desktop(Full area)", kProgramStart)) << ReadOrnvisLog();
  ASSERT_TRUE(WaitFor([&] { return FindTopLevel(m_display, "Ornvis") != 0; }, 30s)) << DescribeTopLevels(m_display);
  ASSERT_TRUE(OpenSelectorAt(m_display, kFirstArea)) << DescribeTopLevels(m_display);

  // Where it opens, then dragged from its middle: a black stripe's middle and the white one beside it, in
  // the selector below its buttons and away from its frame, and off the main window (the window manager
  // placed it in the middle of the screen).
  const RECT dragged{860, 440, 1260, 740};
  struct Probe {
    const char* where;
    RECT at;
    int blackX, y;
  };
  const Probe probes[] = {{"where it opens", kFirstArea, 125, 220}, {"where it was dragged to", dragged, 1025, 640}};
  for (const Probe& p : probes) {
    if (&p != probes) {
      pointer.Drag(200, 150, (dragged.left - kFirstArea.left) / 10, (dragged.top - kFirstArea.top) / 10, 10);
      ASSERT_TRUE(WaitFor([&] { return TopLevelAt(m_display, dragged) != 0; }, 10s))
          << "the selector is not at " << Describe(dragged) << "\n" << DescribeTopLevels(m_display);
    }
    const RECT mainWindow = PlaceOfNamed(m_display, "Ornvis");
    for (int x : {p.blackX, p.blackX + kStripe}) {
      ASSERT_TRUE(Holds(p.at, x, p.y) && !Holds(mainWindow, x, p.y))
          << x << "," << p.y << " is not the selector's alone: it is at " << Describe(p.at) << ", the main window at "
          << Describe(mainWindow);
    }
    // The compositor draws a moved window a moment later.
    int miss = 255;
    cv::Mat shown;
    WaitFor([&] {
      shown = ScreenPicture(m_display);
      miss = MissFromSeeThrough(shown, p.blackX, p.y);
      return miss <= 10;
    }, 10s);
    cv::imwrite(std::string(ORN_BIN_DIR) + "/../selector-framed-" + std::to_string(&p - probes) + ".png", shown);
    const cv::Vec3b black = shown.at<cv::Vec3b>(p.y, p.blackX), white = shown.at<cv::Vec3b>(p.y, p.blackX + kStripe);
    EXPECT_LE(miss, 10) << p.where << ": over black the selector shows " << cv::Vec3i(black) << ", over white "
                        << cv::Vec3i(white) << "; blended at 150 of 255 they differ by " << kShownThrough;
  }

  pointer.MoveTo((dragged.left + dragged.right) / 2 - 40, dragged.top + 21);
  pointer.Click(1);
  ASSERT_TRUE(WaitForLog("Selected area: left=860 right=1260 top=440 bottom=740", 30s)) << ReadOrnvisLog();
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kProgramStart), 0);
}

// The pause/play button and the tray menu's "Tray window" as WM_COMMAND from another process: the first
// stops and resumes the camera's pictures, the second shows and removes the tray preview.
TEST_F(OrnvisSelectArea, ThePausePlayButtonAndTheTrayWindowCommandWorkFromAnotherProcess) {
  CKnownPictureWindow picture(m_display);
  COrnvisProcess ornvis;
  ASSERT_TRUE(WaitForLog("Video source: Desktop(Full area)", kProgramStart)) << ReadOrnvisLog();
  ASSERT_TRUE(WaitForNewFrames(3));

  ASSERT_TRUE(PostOrnvisCommand(IDC_PAUSE_PLAY));
  std::this_thread::sleep_for(1s);  // a frame under way when the graph paused may still arrive
  const long paused = DeliveredFrames();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(DeliveredFrames(), paused) << "the camera goes on while paused";
  ASSERT_TRUE(PostOrnvisCommand(IDC_PAUSE_PLAY));
  EXPECT_TRUE(WaitForNewFrames(5, 30s)) << "the camera did not resume";

  // Without a taskbar the popup sits in the bottom-right corner of the work area: a quarter of the screen's
  // width wide, 2 pixels in from the edges.
  const int width = DisplayWidth(m_display, DefaultScreen(m_display));
  const int height = DisplayHeight(m_display, DefaultScreen(m_display));
  auto isPopup = [&](const RECT& r) {
    return r.right == width - 2 && r.bottom == height - 2 && r.right - r.left == width / 4 / 4 * 4;
  };
  RECT popup{0, 0, 0, 0};
  ASSERT_TRUE(PostOrnvisCommand(ID_TRAY_WINDOW));
  ASSERT_TRUE(WaitFor([&] { return FindMappedTopLevel(m_display, isPopup, &popup) != 0; }, 30s))
      << "no tray preview\n" << DescribeTopLevels(m_display) << ReadOrnvisLog();
  // It shows the camera's picture: the whole screen scaled down, with the known picture in it.
  const int popupWidth = popup.right - popup.left, popupHeight = popup.bottom - popup.top;
  const int atX = (kKnownPictureLeft + kKnownPictureWidth / 2) * popupWidth / width;
  const int atY = (kKnownPictureTop + kKnownPictureHeight / 2) * popupHeight / height;
  cv::Vec3b shown;
  const cv::Vec3b want = PictureAt(kKnownPictureWidth / 2, kKnownPictureHeight / 2);
  auto showsPicture = [&] {
    const cv::Mat screen = ScreenPicture(m_display);
    shown = screen.at<cv::Vec3b>(popup.top + atY, popup.left + atX);
    return std::abs(shown[0] - want[0]) < 40 && std::abs(shown[1] - want[1]) < 40 && std::abs(shown[2] - want[2]) < 40;
  };
  EXPECT_TRUE(WaitFor(showsPicture, 30s)) << "the tray preview shows " << int{shown[0]} << "," << int{shown[1]} << ","
                                          << int{shown[2]};
  ASSERT_TRUE(PostOrnvisCommand(ID_TRAY_WINDOW));
  EXPECT_TRUE(WaitFor([&] { return FindMappedTopLevel(m_display, isPopup) == 0; }, 30s)) << "the tray preview stayed";

  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kProgramStart), 0);
}

// The running program's window states on a desktop without a tray host (a bare X server with a minimal
// window manager of the test's own): minimising leaves an ordinary minimised window that can be brought
// back, never a hidden one, and the virtual camera goes on meanwhile. Also the update check of the running
// program against a loopback server standing in for the maker's site.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <filesystem>
#include <thread>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/TrayStates.h"
#include "platform/ui/WindowBus.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/LoopbackHttpServer.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/ornvis/ui/ProgramProbes.h"

namespace {

using namespace std::chrono_literals;
using namespace probes;

constexpr auto kStart = 120s;
constexpr long kIconicState = 3;
constexpr long kNormalState = 1;

// The least a window manager does for these tests: it maps the windows that ask to be mapped and
// minimises (unmaps, WM_STATE iconic) the ones that ask to be, counting those requests. It reparents
// nothing and draws no frames. No tray: the server has no owner of the tray selection.
class CMinimalWindowManager {
 public:
  CMinimalWindowManager() {
    m_display = XOpenDisplay(TestDisplay().c_str());
    if (m_display == nullptr) return;
    m_wmState = XInternAtom(m_display, "WM_STATE", False);
    m_changeState = XInternAtom(m_display, "WM_CHANGE_STATE", False);
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(m_display, False);
    m_thread = std::thread([this] { Run(); });
  }
  ~CMinimalWindowManager() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_display != nullptr) XCloseDisplay(m_display);
  }
  CMinimalWindowManager(const CMinimalWindowManager&) = delete;
  CMinimalWindowManager& operator=(const CMinimalWindowManager&) = delete;

  bool Ready() const { return m_display != nullptr; }
  int IconifyRequests() const { return m_iconifyRequests.load(); }

 private:
  void SetState(Window window, long state) {
    long data[2] = {state, 0};
    XChangeProperty(m_display, window, m_wmState, m_wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data), 2);
  }
  void Run() {
    while (!m_stop) {
      if (XPending(m_display) == 0) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      XEvent event;
      XNextEvent(m_display, &event);
      if (event.type == MapRequest) {
        SetState(event.xmaprequest.window, kNormalState);
        XMapWindow(m_display, event.xmaprequest.window);
      } else if (event.type == ConfigureRequest) {
        const XConfigureRequestEvent& r = event.xconfigurerequest;
        XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
        XConfigureWindow(m_display, r.window, static_cast<unsigned>(r.value_mask), &changes);
      } else if (event.type == ClientMessage && event.xclient.message_type == m_changeState &&
                 event.xclient.data.l[0] == kIconicState) {
        ++m_iconifyRequests;
        SetState(event.xclient.window, kIconicState);
        XUnmapWindow(m_display, event.xclient.window);
      }
      XFlush(m_display);
    }
  }

  Display* m_display = nullptr;
  Atom m_wmState = 0;
  Atom m_changeState = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_iconifyRequests{0};
  std::thread m_thread;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

void PostToProgram(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND window = FindWindow("Ornvis");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessage(window, msg, wParam, lParam));
}

class OrnvisTray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    m_display = XOpenDisplay(TestDisplay().c_str());
    ASSERT_NE(m_display, nullptr);
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    ASSERT_EQ(RunVcamCli({"create"}).exitCode, kVcamExitOk);
    ASSERT_EQ(RunVcamCli({"mask", "320x240"}).exitCode, kVcamExitOk);
    m_picture = (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-yellow.png")).string();
    ASSERT_TRUE(cv::imwrite(m_picture, cv::Mat(300, 400, CV_8UC3, cv::Scalar(0, 255, 255))));
    CArch arch;
    arch.m_Settings.m_nSourceMode = 3;
    arch.m_Settings.m_strImage = m_picture;
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
    std::filesystem::remove(DefaultLogPath());
  }
  void TearDown() override {
    std::filesystem::remove(m_picture);
    if (m_display != nullptr) XCloseDisplay(m_display);
  }

  Display* m_display = nullptr;
  std::string m_picture;
  CLoopbackHttpServer m_site;
};

}  // namespace

TEST_F(OrnvisTray, WithoutATrayMinimisingLeavesAMinimisedWindowThatComesBackAndTheCameraGoesOn) {
  CMinimalWindowManager manager;
  ASSERT_TRUE(manager.Ready());
  // The update check asks the site ten seconds after the start; a three-byte answer is no version.
  m_site.Put("/version.txt", "2.0");
  COrnvisProcess ornvis({{"ORNVIS_MAKER_SITE", m_site.Url("")}});
  ASSERT_TRUE(WaitForLog("Image source\nResolutions: 400x300\n", kStart)) << ReadOrnvisLog();
  Window window = 0;
  ASSERT_TRUE(WaitFor([&] { return IsShownOnScreen(m_display, window = FindTopLevel(m_display, "Ornvis")); }, 30s))
      << DescribeTopLevels(m_display);

  // The system command: no tray to hide in, so the window asks to be minimised and is not withdrawn.
  PostToProgram(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitFor([&] { return manager.IconifyRequests() == 1 && !IsShownOnScreen(m_display, window); }, 30s));
  // The camera's frames do not depend on the window being seen.
  EXPECT_TRUE(WaitForNewFrames(5)) << "the camera stopped while the window was minimised";
  PostToProgram(WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(WaitFor([&] { return IsShownOnScreen(m_display, window); }, 30s)) << "the window did not come back";

  // Minimised by the desktop (the user's minimise button): it stays minimised, and a second start of the
  // program brings it back.
  XUnmapWindow(m_display, window);
  XFlush(m_display);
  ASSERT_TRUE(WaitFor([&] { return !IsShownOnScreen(m_display, window); }, 10s));
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(IsShownOnScreen(m_display, window)) << "the program undid the user's minimise";
  PostToProgram(WM_RESTORE_INSTANCE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return IsShownOnScreen(m_display, window); }, 30s)) << "the window did not come back";
  EXPECT_TRUE(WaitForLog("Ornvis was restored by other process.", 10s));

  EXPECT_TRUE(WaitForLog("Wrong a program version", 60s)) << ReadOrnvisLog();
  EXPECT_GE(m_site.Requests(), 1);
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kStart), 0);
}

TEST_F(OrnvisTray, TheTrayNotificationsLeftButtonRestoresAWindowMinimisedWithoutATray) {
  CMinimalWindowManager manager;
  ASSERT_TRUE(manager.Ready());
  COrnvisProcess ornvis({{"ORNVIS_MAKER_SITE", m_site.Url("")}});
  ASSERT_TRUE(WaitForLog("Image source\nResolutions: 400x300\n", kStart)) << ReadOrnvisLog();
  Window window = 0;
  ASSERT_TRUE(WaitFor([&] { return IsShownOnScreen(m_display, window = FindTopLevel(m_display, "Ornvis")); }, 30s))
      << DescribeTopLevels(m_display);
  PostToProgram(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsShownOnScreen(m_display, window); }, 30s));
  // Another icon's notification is not this program's.
  PostToProgram(WM_TRAY_NOTIFY, kTrayIconId + 1, WM_LBUTTONDOWN);
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(IsShownOnScreen(m_display, window));
  PostToProgram(WM_TRAY_NOTIFY, kTrayIconId, WM_LBUTTONDOWN);
  EXPECT_TRUE(WaitFor([&] { return IsShownOnScreen(m_display, window); }, 30s));
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kStart), 0);
}

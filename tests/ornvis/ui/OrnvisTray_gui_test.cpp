// The running program's window states on a bare X server with a minimal window manager of the test's own.
// Without a tray host, minimising leaves an ordinary minimised window that can be brought back, never a
// hidden one; with a tray host of the test's own, the window hides in the tray and comes back from its
// icon, clicked with the pointer as a user does. The virtual camera goes on meanwhile. Also the update
// check of the running program against a loopback server standing in for the maker's site.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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
// After the probes: its own Xlib include must come after everything else.
#include "tests/ornvis/ui/DisplayClient.h"

#include <X11/Xatom.h>

namespace {

using namespace std::chrono_literals;
using namespace probes;

constexpr long kIconicState = 3;
constexpr long kNormalState = 1;

// The least a window manager does for these tests: it maps the windows that ask to be mapped and
// minimises (unmaps, WM_STATE iconic) the ones that ask to be, counting those requests. It reparents
// nothing and draws no frames. No tray: the server has no owner of the tray selection. Asked to, it also
// maximises and restores windows on the desktop's _NET_WM_STATE requests (from the window itself or, as a
// pager or a title-bar button would, from anyone), and says so on the root window.
class CMinimalWindowManager : public CDisplayClient {
 public:
  explicit CMinimalWindowManager(bool maximises = false) {
    if (m_display == nullptr) return;
    m_wmState = XInternAtom(m_display, "WM_STATE", False);
    m_changeState = XInternAtom(m_display, "WM_CHANGE_STATE", False);
    m_netState = XInternAtom(m_display, "_NET_WM_STATE", False);
    m_maxVert = XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    m_maxHorz = XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    const Window root = DefaultRootWindow(m_display);
    XSelectInput(m_display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    if (maximises) Advertise();
    XSync(m_display, False);
    Start();
  }
  ~CMinimalWindowManager() override {
    Stop();
    if (m_display == nullptr) return;
    if (m_check != 0) {
      const Window root = DefaultRootWindow(m_display);
      XDeleteProperty(m_display, root, XInternAtom(m_display, "_NET_SUPPORTED", False));
      XDeleteProperty(m_display, root, XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False));
      XDestroyWindow(m_display, m_check);
    }
  }

  bool Ready() const { return m_display != nullptr; }
  int IconifyRequests() const { return m_iconifyRequests.load(); }

 private:
  void SetState(Window window, long state) {
    long data[2] = {state, 0};
    XChangeProperty(m_display, window, m_wmState, m_wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data), 2);
  }
  void Handle(const XEvent& event) override {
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
    } else if (event.type == ClientMessage && event.xclient.message_type == m_netState && m_check != 0 &&
               (static_cast<Atom>(event.xclient.data.l[1]) == m_maxVert ||
                static_cast<Atom>(event.xclient.data.l[1]) == m_maxHorz)) {
      const Window window = event.xclient.window;
      const long action = event.xclient.data.l[0];  // 0 remove, 1 add, 2 toggle
      const bool maximised = m_normal.count(window) != 0;
      SetMaximized(window, action == 1 || (action == 2 && !maximised));
    }
  }

  // What a window manager says on the root window so that clients use _NET_WM_STATE.
  void Advertise() {
    const Window root = DefaultRootWindow(m_display);
    m_check = XCreateSimpleWindow(m_display, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    for (Window w : {root, m_check}) {
      XChangeProperty(m_display, w, checkAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&m_check),
                      1);
    }
    Atom supported[] = {m_netState, m_maxVert, m_maxHorz};
    XChangeProperty(m_display, root, XInternAtom(m_display, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(supported), 3);
  }
  void SetMaximized(Window window, bool on) {
    const bool maximised = m_normal.count(window) != 0;
    if (on == maximised) return;
    if (on) {
      XWindowAttributes a{};
      XGetWindowAttributes(m_display, window, &a);
      m_normal[window] = {a.x, a.y, a.width, a.height};
      Atom state[] = {m_maxVert, m_maxHorz};
      XChangeProperty(m_display, window, m_netState, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(state), 2);
      XMoveResizeWindow(m_display, window, 0, 0, static_cast<unsigned>(DisplayWidth(m_display, 0)),
                        static_cast<unsigned>(DisplayHeight(m_display, 0)));
    } else {
      const std::array<int, 4> g = m_normal[window];
      m_normal.erase(window);
      XChangeProperty(m_display, window, m_netState, XA_ATOM, 32, PropModeReplace, nullptr, 0);
      XMoveResizeWindow(m_display, window, g[0], g[1], static_cast<unsigned>(g[2]), static_cast<unsigned>(g[3]));
    }
  }

  Atom m_wmState = 0;
  Atom m_changeState = 0;
  Atom m_netState = 0, m_maxVert = 0, m_maxHorz = 0;
  Window m_check = 0;                             // set when the manager maximises
  std::map<Window, std::array<int, 4>> m_normal;  // maximised windows: their place and size before
  std::atomic<int> m_iconifyRequests{0};
};

// The least a desktop's tray does, as the system-tray and XEmbed protocols have it: it owns the tray
// selection of screen 0 and says so to the root window's listeners, docks the icon windows that ask to be
// docked (reparented into a strip of its own at the bottom right of the screen and told they are
// embedded), and forgets them when they go. The strip is override-redirect: no window manager handles it.
class CTrayHost : public CDisplayClient {
 public:
  static constexpr int kIconSize = 32;

  CTrayHost() {
    if (m_display == nullptr) return;
    const int screen = DefaultScreen(m_display);
    const Window root = DefaultRootWindow(m_display);
    m_opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
    m_xembed = XInternAtom(m_display, "_XEMBED", False);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x303030;
    m_strip = XCreateWindow(m_display, root, DisplayWidth(m_display, screen) - 4 * kIconSize,
                            DisplayHeight(m_display, screen) - kIconSize, 4 * kIconSize, kIconSize, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XSelectInput(m_display, m_strip, SubstructureNotifyMask);
    XMapWindow(m_display, m_strip);
    m_manager = XCreateSimpleWindow(m_display, root, -1, -1, 1, 1, 0, 0, 0);
    long orientation = 0;  // horizontal
    XChangeProperty(m_display, m_manager, XInternAtom(m_display, "_NET_SYSTEM_TRAY_ORIENTATION", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(&orientation), 1);
    long visual = static_cast<long>(XVisualIDFromVisual(DefaultVisual(m_display, screen)));
    XChangeProperty(m_display, m_manager, XInternAtom(m_display, "_NET_SYSTEM_TRAY_VISUAL", False), XA_VISUALID, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&visual), 1);
    const Atom selection = XInternAtom(m_display, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    XSetSelectionOwner(m_display, selection, m_manager, CurrentTime);
    if (XGetSelectionOwner(m_display, selection) != m_manager) return;
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root;
    announce.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    announce.xclient.data.l[1] = static_cast<long>(selection);
    announce.xclient.data.l[2] = static_cast<long>(m_manager);
    XSendEvent(m_display, root, False, StructureNotifyMask, &announce);
    XSync(m_display, False);
    m_owner = true;
    Start();
  }
  // Closing the connection destroys the manager window, which gives the selection up: the desktop has no
  // tray again.
  ~CTrayHost() override { Stop(); }

  bool Ready() const { return m_owner; }
  // The docked icon's window, or 0 while none is docked.
  Window Icon() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_icons.empty() ? 0 : m_icons.front().first;
  }
  int Docked() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_docks;
  }
  bool HasIcon() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_icons.empty();
  }

 private:
  void Handle(const XEvent& event) override {
    if (event.type == ClientMessage && event.xclient.message_type == m_opcode && event.xclient.data.l[1] == 0) {
      Dock(static_cast<Window>(event.xclient.data.l[2]));
    } else if (event.type == DestroyNotify) {
      Forget(event.xdestroywindow.window);
    } else if (event.type == ReparentNotify && event.xreparent.parent != m_strip) {
      Forget(event.xreparent.window);
    }
  }
  // SYSTEM_TRAY_REQUEST_DOCK: the icon goes into the strip, is told it is embedded, and is shown.
  void Dock(Window icon) {
    int x = 0;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      x = static_cast<int>(m_icons.size()) * kIconSize;
      m_icons.emplace_back(icon, x);
      ++m_docks;
    }
    XSelectInput(m_display, icon, StructureNotifyMask | PropertyChangeMask);
    XReparentWindow(m_display, icon, m_strip, x, 0);
    XResizeWindow(m_display, icon, kIconSize, kIconSize);
    XEvent embedded{};
    embedded.xclient.type = ClientMessage;
    embedded.xclient.window = icon;
    embedded.xclient.message_type = m_xembed;
    embedded.xclient.format = 32;
    embedded.xclient.data.l[0] = CurrentTime;
    embedded.xclient.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
    embedded.xclient.data.l[3] = static_cast<long>(m_strip);
    embedded.xclient.data.l[4] = 0;  // protocol version
    XSendEvent(m_display, icon, False, NoEventMask, &embedded);
    XMapWindow(m_display, icon);
  }
  void Forget(Window icon) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::erase_if(m_icons, [icon](const std::pair<Window, int>& docked) { return docked.first == icon; });
  }

  Atom m_opcode = 0, m_xembed = 0;
  Window m_strip = 0, m_manager = 0;
  bool m_owner = false;
  mutable std::mutex m_lock;  // everything below
  std::vector<std::pair<Window, int>> m_icons;  // docked icons and their x in the strip
  int m_docks = 0;  // how many icons were ever docked
};

void PostToProgram(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND window = FindWindow("Ornvis");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessage(window, msg, wParam, lParam));
}

class OrnvisTray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    m_display = OpenProbeDisplay();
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
    CloseProbeDisplay(m_display);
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
  ASSERT_TRUE(WaitForLog("Image source\nResolutions: 400x300\n", kProgramStart)) << ReadOrnvisLog();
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

  // Minimised by the desktop (the user's minimise button, a request to the window manager): it stays
  // minimised, and a second start of the program brings it back.
  XIconifyWindow(m_display, window, DefaultScreen(m_display));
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
  EXPECT_EQ(ornvis.WaitForExit(kProgramStart), 0);
}

TEST_F(OrnvisTray, TheTrayNotificationsLeftButtonRestoresAWindowMinimisedWithoutATray) {
  CMinimalWindowManager manager;
  ASSERT_TRUE(manager.Ready());
  COrnvisProcess ornvis({{"ORNVIS_MAKER_SITE", m_site.Url("")}});
  ASSERT_TRUE(WaitForLog("Image source\nResolutions: 400x300\n", kProgramStart)) << ReadOrnvisLog();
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
  EXPECT_EQ(ornvis.WaitForExit(kProgramStart), 0);
}

namespace {

// The preview's picture on the screen: how many of the window's pixels are the image's yellow.
int YellowPixelsIn(Display* display, Window window) {
  XWindowAttributes a{};
  if (!ReadAttributes(display, window, &a)) return -1;
  const cv::Mat screen = ScreenPicture(display);
  int count = 0;
  for (int y = std::max(a.y, 0); y < std::min(a.y + a.height, screen.rows); ++y) {
    for (int x = std::max(a.x, 0); x < std::min(a.x + a.width, screen.cols); ++x) {
      const cv::Vec3b p = screen.at<cv::Vec3b>(y, x);
      count += p[0] < 80 && p[1] > 200 && p[2] > 200;
    }
  }
  return count;
}

}  // namespace

// The desktop's own restore (a title-bar button, a pager: a _NET_WM_STATE request from anyone but the
// window) ends the full-screen preview as the window's own restore command does: the preview goes back to
// its place in the normal window, and full screen can start again.
TEST_F(OrnvisTray, TheDesktopsOwnRestoreEndsTheFullScreenPreview) {
  CMinimalWindowManager manager(true);
  ASSERT_TRUE(manager.Ready());
  COrnvisProcess ornvis({{"ORNVIS_MAKER_SITE", m_site.Url("")}});
  ASSERT_TRUE(WaitForLog("Image source\nResolutions: 400x300\n", kProgramStart)) << ReadOrnvisLog();
  Window window = 0;
  ASSERT_TRUE(WaitFor([&] { return IsShownOnScreen(m_display, window = FindTopLevel(m_display, "Ornvis")); }, 30s))
      << DescribeTopLevels(m_display);
  int normalYellow = 0;
  ASSERT_TRUE(WaitFor([&] { return (normalYellow = YellowPixelsIn(m_display, window)) > 100 * 75; }, 30s))
      << "the picture is not in the preview";
  XWindowAttributes normal{};
  ReadAttributes(m_display, window, &normal);
  const int screenPixels = DisplayWidth(m_display, 0) * DisplayHeight(m_display, 0);

  PostToProgram(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  ASSERT_TRUE(WaitFor([&] { return YellowPixelsIn(m_display, window) > screenPixels / 2; }, 30s))
      << "no full-screen preview: " << YellowPixelsIn(m_display, window) << " yellow pixels";

  // The desktop restores the window, not the program.
  XEvent restore{};
  restore.xclient.type = ClientMessage;
  restore.xclient.window = window;
  restore.xclient.message_type = XInternAtom(m_display, "_NET_WM_STATE", False);
  restore.xclient.format = 32;
  restore.xclient.data.l[0] = 0;  // remove
  restore.xclient.data.l[1] = static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  restore.xclient.data.l[2] = static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  restore.xclient.data.l[3] = 2;  // from a pager or the like
  XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &restore);
  XFlush(m_display);
  int yellow = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        XWindowAttributes a{};
        ReadAttributes(m_display, window, &a);
        yellow = YellowPixelsIn(m_display, window);
        return a.width == normal.width && a.height == normal.height && std::abs(yellow - normalYellow) < normalYellow / 10;
      },
      30s))
      << "the preview did not go back to its place: " << yellow << " yellow pixels, " << normalYellow << " before";

  // Full screen starts again, and the program's own restore ends it too.
  PostToProgram(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(WaitFor([&] { return YellowPixelsIn(m_display, window) > screenPixels / 2; }, 30s)) << "no second full screen";
  PostToProgram(WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(WaitFor([&] { return std::abs(YellowPixelsIn(m_display, window) - normalYellow) < normalYellow / 10; }, 30s));
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kProgramStart), 0);
}

// The tray menu's Open, as another process sends it, brings back a window minimised without a tray.
TEST_F(OrnvisTray, TheTrayMenusOpenCommandFromAnotherProcessBringsTheWindowBack) {
  CMinimalWindowManager manager;
  ASSERT_TRUE(manager.Ready());
  COrnvisProcess ornvis({{"ORNVIS_MAKER_SITE", m_site.Url("")}});
  ASSERT_TRUE(WaitForLog("Image source\nResolutions: 400x300\n", kProgramStart)) << ReadOrnvisLog();
  Window window = 0;
  ASSERT_TRUE(WaitFor([&] { return IsShownOnScreen(m_display, window = FindTopLevel(m_display, "Ornvis")); }, 30s))
      << DescribeTopLevels(m_display);
  PostToProgram(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsShownOnScreen(m_display, window); }, 30s));
  PostToProgram(WM_COMMAND, ID_TRAY_OPEN, 0);
  EXPECT_TRUE(WaitFor([&] { return IsShownOnScreen(m_display, window); }, 30s)) << "the window did not come back";
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kProgramStart), 0);
}

namespace {

// The popup menu the pointer opened: a mapped override-redirect window that was not there before.
Window NewPopup(Display* display, const std::vector<Window>& before) {
  return FindMappedTopLevel(display, [&](Window window, const XWindowAttributes& a) {
    return a.override_redirect && a.height > 40 && a.width > 40 &&
           std::find(before.begin(), before.end(), window) == before.end();
  });
}

}  // namespace

// With a tray on the desktop, minimising hides the window (its icon docks in the tray) while the camera goes
// on; the icon's menu, opened and clicked with the pointer as a user does, brings the window back, mapped and
// normal, with the preview's picture, and the icon goes. The left button on the icon does the same.
TEST_F(OrnvisTray, WithATrayTheWindowHidesInItAndComesBackFromTheIconsMenu) {
  CMinimalWindowManager manager;
  ASSERT_TRUE(manager.Ready());
  CTrayHost tray;
  ASSERT_TRUE(tray.Ready()) << "the tray selection is owned by someone else";
  CFakePointer pointer(m_display);
  ASSERT_TRUE(pointer.Ready()) << "no XTest";
  COrnvisProcess ornvis({{"ORNVIS_MAKER_SITE", m_site.Url("")}});
  ASSERT_TRUE(WaitForLog("Image source\nResolutions: 400x300\n", kProgramStart)) << ReadOrnvisLog();
  Window window = 0;
  ASSERT_TRUE(WaitFor([&] { return IsShownOnScreen(m_display, window = FindTopLevel(m_display, "Ornvis")); }, 30s))
      << DescribeTopLevels(m_display);
  // The program hides and shows its window as it starts its source: it stays out of the tray all the same.
  int normalYellow = 0;
  ASSERT_TRUE(WaitFor([&] { return (normalYellow = YellowPixelsIn(m_display, window)) > 100 * 75; }, 30s))
      << "the window is not shown with its picture\n" << DescribeTopLevels(m_display);
  EXPECT_EQ(tray.Docked(), 0) << "the window went into the tray by itself";

  // The program's own minimise command, then the icon's menu; the desktop's minimise (the title bar's
  // button: a request to the window manager), then the left button on the icon.
  for (const char* how : {"menu", "left button"}) {
    SCOPED_TRACE(how);
    const bool byMenu = std::string(how) == "menu";
    if (byMenu) {
      PostToProgram(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else {
      XIconifyWindow(m_display, window, DefaultScreen(m_display));
      XFlush(m_display);
    }
    ASSERT_TRUE(WaitFor([&] { return tray.HasIcon() && !IsShownOnScreen(m_display, window); }, 30s))
        << DescribeTopLevels(m_display);
    EXPECT_EQ(manager.IconifyRequests(), byMenu ? 0 : 1) << "hidden in the tray, not minimised";
    EXPECT_TRUE(WaitForNewFrames(5)) << "the camera stopped while the window was in the tray";
    // The icon sizes itself inside the place it is given: its middle as the server has it.
    XWindowAttributes icon{};
    ASSERT_TRUE(ReadAttributes(m_display, tray.Icon(), &icon));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, tray.Icon(), DefaultRootWindow(m_display), icon.width / 2, icon.height / 2, &x, &y,
                          &child);
    pointer.MoveTo(x, y);
    if (byMenu) {
      const std::vector<Window> before = TopLevels(m_display);
      pointer.Click(3);
      Window popup = 0;
      ASSERT_TRUE(WaitFor([&] { return (popup = NewPopup(m_display, before)) != 0; }, 10s))
          << "no menu\n" << DescribeTopLevels(m_display);
      std::this_thread::sleep_for(500ms);
      XWindowAttributes menu{};
      ASSERT_TRUE(ReadAttributes(m_display, popup, &menu));
      // Kept beside the build for whoever looks into a failure: the menu as the user sees it.
      cv::imwrite(std::string(ORN_BIN_DIR) + "/../screen-tray-menu.png", ScreenPicture(m_display));
      // "Open", the first of three items over a separator.
      pointer.MoveTo(menu.x + menu.width / 2, menu.y + menu.height / 6);
      pointer.MoveTo(menu.x + menu.width / 2 + 1, menu.y + menu.height / 6);
      pointer.Click(1);
    } else {
      pointer.Click(1);
    }
    ASSERT_TRUE(WaitFor([&] { return IsShownOnScreen(m_display, window); }, 30s))
        << "the window did not come back\n" << DescribeTopLevels(m_display);
    // The window can show a moment before the window manager has set its new state on it: wait for it.
    EXPECT_TRUE(WaitFor([&] { return WmState(m_display, window) == kNormalState; }, 10s)) << "not a normal window";
    EXPECT_TRUE(WaitFor([&] { return !tray.HasIcon(); }, 10s)) << "the icon stayed in the tray";
    EXPECT_TRUE(WaitFor([&] { return std::abs(YellowPixelsIn(m_display, window) - normalYellow) < normalYellow / 10; }, 30s))
        << "the preview has no picture";
  }
  EXPECT_EQ(tray.Docked(), 2);
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kProgramStart), 0);
}

// A clip built while the window is in the tray (here by the mode commands of another process) takes the
// icon and the tray preview away: the window shows the new clip again instead of hiding behind an icon.
TEST_F(OrnvisTray, AClipStartedWhileTheWindowIsInTheTrayTakesTheIconAndTheTrayPreviewAway) {
  const std::string clip =
      (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-tray-clip.mp4")).string();
  const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=30 -an "
                           "-c:v libx264 -preset veryfast -pix_fmt yuv420p '" + clip + "' </dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  CArch arch;
  arch.m_Settings.m_nSourceMode = 1;
  arch.m_Settings.m_strVideoClip = clip;
  ASSERT_TRUE(arch.Save("Ornvis.arc"));
  CMinimalWindowManager manager;
  ASSERT_TRUE(manager.Ready());
  CTrayHost tray;
  ASSERT_TRUE(tray.Ready()) << "the tray selection is owned by someone else";
  COrnvisProcess ornvis({{"ORNVIS_MAKER_SITE", m_site.Url("")}});
  ASSERT_TRUE(WaitForLog("Video source: " + clip + "\nResolutions: 320x240\n", kProgramStart)) << ReadOrnvisLog();
  Window window = 0;
  ASSERT_TRUE(WaitFor([&] { return IsShownOnScreen(m_display, window = FindTopLevel(m_display, "Ornvis")); }, 30s))
      << DescribeTopLevels(m_display);
  PostToProgram(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitFor([&] { return tray.HasIcon() && !IsShownOnScreen(m_display, window); }, 30s))
      << DescribeTopLevels(m_display);
  const std::vector<Window> before = TopLevels(m_display);
  PostToProgram(WM_COMMAND, ID_TRAY_WINDOW, 0);
  Window trayPreview = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        trayPreview = FindMappedTopLevel(m_display, [&](Window w, const XWindowAttributes& a) {
          return a.width > 40 && a.height > 40 && WindowPid(m_display, w) == ornvis.Pid() &&
                 std::find(before.begin(), before.end(), w) == before.end();
        });
        return trayPreview != 0;
      },
      30s))
      << "no tray preview\n" << DescribeTopLevels(m_display);

  PostToProgram(WM_COMMAND, ID_MODE_DESKTOP, 0);
  ASSERT_TRUE(WaitForLog("Mode: Desktop.", 30s)) << ReadOrnvisLog();
  PostToProgram(WM_COMMAND, ID_MODE_VIDEOCLIP, 0);
  ASSERT_TRUE(WaitForLog("Mode: Video clip.", 30s)) << ReadOrnvisLog();
  EXPECT_TRUE(WaitFor([&] { return !tray.HasIcon(); }, 30s)) << "the icon stayed in the tray";
  EXPECT_TRUE(WaitFor([&] { return !IsShownOnScreen(m_display, trayPreview); }, 30s)) << "the tray preview stayed";
  EXPECT_TRUE(WaitFor([&] { return IsShownOnScreen(m_display, window); }, 30s))
      << "the window is not shown\n" << DescribeTopLevels(m_display);
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kProgramStart), 0);
  std::filesystem::remove(clip);
}

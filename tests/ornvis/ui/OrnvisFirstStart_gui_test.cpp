// The program's first start under a window manager that is slow to map, as a busy machine makes one: the
// window shows, the source start hides it a moment later, and with no webcam the "no webcam" box comes up
// while the window manager carries out the first map only then, and the withdrawal after it. Once the box
// is answered the main window must be on the screen. The window manager is the test's own: it answers the
// toolkit's frame-extents question at once and carries out every map request and every withdrawal a fixed
// time late, strictly in order, so that the order of events a loaded machine produces now and then comes
// every time: the window's first map reaches the program before the withdrawal the program asked after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "ornvis/engine/Log.h"
#include "platform/base/KnownFolders.h"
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

constexpr std::chrono::milliseconds kWindowManagerDelay = 1500ms;

// Manages the test's display: maps each window `mapDelay` after its request and withdraws it `mapDelay`
// after its program asks (the requests behind it wait, as behind a busy window manager), resizes as asked,
// and says that it answers _NET_REQUEST_FRAME_EXTENTS (with no frame), which the toolkit waits for before
// it maps a new window.
class CSlowWindowManager : public CDisplayClient {
 public:
  explicit CSlowWindowManager(std::chrono::milliseconds mapDelay) : m_mapDelay(mapDelay) {
    if (m_display == nullptr) return;
    const Window root = DefaultRootWindow(m_display);
    XSelectInput(m_display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    m_check = XCreateSimpleWindow(m_display, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom window = XA_WINDOW;
    XChangeProperty(m_display, root, Intern("_NET_SUPPORTING_WM_CHECK"), window, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&m_check), 1);
    XChangeProperty(m_display, m_check, Intern("_NET_SUPPORTING_WM_CHECK"), window, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&m_check), 1);
    const char name[] = "slow";
    XChangeProperty(m_display, m_check, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
    Atom supported[] = {Intern("_NET_SUPPORTED"), Intern("_NET_SUPPORTING_WM_CHECK"),
                        Intern("_NET_REQUEST_FRAME_EXTENTS"), Intern("_NET_FRAME_EXTENTS")};
    XChangeProperty(m_display, root, Intern("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(supported), 4);
    XSync(m_display, False);
    Start();
  }
  ~CSlowWindowManager() override { Stop(); }

  bool Running() const { return Started(); }

 private:
  Atom Intern(const char* name) { return XInternAtom(m_display, name, False); }

  void Handle(const XEvent& event) override {
    switch (event.type) {
      case MapRequest: {
        WaitOutTheDelay();
        SetWmState(event.xmaprequest.window, NormalState);
        XMapWindow(m_display, event.xmaprequest.window);
        return;
      }
      case UnmapNotify:
        // A program withdraws its window with a synthetic unmap sent to the root (ICCCM 4.1.4).
        if (event.xunmap.send_event && event.xunmap.event == DefaultRootWindow(m_display)) {
          WaitOutTheDelay();
          XUnmapWindow(m_display, event.xunmap.window);
          XDeleteProperty(m_display, event.xunmap.window, Intern("WM_STATE"));
        }
        return;
      case ConfigureRequest: {
        const XConfigureRequestEvent& request = event.xconfigurerequest;
        XWindowChanges changes{};
        changes.x = request.x;
        changes.y = request.y;
        changes.width = request.width;
        changes.height = request.height;
        changes.border_width = request.border_width;
        changes.sibling = request.above;
        changes.stack_mode = request.detail;
        XConfigureWindow(m_display, request.window, static_cast<unsigned>(request.value_mask), &changes);
        return;
      }
      case ClientMessage:
        if (event.xclient.message_type == Intern("_NET_REQUEST_FRAME_EXTENTS")) {
          long none[4] = {0, 0, 0, 0};
          XChangeProperty(m_display, event.xclient.window, Intern("_NET_FRAME_EXTENTS"), XA_CARDINAL, 32,
                          PropModeReplace, reinterpret_cast<unsigned char*>(none), 4);
        }
        return;
      default:
        return;
    }
  }

  void WaitOutTheDelay() {
    const auto due = std::chrono::steady_clock::now() + m_mapDelay;
    while (std::chrono::steady_clock::now() < due) std::this_thread::sleep_for(10ms);
  }

  void SetWmState(Window window, long state) {
    long data[2] = {state, 0};
    const Atom wmState = Intern("WM_STATE");
    XChangeProperty(m_display, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
  }

  std::chrono::milliseconds m_mapDelay;
  Window m_check = 0;
};

// The main window (the largest window named "Ornvis": its boxes share the name) on the screen at its width.
bool MainWindowShown(Display* display) {
  const Window window = FindTopLevel(display, "Ornvis");
  XWindowAttributes attributes;
  return window != 0 && ReadAttributes(display, window, &attributes) && attributes.width >= 600 &&
         IsShownOnScreen(display, window);
}

}  // namespace

TEST(OrnvisFirstStart, TheWindowIsOnTheScreenOnceTheNoWebcamBoxIsAnsweredUnderASlowWindowManager) {
  ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
  CSlowWindowManager manager(kWindowManagerDelay);
  ASSERT_TRUE(manager.Running());
  Display* probe = OpenProbeDisplay();
  ASSERT_NE(probe, nullptr);
  // A few starts in a row, each a first start (no settings, no webcam): the box stays longer than the
  // window manager takes for a map, so the late map of the window comes while the box is up.
  for (int start = 1; start <= 3; ++start) {
    std::filesystem::remove(DefaultLogPath());
    std::filesystem::remove(GetRoamingAppDataFolder(false) + "/Ornvis/Ornvis.arc");
    const std::map<std::string, std::string> slowBox{{"ORNVIS_MSGBOX_AUTOCLOSE_MS", "3000"}};
    COrnvisProcess ornvis(slowBox);
    ASSERT_TRUE(WaitForLog("No webcam for capture", kProgramStart)) << "start " << start << "\n" << ReadOrnvisLog();
    EXPECT_TRUE(WaitFor([&] { return MainWindowShown(probe); }, 30s))
        << "start " << start << ": the main window is not on the screen\n" << DescribeTopLevels(probe);
    // The window manager may still have requests of the program's from before the show to carry out, each
    // late: what counts is where the window ends up, and that it stays there.
    std::this_thread::sleep_for(2 * kWindowManagerDelay + 1s);
    EXPECT_TRUE(WaitFor([&] { return MainWindowShown(probe); }, 10s))
        << "start " << start << ": the main window left the screen for good\n" << DescribeTopLevels(probe);
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(MainWindowShown(probe)) << "start " << start << "\n" << DescribeTopLevels(probe);
    ASSERT_TRUE(CloseOrnvisWindow());
    ASSERT_EQ(ornvis.WaitForExit(kProgramStart), 0);
  }
  CloseProbeDisplay(probe);
}

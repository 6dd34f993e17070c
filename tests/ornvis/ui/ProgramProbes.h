#pragma once
// What the periphery's program tests share: the virtual camera as another process reads it (ornvis-vcam),
// the program's windows on the X server (the window tree, read in ProgramProbes.cpp over connections that
// take a window gone meanwhile for no failure), and the pointer driven through the server's XTest
// extension, as a user's mouse would. Include after gtest: Xlib's macros clash with its names.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "outside/vcam/VcamClient.h"
#include "tests/outside/vcam/VcamCli.h"

// Last: Xlib's macros (Status, None, IsViewable...) clash with names above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace probes {

using namespace std::chrono_literals;

// Frames the device received at 320x240, as ornvis-vcam counts them (-1: not listed).
inline long DeliveredFrames() {
  const std::string text = "\n" + RunVcamCli({"counts"}).output;
  const size_t at = text.find("\n320x240 ");
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + 9);
}

// Waits for `count` frames after the ones delivered so far; false when they do not come.
inline bool WaitForNewFrames(long count, std::chrono::seconds limit = 60s) {
  const long before = DeliveredFrames();
  const auto end = std::chrono::steady_clock::now() + limit;
  while (DeliveredFrames() < before + count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// What a camera client sees at 320x240 once new frames have come, top row first (B, G, R); empty when
// nothing could be read. A copy is kept beside the build for whoever looks into a failure.
inline cv::Mat ClientPicture(const std::string& label) {
  if (!WaitForNewFrames(3)) return cv::Mat();
  const std::string path = (std::filesystem::temp_directory_path() /
                            (std::to_string(getpid()) + "-" + label + "-320x240.png")).string();
  if (RunVcamCli({"save", "320x240", path}).exitCode != kVcamExitOk) return cv::Mat();
  cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  std::error_code ignored;
  std::filesystem::copy_file(path, std::string(ORN_BIN_DIR) + "/../camera-" + label + ".png",
                             std::filesystem::copy_options::overwrite_existing, ignored);
  std::filesystem::remove(path, ignored);
  return image;
}

// A connection of the test's own to the test's server, whose requests on a window that went away between
// being listed and being read fail quietly (the call reports the failure and the caller skips the window)
// instead of ending the test. Other connections, the toolkit's among them, keep their own error handling.
Display* OpenProbeDisplay();
void CloseProbeDisplay(Display* display);

// The children of the root window, bottom of the stacking order first.
std::vector<Window> TopLevels(Display* display);
// WM_NAME, or empty.
std::string WindowName(Display* display, Window window);
// The window's place and size on the screen and its map state; false when it is gone.
bool ReadAttributes(Display* display, Window window, XWindowAttributes* attributes);
bool IsShownOnScreen(Display* display, Window window);
// The WM_STATE a window manager gave the window (1 normal, 3 iconic), or 0 when none.
long WmState(Display* display, Window window);
// The process that made the window (_NET_WM_PID), or 0 when it does not say.
long WindowPid(Display* display, Window window);

// The largest top-level window with this name (WM_NAME), or 0: the toolkit also names its small helper
// windows after the program.
Window FindTopLevel(Display* display, const std::string& name);
// The first mapped top-level window (bottom of the stack first) whose attributes pass, or 0.
Window FindMappedTopLevel(Display* display, const std::function<bool(Window, const XWindowAttributes&)>& pass);
// The top-level windows, for a failure's message: id, name, place, size and map state.
std::string DescribeTopLevels(Display* display);

// Polls until done() holds (true) or the limit passes (false).
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The whole screen as the server shows it, top row first (B, G, R).
inline cv::Mat ScreenPicture(Display* display) {
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return cv::Mat();
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(pixel & 0xFF), static_cast<uchar>((pixel >> 8) & 0xFF),
                                              static_cast<uchar>((pixel >> 16) & 0xFF));
    }
  }
  XDestroyImage(image);
  return picture;
}

// The pointer through the XTest extension, reached at run time so that the tests need only the library
// the toolkit already brings. Events reach whatever window lies under the pointer, in any process.
class CFakePointer {
 public:
  explicit CFakePointer(Display* display) : m_display(display) {
    // Never unloaded: the extension leaves a hook in the display that runs when the display closes.
    m_library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (m_library == nullptr) return;
    m_motion = reinterpret_cast<MotionFn>(dlsym(m_library, "XTestFakeMotionEvent"));
    m_button = reinterpret_cast<ButtonFn>(dlsym(m_library, "XTestFakeButtonEvent"));
  }
  CFakePointer(const CFakePointer&) = delete;
  CFakePointer& operator=(const CFakePointer&) = delete;

  bool Ready() const { return m_motion != nullptr && m_button != nullptr; }
  // Each event is given time to arrive on its own: the toolkit merges motions that queue up.
  void MoveTo(int x, int y) {
    m_motion(m_display, -1, x, y, 0);
    Settle();
  }
  void Press(unsigned button) {
    m_button(m_display, button, True, 0);
    Settle();
  }
  void Release(unsigned button) {
    m_button(m_display, button, False, 0);
    Settle();
  }
  void Click(unsigned button) {
    Press(button);
    Release(button);
  }
  // Wheel notches: away from the user (zoom in) are button 4, toward the user button 5.
  void Wheel(int notches) {
    for (int i = 0; i < std::abs(notches); ++i) Click(notches > 0 ? 4 : 5);
  }
  // A press at (x, y), `moves` motions of (dx, dy) each, and a release.
  void Drag(int x, int y, int dx, int dy, int moves) {
    MoveTo(x, y);
    Press(1);
    for (int i = 1; i <= moves; ++i) MoveTo(x + dx * i, y + dy * i);
    Release(1);
  }

 private:
  void Settle() {
    XFlush(m_display);
    std::this_thread::sleep_for(40ms);
  }
  using MotionFn = int (*)(Display*, int, int, int, unsigned long);
  using ButtonFn = int (*)(Display*, unsigned, int, unsigned long);
  Display* m_display;
  void* m_library = nullptr;  // kept loaded (see the constructor)
  MotionFn m_motion = nullptr;
  ButtonFn m_button = nullptr;
};

// The keyboard through the same extension: keys reach the window that has the focus, as a user's typing does.
class CFakeKeyboard {
 public:
  explicit CFakeKeyboard(Display* display) : m_display(display) {
    void* library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);  // never unloaded, as above
    if (library != nullptr) m_key = reinterpret_cast<KeyFn>(dlsym(library, "XTestFakeKeyEvent"));
  }
  CFakeKeyboard(const CFakeKeyboard&) = delete;
  CFakeKeyboard& operator=(const CFakeKeyboard&) = delete;

  bool Ready() const { return m_key != nullptr; }
  // One key pressed and let go, with Shift held where the key's symbol needs it; false when no key of the
  // keyboard gives the symbol.
  bool Tap(KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(m_display, symbol);
    if (code == 0) return false;
    const bool shift = XkbKeycodeToKeysym(m_display, code, 0, 0) != symbol;
    const KeyCode shiftCode = XKeysymToKeycode(m_display, XK_Shift_L);
    if (shift) Send(shiftCode, true);
    Send(code, true);
    Send(code, false);
    if (shift) Send(shiftCode, false);
    return true;
  }
  // Printable ASCII text, key by key (their symbols are their codes).
  bool Type(const std::string& text) {
    for (char c : text)
      if (c < 0x20 || c > 0x7E || !Tap(static_cast<KeySym>(c))) return false;
    return true;
  }

 private:
  void Send(KeyCode code, bool press) {
    m_key(m_display, code, press ? True : False, 0);
    XFlush(m_display);
    std::this_thread::sleep_for(40ms);
  }
  using KeyFn = int (*)(Display*, unsigned, int, unsigned long);
  Display* m_display;
  KeyFn m_key = nullptr;
};

}  // namespace probes

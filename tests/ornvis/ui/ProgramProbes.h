#pragma once
// What the periphery's program tests share: the virtual camera as another process reads it (ornvis-vcam),
// the program's window on the X server, and the pointer driven through the server's XTest extension, as a
// user's mouse would. Include after gtest: Xlib's macros clash with its names.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "outside/vcam/VcamClient.h"
#include "tests/outside/vcam/VcamCli.h"

// Last: Xlib's macros (Status, None, IsViewable...) clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// The largest top-level window with this name (WM_NAME), or 0: the toolkit also names its small helper
// windows after the program.
inline Window FindTopLevel(Display* display, const std::string& name) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  long foundArea = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count; ++i) {
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) == 0 || title == nullptr) continue;
    XWindowAttributes attributes{};
    const long area = name == title && XGetWindowAttributes(display, children[i], &attributes) != 0
                          ? static_cast<long>(attributes.width) * attributes.height
                          : 0;
    if (area > foundArea) found = children[i], foundArea = area;
    XFree(title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The top-level windows, for a failure's message: id, name, size and whether they are shown.
inline std::string DescribeTopLevels(Display* display) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::string text;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return text;
  for (unsigned i = 0; i < count; ++i) {
    char* title = nullptr;
    XWindowAttributes a{};
    XGetWindowAttributes(display, children[i], &a);
    const bool named = XFetchName(display, children[i], &title) != 0 && title != nullptr;
    text += std::to_string(children[i]) + " \"" + (named ? title : "") + "\" " + std::to_string(a.width) + "x" +
            std::to_string(a.height) + " map_state " + std::to_string(a.map_state) + "\n";
    if (named) XFree(title);
  }
  if (children != nullptr) XFree(children);
  return text;
}

inline bool IsShownOnScreen(Display* display, Window window) {
  XWindowAttributes attributes{};
  return window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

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

}  // namespace probes

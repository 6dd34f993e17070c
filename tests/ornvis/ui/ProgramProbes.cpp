// The X side of the program tests' probes: the window tree as the server has it, read over connections
// of the test's own on which a window gone between listing and reading is no failure of the test.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>

#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/ornvis/ui/ProgramProbes.h"

#include <X11/Xatom.h>

namespace probes {

namespace {

// The probes' connections. Read by the error handler without a lock: Xlib calls it with a display of its
// own locked, and a lock here could then wait on a thread that waits for that display.
std::array<std::atomic<Display*>, 16> g_probeDisplays{};
XErrorHandler g_previousHandler = nullptr;
std::once_flag g_handlerInstalled;

bool IsProbeDisplay(Display* display) {
  for (const std::atomic<Display*>& d : g_probeDisplays) {
    if (d.load() == display) return true;
  }
  return false;
}

// A window destroyed by its program after XQueryTree listed it gives BadWindow (or BadDrawable) to the
// next request about it. On a probe's connection that only means "gone"; everything else goes on to the
// handler that was there before (the toolkit's own, in a test that runs one in-process).
int OnXError(Display* display, XErrorEvent* error) {
  const bool vanished = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (vanished && IsProbeDisplay(display)) return 0;
  return g_previousHandler != nullptr ? g_previousHandler(display, error) : 0;
}

}  // namespace

Display* OpenProbeDisplay() {
  std::call_once(g_handlerInstalled, [] { g_previousHandler = XSetErrorHandler(OnXError); });
  Display* display = XOpenDisplay(TestDisplay().c_str());
  if (display == nullptr) return nullptr;
  for (std::atomic<Display*>& slot : g_probeDisplays) {
    Display* empty = nullptr;
    if (slot.compare_exchange_strong(empty, display)) return display;
  }
  ADD_FAILURE() << "more than " << g_probeDisplays.size() << " probe connections at once";
  XCloseDisplay(display);
  return nullptr;
}

void CloseProbeDisplay(Display* display) {
  if (display == nullptr) return;
  XCloseDisplay(display);
  for (std::atomic<Display*>& slot : g_probeDisplays) {
    Display* expected = display;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

std::vector<Window> TopLevels(Display* display) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> windows;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return windows;
  windows.assign(children, children + count);
  if (children != nullptr) XFree(children);
  return windows;
}

std::string WindowName(Display* display, Window window) {
  char* title = nullptr;
  if (XFetchName(display, window, &title) == 0 || title == nullptr) return std::string();
  std::string name = title;
  XFree(title);
  return name;
}

bool ReadAttributes(Display* display, Window window, XWindowAttributes* attributes) {
  *attributes = XWindowAttributes{};
  return window != 0 && XGetWindowAttributes(display, window, attributes) != 0;
}

bool IsShownOnScreen(Display* display, Window window) {
  XWindowAttributes attributes{};
  return ReadAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

namespace {

// The first 32-bit item of a property, or 0.
long FirstItem(Display* display, Window window, const char* property, Atom type) {
  Atom actualType = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  long value = 0;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1, False, type, &actualType,
                         &format, &items, &after, &data) == Success &&
      data != nullptr) {
    if (items >= 1 && format == 32) value = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return value;
}

}  // namespace

long WmState(Display* display, Window window) {
  return FirstItem(display, window, "WM_STATE", XInternAtom(display, "WM_STATE", False));
}

long WindowPid(Display* display, Window window) { return FirstItem(display, window, "_NET_WM_PID", XA_CARDINAL); }

Window FindTopLevel(Display* display, const std::string& name) {
  Window found = 0;
  long foundArea = 0;
  for (Window window : TopLevels(display)) {
    XWindowAttributes a{};
    if (WindowName(display, window) != name || !ReadAttributes(display, window, &a)) continue;
    const long area = static_cast<long>(a.width) * a.height;
    if (area > foundArea) found = window, foundArea = area;
  }
  return found;
}

Window FindMappedTopLevel(Display* display, const std::function<bool(Window, const XWindowAttributes&)>& pass) {
  for (Window window : TopLevels(display)) {
    XWindowAttributes a{};
    if (ReadAttributes(display, window, &a) && a.map_state == IsViewable && pass(window, a)) return window;
  }
  return 0;
}

std::string DescribeTopLevels(Display* display) {
  std::string text;
  for (Window window : TopLevels(display)) {
    XWindowAttributes a{};
    if (!ReadAttributes(display, window, &a)) continue;
    text += std::to_string(window) + " \"" + WindowName(display, window) + "\" " + std::to_string(a.width) + "x" +
            std::to_string(a.height) + "+" + std::to_string(a.x) + "+" + std::to_string(a.y) + " map_state " +
            std::to_string(a.map_state) + (a.override_redirect ? " override-redirect" : "") + "\n";
  }
  return text;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

}  // namespace probes

#include "platform/devices/XErrorTrap.h"

#include <X11/Xlib.h>

namespace {
std::mutex g_trapLock;  // one trap at a time: the handler below is process-wide
Display* g_trappedDisplay = nullptr;
int g_firstError = 0;
bool g_failed = false;
XErrorHandler g_previous = nullptr;
XIOErrorHandler g_previousIO = nullptr;

int TrapError(Display* display, XErrorEvent* event) {
  if (display != g_trappedDisplay) return g_previous != nullptr ? g_previous(display, event) : 0;
  if (!g_failed) g_firstError = event->error_code;
  g_failed = true;
  return 0;
}

// Xlib's default I/O error handler ends the process; for the trapped connection returning is enough (Xlib
// then calls the connection's exit handler, set below to do nothing).
int TrapIOError(Display* display) {
  if (display != g_trappedDisplay && g_previousIO != nullptr) return g_previousIO(display);
  return 0;
}

// Called by Xlib instead of exit() once a connection is lost (the I/O error handler ran before it). The
// connection stays marked as dead, so further requests on it return at once.
void IgnoreConnectionLoss(Display*, void*) {}
}  // namespace

CXErrorTrap::CXErrorTrap(Display* display) : m_lock(g_trapLock), m_display(display) {
  g_trappedDisplay = display;
  g_failed = false;
  g_firstError = 0;
  g_previous = XSetErrorHandler(&TrapError);
  g_previousIO = XSetIOErrorHandler(&TrapIOError);
}

CXErrorTrap::~CXErrorTrap() {
  XSync(m_display, False);
  XSetErrorHandler(g_previous);
  XSetIOErrorHandler(g_previousIO);
  g_trappedDisplay = nullptr;
}

bool CXErrorTrap::Failed() {
  XSync(m_display, False);
  const bool failed = g_failed;
  g_failed = false;
  return failed;
}

int CXErrorTrap::FirstError() const { return g_firstError; }

void CXErrorTrap::SurviveConnectionLoss(Display* display) {
  XSetIOErrorExitHandler(display, &IgnoreConnectionLoss, nullptr);
}

void CXErrorTrap::CloseDisplay(Display* display) {
  std::lock_guard lock(g_trapLock);
  g_trappedDisplay = display;
  const XErrorHandler previous = XSetErrorHandler(&TrapError);
  const XIOErrorHandler previousIO = XSetIOErrorHandler(&TrapIOError);
  g_previous = previous;
  g_previousIO = previousIO;
  XCloseDisplay(display);
  XSetErrorHandler(previous);
  XSetIOErrorHandler(previousIO);
  g_trappedDisplay = nullptr;
}

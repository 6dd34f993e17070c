/*
 * Starts and ends wxWidgets by hand and pumps its event loop in short rounds, so that a test keeps
 * control between events. StartWxTestApp must have succeeded before anything is pumped, because
 * the pumping uses the loop it creates.
 */
#include "tests/platform/ui/WxTestLoop.h"

#include <cstdio>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>

#include "platform/ui/wx/WxUiThread.h"

namespace {
wxGUIEventLoop* g_loop = nullptr;
wxEventLoopActivator* g_activator = nullptr;
}  // namespace

bool StartWxTestApp(const char* programName) {
  wxApp::SetInstance(new wxApp());
  // Static storage keeps the arguments valid after this function has returned.
  static int argc = 1;
  static char name[64] = {};
  std::snprintf(name, sizeof name, "%s", programName);
  static char* argv[] = {name, nullptr};
  if (!wxEntryStart(argc, argv)) return false;
  wxTheApp->CallOnInit();
  wxInitAllImageHandlers();
  g_loop = new wxGUIEventLoop;
  g_activator = new wxEventLoopActivator(g_loop);
  InstallWxUiThread();
  return true;
}

void StopWxTestApp() {
  UninstallWxUiThread();
  delete g_activator;
  delete g_loop;
  g_activator = nullptr;
  g_loop = nullptr;
  wxTheApp->OnExit();
  wxEntryCleanup();
}

bool PumpWxUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Waits 20 ms at most, so done() and the deadline are looked at again even when no event
    // arrives.
    g_loop->DispatchTimeout(20);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
  return true;
}

void PumpWx(std::chrono::milliseconds total) {
  PumpWxUntil([] { return false; }, total);
}

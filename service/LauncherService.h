#pragma once
// The launcher's service routine and control handler: it waits for the virtual camera device's run
// request and, when the main program does not run, starts it in the user's session. Everything it asks
// of the system comes through LauncherServices, so the routine runs the same against fakes.
#include <atomic>
#include <functional>
#include <string>

#include "include/VirtualCameraControl.h"
#include "platform/base/Event.h"
#include "service/ServiceStatus.h"

struct LauncherServices {
  std::function<std::string()> serviceDirectory;                  // empty: unknown
  std::function<IVirtualCameraControl*()> findDevice;              // a reference the caller owns; null: none
  std::function<DWORD(const std::string& name)> findProcess;      // 0: not running
  std::function<bool(const std::string& path)> startInUserSession;
  std::function<void(const std::string& text)> debugOutput;
  DWORD pollPeriodMs = 3000;
};

class CLauncherService {
 public:
  CLauncherService(LauncherServices services, ServiceStatusSink sink)
      : m_services(std::move(services)), m_status(std::move(sink)) {}

  // Runs until stopped, or until the device cannot be found or read; reports STOPPED last, on every way
  // out.
  void ServiceMain();
  // STOP: reports STOP_PENDING and wakes the polling loop at once; the loop's end reports STOPPED. Any other
  // control reports the current state again. Safe from any thread.
  void ServiceCtrlHandler(DWORD control);

  DWORD CurrentState() const { return m_status.CurrentState(); }

 private:
  void PollRunRequests(IVirtualCameraControl* device, const std::string& programPath);
  void Debug(const std::string& text);

  LauncherServices m_services;
  CServiceStatus m_status;
  CEvent m_stopRequested{true, false};
};

// The real services: the device through the system device enumerator, /proc, the session launcher and
// the standard error (the journal, under the service manager).
LauncherServices SystemLauncherServices();

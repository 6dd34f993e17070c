#include "service/LauncherService.h"

#include <cstdio>

#include "platform/base/Time.h"
#include "service/ProcessFinder.h"
#include "service/ServiceDirectory.h"
#include "service/UserSessionLauncher.h"
#include "service/VirtualCameraFinder.h"

void CLauncherService::ServiceMain() {
  m_status.ReportStatus(SERVICE_START_PENDING, 4000);
  m_status.ReportStatus(SERVICE_RUNNING, 0);
  const std::string folder = m_services.serviceDirectory ? m_services.serviceDirectory() : std::string();
  if (folder.empty()) {
    Debug("Service folder not found");
    m_status.ReportStatus(SERVICE_STOPPED, 0);
    return;
  }
  const std::string programPath = folder + kMainProgramFileName;
  IVirtualCameraControl* device = m_services.findDevice ? m_services.findDevice() : nullptr;
  if (device == nullptr) {
    Debug("No proxy");
    m_status.ReportStatus(SERVICE_STOPPED, 0);
    return;
  }
  PollRunRequests(device, programPath);
  device->Release();
  m_status.ReportStatus(SERVICE_STOPPED, 0);
}

void CLauncherService::PollRunRequests(IVirtualCameraControl* device, const std::string& programPath) {
  // A stop that came before the loop (even before RUNNING was reported) is seen here too.
  while (m_status.CurrentState() == SERVICE_RUNNING && !m_stopRequested.Check()) {
    LONG request = 0;
    if (FAILED(device->GetRunRequest(&request))) {
      Sleep(0);
      return;
    }
    if (request != 0) {
      if (FAILED(device->SetRunRequest(0))) {
        Sleep(0);
        return;
      }
      if (m_services.findProcess(kMainProgramFileName) == 0 && !m_services.startInUserSession(programPath))
        Debug("Could not start " + programPath);
    }
    // The stop request ends the wait at once instead of after the period.
    if (m_stopRequested.Wait(m_services.pollPeriodMs) == WAIT_OBJECT_0) return;
  }
}

void CLauncherService::ServiceCtrlHandler(DWORD control) {
  if (control != SERVICE_CONTROL_STOP) {
    m_status.ReportStatusUnlessStopped(m_status.CurrentState(), 0);
    return;
  }
  // STOPPED is the service routine's to report, once its loop has ended and the device is released.
  m_status.ReportStatusUnlessStopped(SERVICE_STOP_PENDING, 0);
  m_stopRequested.Set();
}

void CLauncherService::Debug(const std::string& text) {
  if (m_services.debugOutput) m_services.debugOutput(text);
}

LauncherServices SystemLauncherServices() {
  LauncherServices services;
  services.serviceDirectory = &GetServiceDirectory;
  services.findDevice = &FindVirtualCameraDevice;
  services.findProcess = [](const std::string& name) { return FindProcess(name); };
  services.startInUserSession = &StartInUserSession;
  // Under the service manager the standard error goes to the journal.
  services.debugOutput = [](const std::string& text) { std::fprintf(stderr, "OrnvisService: %s\n", text.c_str()); };
  return services;
}

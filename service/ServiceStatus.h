#pragma once
// The launcher's status as the service manager sees it: the state, what it accepts, the check point of a
// pending state. Reports are serialised, since the control handler and the service's own thread both make
// them; where a report goes (systemd, a test) is the sink's business.
#include <atomic>
#include <functional>
#include <mutex>

#include "platform/base/WinTypes.h"

enum ServiceState : DWORD {
  SERVICE_STOPPED = 1,
  SERVICE_START_PENDING = 2,
  SERVICE_STOP_PENDING = 3,
  SERVICE_RUNNING = 4,
};

inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x1;
inline constexpr DWORD SERVICE_CONTROL_STOP = 0x1;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 0x4;

struct SERVICE_STATUS {
  DWORD dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  DWORD dwCurrentState = SERVICE_STOPPED;
  DWORD dwControlsAccepted = 0;
  DWORD dwWin32ExitCode = 0;
  DWORD dwServiceSpecificExitCode = 0;
  DWORD dwCheckPoint = 0;
  DWORD dwWaitHint = 0;
};

using ServiceStatusSink = std::function<void(const SERVICE_STATUS&)>;

class CServiceStatus {
 public:
  explicit CServiceStatus(ServiceStatusSink sink) : m_sink(std::move(sink)) {}

  // Sets the state and hands the record to the sink: controls accepted STOP unless START_PENDING; check
  // point 0 for RUNNING and STOPPED, else the next value of the counter.
  void ReportStatus(DWORD state, DWORD waitHint);
  // The same, except once STOPPED has been reported: a control that comes after the end changes nothing.
  void ReportStatusUnlessStopped(DWORD state, DWORD waitHint);
  DWORD CurrentState() const { return m_state.load(); }

 private:
  void ReportLocked(DWORD state, DWORD waitHint);

  ServiceStatusSink m_sink;
  std::mutex m_lock;  // the record and the counter; held while the sink runs, so reports arrive in order
  SERVICE_STATUS m_status;
  DWORD m_checkPoint = 1;
  bool m_stoppedReported = false;
  std::atomic<DWORD> m_state{SERVICE_STOPPED};  // read by the polling loop without the lock
};

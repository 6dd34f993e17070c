/*
 * Fills the launcher's status record and hands it to the sink, one report at a time under the
 * lock.
 */
#include "service/ServiceStatus.h"

void CServiceStatus::ReportStatus(DWORD state, DWORD waitHint) {
  std::lock_guard<std::mutex> guard(m_lock);
  ReportLocked(state, waitHint);
}

void CServiceStatus::ReportStatusUnlessStopped(DWORD state, DWORD waitHint) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_stoppedReported) ReportLocked(state, waitHint);
}

void CServiceStatus::ReportLocked(DWORD state, DWORD waitHint) {
  m_state = state;
  if (state == SERVICE_STOPPED) m_stoppedReported = true;
  m_status.dwCurrentState = state;
  m_status.dwWin32ExitCode = 0;
  m_status.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP;
  m_status.dwWaitHint = waitHint;
  // The counter runs on across states: START_PENDING reports 1, RUNNING 0, then STOP_PENDING 2.
  m_status.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : m_checkPoint++;
  if (m_sink) m_sink(m_status);
}

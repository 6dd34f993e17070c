/*
 * Tracks the finishing of one recording file in a single static object whose members m_lock
 * guards. Begin resets it for a new file, Fail and the callbacks gather reasons and log lines, and
 * Report or ReportLeftUnfinished closes it through Say. m_bPending gates every step after Begin,
 * so a repeated report or a late callback changes nothing.
 */
#include "ornvis/ui/RecordFinish.h"

#include "ornvis/ui/BroadcastModule.h"
#include "ornvis/ui/StreamHost.h"

CRecordFinish& CRecordFinish::The() {
  static CRecordFinish finish;
  return finish;
}

void CRecordFinish::Begin(IStreamHost* host, const std::string& path, const std::string& failedWhileRunning) {
  CRecordFinish& f = The();
  std::lock_guard<std::mutex> lock(f.m_lock);
  f.m_pHost = host;
  f.m_strPath = path;
  f.m_strFailure = failedWhileRunning;
  // Report compares the final length with this one. If 20 bytes were known here and "disk full"
  // arrives later, the text grows to 30 with its line break, and the user gets a box; at 20 still,
  // only the log is written.
  f.m_nShownFailure = failedWhileRunning.size();
  f.m_strLog.clear();
  f.m_bPending = true;
}

void CRecordFinish::Fail(const std::string& text) {
  CRecordFinish& f = The();
  std::lock_guard<std::mutex> lock(f.m_lock);
  if (!f.m_bPending) return;
  if (!f.m_strFailure.empty()) f.m_strFailure += '\n';
  f.m_strFailure += text;
}

void CRecordFinish::OnParentLog(void* pParent, const char* text) {
  CCallbackInProgress running;
  if (pParent == nullptr || text == nullptr || *text == '\0') return;
  CRecordFinish& f = The();
  std::lock_guard<std::mutex> lock(f.m_lock);
  if (!f.m_bPending) return;
  f.m_strLog += text;
  // back() needs a non-empty string, which the test for an empty text above ensures. The added
  // line break keeps separate messages from running together.
  if (f.m_strLog.back() != '\n') f.m_strLog += '\n';
}

void CRecordFinish::OnAbnormalEnd(void* pParent, const char* text) {
  CCallbackInProgress running;
  if (pParent == nullptr) return;
  // Fail takes m_lock itself, so this callback must not hold it: the mutex is not recursive.
  Fail(text != nullptr ? text : "");
}

void CRecordFinish::Say(const std::string& outcome, bool failed) {
  // Under m_lock: the host's log takes its own lock and never calls back here.
  if (m_pHost != nullptr) {
    if (!m_strLog.empty()) m_pHost->LogFromAnyThread(m_strLog);
    m_pHost->LogFromAnyThread(outcome);
    if (failed) m_pHost->ShowErrorFromAnyThread(outcome, true);
  }
  m_strLog.clear();
  m_bPending = false;
}

void CRecordFinish::Report() {
  CRecordFinish& f = The();
  std::lock_guard<std::mutex> lock(f.m_lock);
  if (!f.m_bPending) return;
  if (f.m_strFailure.empty()) {
    f.Say("Record: the file " + f.m_strPath + " is finished", false);
  } else {
    // A reason the user was shown while the recording ran gets no second box; one that came with the finishing
    // does.
    f.Say("Record: the file " + f.m_strPath + " could not be finished: " + f.m_strFailure,
          f.m_strFailure.size() > f.m_nShownFailure);
  }
}

void CRecordFinish::ReportLeftUnfinished() {
  CRecordFinish& f = The();
  std::lock_guard<std::mutex> lock(f.m_lock);
  if (!f.m_bPending) return;
  f.Say("Record: the file " + f.m_strPath +
            " is left unfinished: the program was closed while the file was still being written",
        false);
}

std::string CRecordFinish::PendingPath() {
  CRecordFinish& f = The();
  std::lock_guard<std::mutex> lock(f.m_lock);
  return f.m_bPending ? f.m_strPath : std::string();
}

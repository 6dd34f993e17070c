/*
 * Appends entries to the log file and remembers why it last could not. The start and stop lines,
 * Write and Report all pass through AppendEntry, which holds m_cs for the whole append and turns
 * its outcome into the problem text. A later entry that succeeds clears that text.
 */
#include "ornvis/engine/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/base/KnownFolders.h"
#include "platform/base/LogFile.h"

CLog::CLog(const std::string& strPath) : m_strPath(strPath), m_bDisabled(strPath.empty()) {
  if (m_bDisabled) return;
  // Must come before the start line, which would otherwise be deleted along with an oversized
  // file.
  DeleteLogFileIfLargerThan(m_strPath, kMaxStartSize);
  AppendEntry("===Start " + GetTimeStamp() + " ====", false);
}

CLog::~CLog() {
  if (m_bDisabled) return;
  AppendEntry("===Stop " + GetTimeStamp() + " ====", false);
}

bool CLog::Write(const std::string& strText, BOOL bHeader) {
  if (strText.empty() || m_bDisabled) return false;
  return AppendEntry(strText, bHeader != FALSE);
}

void CLog::Report(const std::string& strText) {
  if (strText.empty() || Write(strText, TRUE)) return;
  std::fprintf(stderr, "Ornvis: %s\n", strText.c_str());
}

std::string CLog::GetProblemText() const {
  // The copy is made under the lock, as another thread's append may be changing the string.
  std::lock_guard<CCriticalSection> lock(m_cs);
  return m_strProblem;
}

// Called under m_cs.
void CLog::NoteProblem(const std::string& what, int error) {
  m_strProblem = "Log: " + m_strPath + " " + what + " (" + std::strerror(error) + "); entries are lost.";
  // The text is renewed at each failure, but m_bProblemTold is not reset by a success, so standard
  // error hears of the first one only.
  if (m_bProblemTold) return;
  m_bProblemTold = true;
  std::fprintf(stderr, "Ornvis: %s\n", m_strProblem.c_str());
}

bool CLog::AppendEntry(const std::string& text, bool header) {
  std::lock_guard<CCriticalSection> lock(m_cs);
  // A writer that finds the file taken (the renaming tool appending its own entry) drops its entry rather
  // than wait.
  const LogAppend outcome = AppendLogFileEntry(m_strPath, text, header);
  switch (outcome.result) {
    case LogAppendResult::Written:
      m_strProblem.clear();
      return true;
    case LogAppendResult::Busy:
      // The problem text stays as it was: a file in use is no new problem and does not show that
      // an old one is over.
      return false;
    case LogAppendResult::OpenFailed:
      NoteProblem("cannot be opened", outcome.error);
      return false;
    case LogAppendResult::WriteFailed:
      NoteProblem("cannot be written", outcome.error);
      return false;
  }
  return false;
}

std::string CLog::GetTimeStamp() { return LogTimeStamp(); }

std::string DefaultLogPath() {
  const std::string folder = GetRoamingAppDataFolder(false);
  return folder.empty() ? std::string() : folder + "/Ornvis/Ornvis.log";
}

/*
 * Brackets a run's log entries between a start and a stop line, taking on the owner's identity for
 * each file access and giving it up right after.
 */
#include "tagshift/TagshiftLog.h"

#include "platform/base/KnownFolders.h"
#include "platform/base/LogFile.h"

CTagshiftLog::CTagshiftLog(std::string path, std::optional<InvokingUser> owner)
    : m_path(std::move(path)), m_owner(owner) {
  if (m_path.empty()) return;
  {
    CActAsUserForFiles asUser(m_owner);
    DeleteLogFileIfLargerThan(m_path, kMaxStartSize);
  }
  // The start and stop lines carry their own time stamp, so they go without the header.
  Append("===Start " + LogTimeStamp() + " ====", false);
}

CTagshiftLog::~CTagshiftLog() { Append("===Stop " + LogTimeStamp() + " ====", false); }

void CTagshiftLog::Write(const std::string& text) { Append("Tagshift: " + text, true); }

void CTagshiftLog::Append(const std::string& text, bool header) {
  if (m_path.empty()) return;
  CActAsUserForFiles asUser(m_owner);
  (void)AppendLogFileEntry(m_path, text, header);
}

std::string TagshiftLogPath(const std::optional<InvokingUser>& owner) {
  // Switched before the lookup, so a folder made by it belongs to the user.
  CActAsUserForFiles asUser(owner);
  const std::string folder = GetRoamingAppDataFolder(true);
  return folder.empty() ? std::string() : folder + "/Ornvis/Ornvis.log";
}

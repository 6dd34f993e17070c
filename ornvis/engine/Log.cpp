#include "ornvis/engine/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/KnownFolders.h"
#include "platform/base/Time.h"
#include "platform/base/Unicode.h"

namespace {
// Every LF becomes CR LF, also one that already follows a CR: the file's lines end in CR LF whatever
// the text held, and the text itself is kept as it was.
std::u16string WithCrLf(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 8 + 4);
  for (char16_t unit : text) {
    if (unit == u'\n') out += u'\r';
    out += unit;
  }
  return out;
}

std::vector<unsigned char> LittleEndianBytes(const std::u16string& units) {
  std::vector<unsigned char> bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
  }
  return bytes;
}

bool WriteAll(int fd, const std::vector<unsigned char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void DeleteIfLargerThan(const std::string& path, long long limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_size > limit) ::unlink(path.c_str());
}
}  // namespace

CLog::CLog(const std::string& strPath) : m_strPath(strPath), m_bDisabled(strPath.empty()) {
  if (m_bDisabled) return;
  DeleteIfLargerThan(m_strPath, kMaxStartSize);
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
  std::lock_guard<CCriticalSection> lock(m_cs);
  return m_strProblem;
}

// Called under m_cs.
void CLog::NoteProblem(const std::string& what, int error) {
  m_strProblem = "Log: " + m_strPath + " " + what + " (" + std::strerror(error) + "); entries are lost.";
  if (m_bProblemTold) return;
  m_bProblemTold = true;
  std::fprintf(stderr, "Ornvis: %s\n", m_strProblem.c_str());
}

bool CLog::AppendEntry(const std::string& text, bool header) {
  std::lock_guard<CCriticalSection> lock(m_cs);
  const int fd = ::open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    NoteProblem("cannot be opened", errno);
    return false;
  }
  // The file is exclusive while an entry is written; a writer that finds it taken (the renaming tool
  // appending its own entry) drops its entry rather than wait.
  bool written = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Stamped under the lock, so the stamps in the file never go back.
    const std::string entry = header ? "\n[" + GetTimeStamp() + "]:\n" + text + "\n" : "\n" + text + "\n";
    written = ::lseek(fd, 0, SEEK_END) >= 0 && WriteAll(fd, LittleEndianBytes(WithCrLf(Utf8ToUtf16(entry))));
    if (written) m_strProblem.clear();
    else NoteProblem("cannot be written", errno != 0 ? errno : EIO);
  }
  ::close(fd);
  return written;
}

std::string CLog::GetTimeStamp() {
  const LocalTime now = GetLocalTimeNow();
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%s/%04d at %02d:%02d", now.day, EnglishMonthAbbreviation(now.month), now.year,
                now.hour, now.minute);
  return text;
}

std::string DefaultLogPath() {
  const std::string folder = GetRoamingAppDataFolder(false);
  return folder.empty() ? std::string() : folder + "/Ornvis/Ornvis.log";
}

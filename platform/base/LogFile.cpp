/*
 * Turns one UTF-8 entry into UTF-16LE bytes and appends them under an exclusive flock.
 * AppendLogFileEntry composes the text, then passes it through Utf8ToUtf16, WithCrLf and
 * LittleEndianBytes, in that order, to WriteAll. The size limit stands apart: an append never
 * calls DeleteLogFileIfLargerThan.
 */
#include "platform/base/LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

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

// Low byte first whatever the host's byte order: U+20AC becomes AC 20.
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
    // A signal that arrived before anything was written is no failure: the same range is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

std::string LogTimeStamp() {
  const LocalTime now = GetLocalTimeNow();
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%s/%04d at %02d:%02d", now.day, EnglishMonthAbbreviation(now.month), now.year,
                now.hour, now.minute);
  return text;
}

void DeleteLogFileIfLargerThan(const std::string& path, long long limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_size > limit) ::unlink(path.c_str());
}

LogAppend AppendLogFileEntry(const std::string& path, const std::string& text, bool header) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return {LogAppendResult::OpenFailed, errno};
  LogAppend outcome{LogAppendResult::Busy, 0};
  // The lock belongs to the open file, so the close below releases it too.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    const std::string entry = header ? "\n[" + LogTimeStamp() + "]:\n" + text + "\n" : "\n" + text + "\n";
    // A write that returns 0 sets no errno; clearing it here keeps an older error from being
    // reported in place of EIO.
    errno = 0;
    // The end is sought only under the lock, since another writer may have lengthened the file
    // after the open.
    if (::lseek(fd, 0, SEEK_END) >= 0 && WriteAll(fd, LittleEndianBytes(WithCrLf(Utf8ToUtf16(entry))))) {
      outcome = {LogAppendResult::Written, 0};
    } else {
      outcome = {LogAppendResult::WriteFailed, errno != 0 ? errno : EIO};
    }
  }
  ::close(fd);
  return outcome;
}

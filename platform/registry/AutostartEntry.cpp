/*
 * Keeps the program's autostart setting as a desktop entry in the autostart folder under the
 * roaming folder. Writing encodes the command as an Exec value and puts a whole new file in place;
 * reading takes that value back out and decodes it, provided no key switches the entry off.
 * Writing and deleting report Win32 error codes, reading just success or not.
 */
#include "platform/registry/AutostartEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>

#include "platform/base/KnownFolders.h"
#include "platform/registry/DesktopExec.h"

namespace {
// A desktop entry is a few lines; anything far larger is not ours and is not read whole.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

// Returns a view into the caller's text, which must outlive it. Dropping a trailing '\r' lets
// files with CRLF line ends parse too.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

struct EntryKeys {
  std::optional<std::string> exec;
  bool disabled = false;
};

// The keys that matter, from the [Desktop Entry] group only (other groups may repeat key names).
EntryKeys ParseEntry(std::istream& in) {
  EntryKeys keys;
  bool inMainGroup = false;
  std::size_t consumed = 0;
  for (std::string line; consumed < kMaxEntryBytes && std::getline(in, line);) {
    consumed += line.size() + 1;
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      inMainGroup = text == "[Desktop Entry]";
      continue;
    }
    // Split at the first '=' only: "Exec=app --x=1" gives the key Exec and the value "app --x=1".
    const std::size_t equals = text.find('=');
    if (!inMainGroup || equals == std::string_view::npos) continue;
    const std::string_view key = Trim(text.substr(0, equals));
    const std::string_view value = Trim(text.substr(equals + 1));
    // A repeated Exec replaces the earlier one, whereas a disabling key, once seen, cannot be
    // undone by a later line.
    if (key == "Exec") keys.exec = std::string(value);
    else if (key == "Hidden") keys.disabled = keys.disabled || value == "true";
    else if (key == "X-GNOME-Autostart-enabled") keys.disabled = keys.disabled || value == "false";
  }
  return keys;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes text to path through a temporary file beside it, then renames it into place.
bool ReplaceFile(const std::string& folder, const std::string& path, const std::string& text) {
  // In the same folder, hence normally the same file system, so that rename can swap the file in
  // atomically; mkstemp fills in the X's.
  std::string temp = folder + "/.Ornvis.desktop.XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp creates the file with mode 0600, hence the fchmod. The fsync comes before the rename
  // so that a crash does not leave the final name on a file whose data never reached the disk.
  const bool written = fchmod(fd, 0644) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (written && closed && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}
}  // namespace

std::string AutostartEntryPath() {
  const std::string roaming = GetRoamingAppDataFolder(false);
  return roaming.empty() ? std::string() : roaming + "/autostart/Ornvis.desktop";
}

bool ReadAutostartEntry(std::string* command) {
  const std::string path = AutostartEntryPath();
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const EntryKeys keys = ParseEntry(in);
  // A disabled entry counts as none, and *command is left untouched.
  if (!keys.exec || keys.disabled) return false;
  *command = DecodeDesktopExec(*keys.exec);
  return true;
}

LONG WriteAutostartEntry(const std::string& command) {
  // Encoded first, so a command that cannot be expressed leaves the disk untouched.
  const std::optional<std::string> exec = EncodeDesktopExec(command);
  if (!exec) return ERROR_INVALID_PARAMETER;
  const std::string roaming = GetRoamingAppDataFolder(true);
  if (roaming.empty()) return ERROR_ACCESS_DENIED;
  const std::string folder = roaming + "/autostart";
  if (!CreateFolderTree(folder)) return ERROR_ACCESS_DENIED;
  const std::string text = "[Desktop Entry]\nType=Application\nName=Ornvis\nExec=" + *exec +
                           "\nX-GNOME-Autostart-enabled=true\n";
  return ReplaceFile(folder, folder + "/Ornvis.desktop", text) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG DeleteAutostartEntry() {
  const std::string path = AutostartEntryPath();
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  if (unlink(path.c_str()) == 0) return ERROR_SUCCESS;
  return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
}

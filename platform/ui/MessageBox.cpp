/*
 * Decides who shows a message box and returns the chosen button as a number. A test override comes
 * first, then the toolkit's shower if the caller is on the UI thread, and otherwise a helper
 * process is spawned. The helper takes the request as command-line arguments and answers with its
 * exit status. Both showers sit in one locked store, which the install functions fill and each
 * request reads.
 */
#include "platform/ui/MessageBox.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/UiThread.h"

extern char** environ;

namespace {

struct Showers {
  std::mutex lock;
  MessageBoxShower ui;
  MessageBoxShower override;
};

Showers& TheShowers() {
  static Showers showers;
  return showers;
}

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  // readlink adds no terminator, so the length must come from n.
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string HelperPath() {
  if (const char* path = std::getenv("ORNVIS_MSGBOX_HELPER"); path != nullptr && *path) return path;
  std::string folder = ProgramFolder();
  return folder.empty() ? std::string() : folder + "/ornvis-msgbox";
}

// Waits for the helper; a cancel closes its box (the helper is ended) and gives false.
bool WaitForHelper(pid_t pid, const std::atomic<bool>* cancel, int* status) {
  for (;;) {
    // Without a cancel flag this blocks; with one, WNOHANG gives 0 while the helper runs, and the
    // loop polls every 50 ms.
    const pid_t done = waitpid(pid, status, cancel != nullptr ? WNOHANG : 0);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return false;
    if (cancel != nullptr && cancel->load()) {
      kill(pid, SIGTERM);
      // Reaps the ended helper so that no zombie stays behind; an interrupted wait is repeated.
      while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

void InstallUiMessageBox(MessageBoxShower shower) {
  std::lock_guard<std::mutex> guard(TheShowers().lock);
  TheShowers().ui = std::move(shower);
}

void SetMessageBoxOverride(MessageBoxShower shower) {
  std::lock_guard<std::mutex> guard(TheShowers().lock);
  TheShowers().override = std::move(shower);
}

int ShowMessageBoxInHelper(const MessageBoxRequest& request, const std::atomic<bool>* cancel) {
  std::string helper = HelperPath();
  if (helper.empty()) return 0;
  std::string type = std::to_string(request.type);
  std::vector<char*> argv = {helper.data(), const_cast<char*>("--caption"), const_cast<char*>(request.caption.c_str()),
                             const_cast<char*>("--type"), type.data(), const_cast<char*>("--text"),
                             const_cast<char*>(request.text.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 0;
  int status = 0;
  if (!WaitForHelper(pid, cancel, &status)) return 0;
  // An exit status of 6 comes back as IDYES; a helper ended by a signal gives 0, like a box never
  // shown.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

int MessageBox(HWND /*owner*/, const std::string& text, const std::string& caption, UINT type,
               const std::atomic<bool>* cancel) {
  MessageBoxRequest request{text, caption, type};
  MessageBoxShower shower;
  {
    // The shower is copied out under the lock and called after it is released, so an open box
    // blocks neither other requests nor a change of shower.
    std::lock_guard<std::mutex> guard(TheShowers().lock);
    shower = TheShowers().override;
    if (!shower && IsUiThread()) shower = TheShowers().ui;
  }
  if (shower) return shower(request);
  return ShowMessageBoxInHelper(request, cancel);
}

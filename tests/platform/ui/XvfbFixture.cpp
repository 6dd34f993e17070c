#include "tests/platform/ui/XvfbFixture.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string g_display;

// In the child. A test process that dies (a sanitizer abort, a crash) never stops its server: the server
// must die with it, and must not hold the test's output, or ctest would wait for that pipe for ever.
[[noreturn]] void RunXvfb(const char* const* argv, int readEnd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  close(readEnd);
  const int devNull = open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
  }
  execvp(argv[0], const_cast<char* const*>(argv));
  _exit(127);
}

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_pid = StartXvfbServer("1280x800x24", &g_display);
    if (m_pid == 0) {
      g_display.clear();
      return;
    }
    setenv("DISPLAY", g_display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }

 private:
  pid_t m_pid = 0;
};

}  // namespace

pid_t StartXvfbServer(const char* geometry, std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry, "-nolisten", "tcp", nullptr};
  const pid_t pid = fork();
  if (pid == 0) RunXvfb(argv, fds[0]);
  close(fds[1]);
  // Xvfb writes its display number once it accepts clients; a generous bound only against a hang.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  while (pid > 0 && poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (pid > 0 && number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (pid <= 0 || number.empty()) return 0;
  *display = ":" + number;
  return pid;
}

namespace {
[[maybe_unused]] ::testing::Environment* const g_xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
}  // namespace

std::string TestDisplay() { return g_display; }

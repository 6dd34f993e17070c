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

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
    m_pid = fork();
    if (m_pid == 0) RunXvfb(argv, fds[0]);
    if (m_pid < 0) {
      m_pid = 0;
      close(fds[0]);
      close(fds[1]);
      return;
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients; a generous bound only against a hang.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    g_display = ":" + number;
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
  // In the child. A test process that dies (a sanitizer abort, a crash) never reaches TearDown: the server
  // must die with it, and must not hold the test's output, or ctest would wait for that pipe for ever.
  [[noreturn]] static void RunXvfb(const char* const* argv, int readEnd) {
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

  pid_t m_pid = 0;
};

[[maybe_unused]] ::testing::Environment* const g_xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace

std::string TestDisplay() { return g_display; }

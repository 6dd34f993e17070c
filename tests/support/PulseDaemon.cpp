#include "tests/support/PulseDaemon.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {
// The server was started by the script's shell, not by this process: it is gone when kill(pid, 0) fails
// or it lingers as a zombie for its new parent to collect.
bool Gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  stat >> pidText >> name >> state;
  return state == "Z";
}
}  // namespace

void KeepPulseClientsPrivate() {
  unsetenv("PULSE_SERVER");
  unsetenv("DISPLAY");
}

bool RunShell(const std::string& command) { return std::system(command.c_str()) == 0; }

CPulseDaemon::CPulseDaemon() {
  KeepPulseClientsPrivate();
  if (!RunShell(std::string(ORN_VAUDIO_SCRIPT) + " start >/dev/null 2>&1")) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::ifstream pidFile(std::string(runtime != nullptr ? runtime : "") + "/ornvis-vaudio.pid");
  pidFile >> m_pid;
}

CPulseDaemon::~CPulseDaemon() { Stop(); }

void CPulseDaemon::Stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Gone(m_pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!Gone(m_pid)) kill(m_pid, SIGKILL);
  m_pid = 0;
}

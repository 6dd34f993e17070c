/*
 * Runs helper programs as process groups and makes sure that none outlives its user. SpawnPeer
 * puts each command in a group of its own, and StopPeer signals that group and collects its
 * members through ReapPeerGroup. CPipeWirePeers builds on these to bring up PipeWire first and
 * WirePlumber second, and takes them down in reverse.
 */
#include "tests/outside/vcam/VcamPeers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
using namespace std::chrono_literals;
constexpr auto kPeerStops = 3s;
// Asks the command to end after 5 seconds and kills it 1 second later.
constexpr char kCommandLimit[] = "timeout -k 1 5 ";
}  // namespace

// The list must not be empty. A program that cannot be run still yields a process id and shows
// only later, as exit code 127.
pid_t SpawnPeer(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Leaves without running the parent's exit handlers or flushing its copied output buffers.
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);  // also here: the test may signal the group before the child ran
  return pid;
}

// With WNOHANG it returns false while members still run; with 0 it blocks until all are reaped.
// The leader's status is written only in the call that reaps it, so callers keep the variable
// across calls.
bool ReapPeerGroup(pid_t leader, int* leaderStatus, int flags) {
  int status = 0;
  for (pid_t ended; (ended = waitpid(-leader, &status, flags)) != 0;) {
    if (ended < 0) return errno == ECHILD;
    if (ended == leader) *leaderStatus = status;
  }
  return false;
}

int StopPeer(pid_t& pid) {
  // Negating -1 or 0 below would signal process 1 or the caller's own group. This also makes a
  // second stop harmless.
  if (pid <= 0) return -2;
  kill(-pid, SIGTERM);
  int status = -1;
  const auto end = std::chrono::steady_clock::now() + kPeerStops;
  bool ended = false;
  while (!(ended = ReapPeerGroup(pid, &status, WNOHANG)) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  if (!ended) {
    kill(-pid, SIGKILL);
    ReapPeerGroup(pid, &status, 0);
  }
  pid = -1;
  // Exit code 3 gives 3, and an end by SIGTERM gives -1.
  if (!ended || status == -1) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

std::string CommandOutput(const std::string& command) {
  std::string output;
  // A tool that hangs (a PipeWire that stopped answering) is cut off instead of holding the test.
  if (FILE* pipe = popen((kCommandLimit + command).c_str(), "r")) {
    std::array<char, 4096> chunk{};
    while (std::size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), n);
    pclose(pipe);
  }
  return output;
}

bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string CPipeWirePeers::MissingTool() {
  for (const char* tool : {"pipewire", "wireplumber", "dbus-run-session", "pw-cli", "gst-launch-1.0"}) {
    if (!HaveTool(tool)) return std::string(tool) + " is not installed (scripts/install-deps installs it)";
  }
  return {};
}

bool CPipeWirePeers::Start() {
  // Peers that the peers start (the session bus under dbus-run-session) are reaped here, not left over.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  m_run = run != nullptr ? run : "";
  // A fresh world per test: the sockets of the previous test are gone.
  for (const char* socket : {"/pipewire-0", "/pipewire-0-manager"}) unlink((m_run + socket).c_str());
  m_pipewire = SpawnPeer({"pipewire"}, m_run + "/pipewire.log");
  // The socket file shows that PipeWire is up; WirePlumber, started next, needs it to connect to.
  if (!WaitFor([&] { return access((m_run + "/pipewire-0").c_str(), F_OK) == 0; }, 10s)) return false;
  m_wireplumber = SpawnPeer({"dbus-run-session", "--", "wireplumber"}, m_run + "/wireplumber.log");
  return true;
}

CPipeWirePeers::~CPipeWirePeers() {
  StopPeer(m_wireplumber);
  StopPeer(m_pipewire);
}

// The built launcher as a plain process: a copy of it sits in a folder beside a stand-in "Ornvis" that
// leaves a mark when started, and the test listens on the notification socket a service manager would
// give it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/un.h>

#include <cstring>
#include <functional>
#include <thread>

#include <filesystem>
#include <fstream>

#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/CommandOutput.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Checks before each 10 ms sleep and once more after the deadline, so a condition that turns true
// during the last sleep still counts, and a limit of zero still gives one check.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// SetUp makes the files and the socket, and a test then creates the device if it needs one before
// calling Start, so that both are there when the service looks for them.
class ServiceProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "service-bin";
    fs::create_directories(m_folder);
    fs::copy_file(ORN_SERVICE_PATH, m_folder / "OrnvisService", fs::copy_options::overwrite_existing);
    m_mark = m_folder / "started";
    // The script appends, so the number of lines in the mark file is the number of starts. The
    // temporary stream closes at the end of the statement, before anything could run the script.
    std::ofstream(m_folder / "Ornvis") << "#!/bin/sh\necho started >>'" << m_mark.string() << "'\n";
    fs::permissions(m_folder / "Ornvis", fs::perms::owner_all);
    m_notifyPath = m_folder / "notify";
    // Datagrams keep each notification a separate message, and those sent before the test reads
    // wait in the queue. The close-on-exec flag keeps started programs from inheriting the
    // descriptor.
    m_notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, m_notifyPath.c_str());
    ASSERT_EQ(bind(m_notify, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  }
  void TearDown() override {
    // The guard matters: kill with -1 would signal every process this user may signal. Tests that
    // have already waited for the service set m_pid back to -1.
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      WaitForChildProgram(m_pid, 5s);
    }
    close(m_notify);
    DestroyVirtualCameraDevice();
  }

  // Other people's copies of Ornvis may run on this machine; isolated, the service sees only the
  // processes of its own pid namespace (where the kernel allows one).
  void Start(const std::vector<std::string>& environment = {"DISPLAY=:77"}, bool isolated = false) {
    std::vector<std::string> env = environment;
    env.push_back("NOTIFY_SOCKET=" + m_notifyPath.string());
    std::vector<std::string> argv{(m_folder / "OrnvisService").string()};
    // A new pid namespace holds only the children of unshare, hence --fork, and --mount-proc gives
    // them a matching /proc. m_pid is then the pid of unshare, not of the service.
    if (isolated) argv.insert(argv.begin(), {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc"});
    m_pid = StartChildProgram(argv, env);
    ASSERT_GT(m_pid, 0);
  }
  // The next notification, empty when none comes within the limit.
  std::string Notification(std::chrono::milliseconds limit = 10s) {
    pollfd p{m_notify, POLLIN, 0};
    // Polling first keeps recv from blocking for good. A timeout and a failed poll both give an
    // empty string.
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return {};
    char buffer[512];
    const ssize_t n = recv(m_notify, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  // Drops the messages that come before READY=1. The 10 s limit starts again for each message.
  void WaitUntilReady() {
    for (std::string note; !(note = Notification()).empty();)
      if (note.find("READY=1") != std::string::npos) return;
    FAIL() << "the service never became ready";
  }
  LONG RunRequest() {
    // Stays -1 when the device cannot be opened, so a missing device is not mistaken for a cleared
    // request, which reads 0.
    LONG value = -1;
    if (auto device = CVirtualCameraDevice::Open()) device->GetRunRequest(&value);
    return value;
  }
  void RaiseRunRequest() {
    auto device = CVirtualCameraDevice::Open();
    ASSERT_TRUE(device);
    ASSERT_EQ(device->SetRunRequest(1), S_OK);
  }

  fs::path m_folder, m_mark, m_notifyPath;
  int m_notify = -1;
  pid_t m_pid = -1;
};

TEST_F(ServiceProcess, ARunRequestStartsTheProgramWithinThreeSeconds) {
  if (system("unshare --pid --fork --mount-proc true 2>/dev/null") != 0)
    GTEST_SKIP() << "no pid namespace for the service: an Ornvis running elsewhere on the machine would count";
  ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
  Start({"DISPLAY=:77"}, true);
  WaitUntilReady();
  RaiseRunRequest();
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(m_mark); }, 3500ms));
  // Read once, without waiting: by the time the mark shows, the request must already be cleared.
  EXPECT_EQ(RunRequest(), 0);
  // Cleared once, started once.
  std::this_thread::sleep_for(3500ms);
  std::ifstream marks(m_mark);
  int lines = 0;
  for (std::string line; std::getline(marks, line);) ++lines;
  EXPECT_EQ(lines, 1);
}

TEST_F(ServiceProcess, WhileTheProgramRunsARequestIsClearedAndNothingStarts) {
  ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
  const fs::path running = m_folder / "running" / "Ornvis";
  fs::create_directories(running.parent_path());
  fs::copy_file("/bin/sleep", running);
  const pid_t program = StartChildProgram({running.string(), "60"});
  ASSERT_GT(program, 0);
  // Not isolated: in a pid namespace of its own the service could not see the program started
  // above.
  Start();
  WaitUntilReady();
  RaiseRunRequest();
  EXPECT_TRUE(WaitUntil([&] { return RunRequest() == 0; }, 3500ms));
  // Leaves time for an unwanted start to write its mark, since the request may be cleared before a
  // program is launched.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(fs::exists(m_mark));
  kill(program, SIGKILL);
  WaitForChildProgram(program, 5s);
}

TEST_F(ServiceProcess, WithoutADesktopSessionTheRequestIsConsumedAndNothingStarts) {
  ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
  // Both display variables are passed empty, which is how this test expresses that there is no
  // session to start a program in.
  Start({"DISPLAY=", "WAYLAND_DISPLAY="});
  WaitUntilReady();
  RaiseRunRequest();
  EXPECT_TRUE(WaitUntil([&] { return RunRequest() == 0; }, 3500ms));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(fs::exists(m_mark));
}

// The stop control ends the service at once, not after its polling period, and it says it is stopping.
TEST_F(ServiceProcess, AStopRequestEndsItAtOnce) {
  ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
  Start();
  WaitUntilReady();
  std::this_thread::sleep_for(200ms);  // well inside a polling period
  const auto asked = std::chrono::steady_clock::now();
  kill(m_pid, SIGTERM);
  // Reads just one message, so the first one after READY=1 has to be the stopping notice.
  EXPECT_NE(Notification().find("STOPPING=1"), std::string::npos);
  EXPECT_EQ(WaitForChildProgram(m_pid, 10s), 0);
  m_pid = -1;
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2500ms);
}

TEST_F(ServiceProcess, WithoutTheDeviceItEndsByItself) {
  // No device is created and no signal is sent, so exit code 0 has to come from the service's own
  // decision to end.
  Start();
  EXPECT_EQ(WaitForChildProgram(m_pid, 10s), 0);
  m_pid = -1;
}

// Under the user's systemd, the unit starts and stops the service.
TEST(ServiceUnit, TheUserManagerStartsAndStopsIt) {
  if (system("systemctl --user show-environment >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no systemd user manager on this machine (systemctl --user cannot reach one)";
  const std::string unit = "ornvis-test-" + std::to_string(getpid()) + ".service";
  // With the notify type, systemd-run returns only after READY=1 or a failed start, so the state
  // can be checked right away. The prefix is passed with -E because the user manager does not hand
  // the test's environment to the unit.
  const std::string start = "systemd-run --user --unit=" + unit + " --service-type=notify -p TimeoutStartSec=10 " +
                            "-E ORNVIS_SHM_PREFIX=" + (std::getenv("ORNVIS_SHM_PREFIX") ? std::getenv("ORNVIS_SHM_PREFIX") : "") +
                            " " + std::string(ORN_SERVICE_PATH) + " >/dev/null 2>&1";
  ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
  ASSERT_EQ(system(start.c_str()), 0);
  EXPECT_EQ(CommandOutput("systemctl --user is-active " + unit), "active\n");
  EXPECT_EQ(system(("systemctl --user stop " + unit).c_str()), 0);
  EXPECT_NE(CommandOutput("systemctl --user is-active " + unit), "active\n");
  DestroyVirtualCameraDevice();
}
}  // namespace

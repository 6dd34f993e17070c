#pragma once
// The peers of the camera tests and of the camera benchmark, each started as a process group of its own and
// stopped by its id: PipeWire, WirePlumber under a session bus, the camera bridge and GStreamer clients. Every
// wait is bounded, so a fault shows as a failure within seconds, not as ctest's time-out (or as a benchmark
// that never ends). Free of the test framework, so that bench/ builds it too.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Starts the command as the leader of a new process group, its output appended to the log.
pid_t SpawnPeer(const std::vector<std::string>& args, const std::string& log);
// Reaps what of the peer's group has ended; true once nothing of it is left.
bool ReapPeerGroup(pid_t leader, int* leaderStatus, int flags);
// Asks the peer's group to end, kills what is left after a few seconds, and reaps all of it. Returns the
// peer's exit code when it ended as asked, -1 when it ended by a signal and -2 when it had to be killed.
int StopPeer(pid_t& pid);
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);
// The output of a shell command, cut off after a few seconds.
std::string CommandOutput(const std::string& command);
bool HaveTool(const char* tool);

// A private PipeWire and WirePlumber in the test's runtime folder (XDG_RUNTIME_DIR), stopped with the object.
// Makes the test process the subreaper of its peers, so that what they start is reaped too.
class CPipeWirePeers {
 public:
  // Empty when every tool is there, else the reason to skip.
  static std::string MissingTool();
  // False when PipeWire did not come up.
  bool Start();
  ~CPipeWirePeers();
  const std::string& RuntimeFolder() const { return m_run; }
  pid_t PipeWirePid() const { return m_pipewire; }

 private:
  std::string m_run;
  pid_t m_pipewire = -1, m_wireplumber = -1;
};

#pragma once
// A private PulseAudio server for audio tests, with the virtual audio device's null sink (ornvis_sink,
// described as "Ornvis Virtual Audio"), started through outside/vaudio/ornvis-vaudio in the test process's
// own runtime folder and stopped by its pid when the object goes. Its clients in this process reach that
// server only (KeepPulseClientsPrivate).
#include <sys/types.h>

#include <string>

class CPulseDaemon {
 public:
  CPulseDaemon();
  ~CPulseDaemon();
  CPulseDaemon(const CPulseDaemon&) = delete;
  CPulseDaemon& operator=(const CPulseDaemon&) = delete;

  // The server answers and the sink exists.
  bool Running() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // Ends the server and waits (boundedly) until it is gone.
  void Stop();

 private:
  pid_t m_pid = 0;
};

inline constexpr const char* kVaudioSink = "ornvis_sink";
inline constexpr const char* kVaudioMonitor = "ornvis_sink.monitor";
inline constexpr const char* kVaudioDescription = "Ornvis Virtual Audio";

// Makes this process reach only a server in its own runtime folder: no server named by the environment or
// announced on an X display.
void KeepPulseClientsPrivate();

// Runs a shell command in the test's environment; true when it exits 0.
bool RunShell(const std::string& command);

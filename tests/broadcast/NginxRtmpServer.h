#pragma once
// A real RTMP server for tests: nginx with its RTMP module on 127.0.0.1, its own configuration and
// recording folder in the test's temp folder, started in the foreground and stopped by its pid.
#include <sys/types.h>

#include <string>

class CNginxRtmpServer {
 public:
  explicit CNginxRtmpServer(const std::string& folder);
  ~CNginxRtmpServer() { Kill(); }

  // Starts nginx and waits (generously) until its port accepts; false if it never does.
  bool Start();
  // Ends the server at once (SIGKILL), as a crash or a pulled cable would.
  void Kill();
  int Port() const { return m_port; }
  std::string Url() const { return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/live"; }
  // Where nginx writes the recording of a stream key once the stream ends.
  std::string Recording(const std::string& key) const { return m_folder + "/rec/" + key + ".flv"; }
  // Waits (generously) until the key's recording is closed: it exists and its size stopped changing.
  bool WaitForRecording(const std::string& key) const;
  std::string ErrorLog() const;

 private:
  std::string m_folder;
  int m_port = 0;
  pid_t m_pid = -1;
};

// A loopback port that nothing listens on at the moment of the call.
int FreeLoopbackPort();
// True when a TCP connection to the loopback port is accepted.
bool PortAccepts(int port);

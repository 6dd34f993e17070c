#pragma once
// Runs the Ornvis program for tests: started with the test's environment plus extra variables, watched
// through its log and stopped or waited for by its pid.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

// How long a started program may take to come up: generous, it only stops a hang; a sanitized program on a
// busy machine starts in seconds.
inline constexpr std::chrono::seconds kProgramStart{120};

class COrnvisProcess {
 public:
  // Starts build/bin/Ornvis; pid 0 when it could not be started.
  explicit COrnvisProcess(const std::map<std::string, std::string>& extraEnv = {});
  ~COrnvisProcess();  // kills a program still running (a failed test must not leave it behind)
  COrnvisProcess(const COrnvisProcess&) = delete;
  COrnvisProcess& operator=(const COrnvisProcess&) = delete;

  pid_t Pid() const { return m_pid; }
  // Waits for the program to end; its exit code, or -1 when it is still running after the limit.
  int WaitForExit(std::chrono::seconds limit);
  bool IsRunning();

 private:
  pid_t m_pid = 0;
  bool m_reaped = false;
  int m_exitCode = -1;
};

// The program's log as UTF-8 with LF line ends; empty while it does not exist.
std::string ReadOrnvisLog();
// Waits until the log holds the text (true) or the limit passes (false).
bool WaitForLog(const std::string& text, std::chrono::seconds limit);
// Posts WM_CLOSE to the window captioned "Ornvis", as another process can; false when none is found.
bool CloseOrnvisWindow();
// Posts a command (a menu item's or a button's) to the window captioned "Ornvis", as another process can; false
// when none is found.
bool PostOrnvisCommand(int command);

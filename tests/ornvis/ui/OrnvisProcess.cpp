/*
 * Starts the program as a child process, then follows it from outside by polling its pid,
 * re-reading its log file and posting messages to its window. The constructor's pid feeds the
 * waiting and the destructor, which share the reaped flag so that the child is collected once. The
 * log and window helpers hold no pid: they go by the log's path and the window's caption.
 */
#include "tests/ornvis/ui/OrnvisProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "ornvis/engine/Log.h"
#include "platform/base/Unicode.h"
#include "platform/ui/WindowBus.h"

extern char** environ;

COrnvisProcess::COrnvisProcess(const std::map<std::string, std::string>& extraEnv) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::size_t eq = entry.find('=');
    // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c".
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Boxes close by themselves after a moment, as a user would close them.
  env["ORNVIS_MSGBOX_AUTOCLOSE_MS"] = "300";
  // Applied last, so the caller's values win over inherited ones and the 300 ms above.
  for (const auto& [k, v] : extraEnv) env[k] = v;
  std::vector<std::string> entries;
  for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers lead into the strings of `entries`, which must stay unchanged until the spawn
  // returns.
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = BuildBinFile("Ornvis");
  char* argv[] = {program.data(), nullptr};
  if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) m_pid = 0;
}

COrnvisProcess::~COrnvisProcess() {
  // Once reaped, the pid may belong to another process and must not be killed.
  if (m_pid > 0 && !m_reaped) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
}

int COrnvisProcess::WaitForExit(std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!m_reaped && m_pid > 0) {
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_reaped = true;
      // A death by signal 9 gives 137.
      m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // Checked after waitpid, so even a zero limit polls once.
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return m_exitCode;
}

// Exit codes are never negative, so -1 can only mean still running here.
bool COrnvisProcess::IsRunning() { return m_pid > 0 && WaitForExit(std::chrono::seconds(0)) == -1; }

std::string ReadOrnvisLog() {
  std::ifstream file(DefaultLogPath(), std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  std::string raw = bytes.str();
  std::u16string wide(raw.size() / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // Low byte first: 0x41 0x00 gives 0x0041. The unsigned casts prevent sign extension.
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) | (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
  }
  std::string text = Utf16ToUtf8(wide);
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  return lf;
}

bool WaitForLog(const std::string& text, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (ReadOrnvisLog().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

bool CloseOrnvisWindow() {
  HWND window = FindWindow("Ornvis");
  return window != nullptr && PostMessage(window, WM_CLOSE, 0, 0);
}

bool PostOrnvisCommand(int command) {
  HWND window = FindWindow("Ornvis");
  return window != nullptr && PostMessage(window, WM_COMMAND, static_cast<WPARAM>(command), 0);
}

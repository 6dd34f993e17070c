#pragma once
// Starts a built program in a process of its own, with this test's environment plus a few variables, and
// waits for it boundedly.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The pid, or -1 when it could not start. extraEnvironment: "NAME=value" entries that replace or add to
// this process's.
inline pid_t StartChildProgram(const std::vector<std::string>& argv,
                               const std::vector<std::string>& extraEnvironment = {}) {
  std::vector<std::string> environment = extraEnvironment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    const std::size_t nameLength = equals != nullptr ? static_cast<std::size_t>(equals - *entry) + 1 : 0;
    bool replaced = false;
    for (const std::string& extra : extraEnvironment) replaced = replaced || extra.compare(0, nameLength, *entry, nameLength) == 0;
    if (!replaced) environment.emplace_back(*entry);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) return -1;
  return pid;
}

// The exit code; -1 when it did not end normally, -2 when it did not end within the limit (it is then
// killed).
inline int WaitForChildProgram(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {},
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const pid_t pid = StartChildProgram(argv, extraEnvironment);
  return pid > 0 ? WaitForChildProgram(pid, limit) : -1;
}

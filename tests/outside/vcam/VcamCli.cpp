/*
 * Runs the ornvis-vcam binary as a child process, collects everything it prints through one pipe,
 * and returns that text with the exit code. A pipe or spawn that fails leaves the result at its
 * defaults, so exitCode stays -1.
 */
#include "VcamCli.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

extern char** environ;

VcamCliResult RunVcamCli(const std::vector<std::string>& args) {
  VcamCliResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> argv = {ORNVIS_VCAM_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argvPointers;
  for (std::string& a : argv) argvPointers.push_back(a.data());
  // The pointers refer into argv's strings, so argv must not change from here until the spawn.
  argvPointers.push_back(nullptr);
  pid_t pid = 0;
  // The child inherits the environment, and with it this test's shm prefix: it sees this test's device.
  const int rc = posix_spawn(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before reading, or read would never report end of file.
  close(pipeFds[1]);
  if (rc == 0) {
    std::array<char, 4096> buffer;
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer.data(), buffer.size())) > 0) result.output.append(buffer.data(), n);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  }
  close(pipeFds[0]);
  return result;
}

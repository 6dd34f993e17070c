#pragma once
// Runs a piece of a test as a user who is not root: a forked child gives up root for good (user, group and
// supplementary groups) and runs the body, whose result comes back as the child's exit code. Only root may
// become another user, so the tests that use this skip where they do not run as root.
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// User ids that no account on a test machine has: the kernel runs a process as any id, account or not.
constexpr uid_t kTestUser = 61001;
constexpr uid_t kOtherTestUser = 61002;
// The exit code of a child that could not become the user.
constexpr int kCouldNotBecomeUser = 90;

// The child's pid; the body runs only in the child, which never returns from here.
inline pid_t StartAsUser(uid_t uid, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
    _exit(kCouldNotBecomeUser);
  _exit(body());
}

// The exit code; 128 + the signal for a child that was killed, -1 when there is no such child.
inline int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int RunAsUser(uid_t uid, const std::function<int()>& body) { return ExitCodeOf(StartAsUser(uid, body)); }

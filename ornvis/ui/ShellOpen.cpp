#include "ornvis/ui/ShellOpen.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace {

bool HasScheme(const std::string& target) {
  const auto colon = target.find("://");
  return colon != std::string::npos && colon > 0 && target.find('/') > colon;
}

}  // namespace

bool ShellOpen(const std::string& target) {
  if (target.empty()) return false;
  struct stat info{};
  if (!HasScheme(target) && ::stat(target.c_str(), &info) != 0) return false;
  std::string program = "xdg-open";
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // The opener ends on its own; someone must collect it so it does not stay a zombie.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

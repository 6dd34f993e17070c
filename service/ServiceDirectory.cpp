#include "service/ServiceDirectory.h"

#include <limits.h>
#include <unistd.h>

std::string ServiceFolderOf(const std::string& modulePath) {
  constexpr std::size_t kShortestPath = 16;
  if (modulePath.size() <= kShortestPath) return {};
  const std::size_t slash = modulePath.rfind('/');
  if (slash == std::string::npos || modulePath.compare(slash + 1, std::string::npos, kServiceFileName) != 0) return {};
  return modulePath.substr(0, slash + 1);
}

std::string GetServiceDirectory() {
  // The kernel's link to the running image: the real file, whatever path or link the service was
  // started by. A replaced file reads with " (deleted)" after its name, which then names another file.
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return {};
  return ServiceFolderOf(std::string(path, static_cast<std::size_t>(length)));
}

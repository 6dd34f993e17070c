#include "platform/ipc/ShmName.h"

#include <climits>
#include <cstdlib>

std::string ShmObjectName(std::string_view name) {
  // Read on every call, not cached: a test may give each case a prefix of its own.
  const char* prefix = std::getenv("ORNVIS_SHM_PREFIX");
  std::string full = "/";
  if (prefix != nullptr) full += prefix;
  full += name;
  // A second '/' would make shm_open fail in ways that look like "absent"; refuse it here instead.
  if (name.empty() || full.find('/', 1) != std::string::npos || full.size() - 1 > NAME_MAX) return {};
  return full;
}

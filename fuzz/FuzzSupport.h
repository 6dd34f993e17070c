#pragma once
// What the fuzz targets share: a private world for the parsers that read files, the registry or shared
// sections (fresh configuration, runtime and machine folders and a shm prefix of its own, removed at exit),
// so a fuzz run by hand never reads or writes the user's own settings; and quiet media libraries, whose
// complaints about damaged input would otherwise drown the fuzzer's output.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

inline void FuzzQuietMediaLibraries() { av_log_set_level(AV_LOG_QUIET); }

inline void FuzzUsePrivateFolders() {
  // Under the tests' hermetic wrapper (scripts/fuzz) the world is private already, and the wrapper removes it
  // even when the fuzzer dies.
  if (std::getenv("ORNVIS_SHM_PREFIX") != nullptr) return;
  static std::string root;
  if (!root.empty()) return;
  char pattern[] = "/tmp/ornvis-fuzz.XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  root = pattern;
  const std::string tag = std::to_string(getpid());
  for (const char* name : {"config", "run", "machine", "home"}) std::filesystem::create_directories(root + "/" + name);
  std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("ORNVIS_ROOT", (root + "/machine").c_str(), 1);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("ORNVIS_SHM_PREFIX", ("ornfuzz_" + tag + "_").c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
      if (entry.path().filename().string().rfind("ornfuzz_" + std::to_string(getpid()) + "_", 0) == 0)
        std::filesystem::remove(entry.path(), ignored);
    }
  });
}

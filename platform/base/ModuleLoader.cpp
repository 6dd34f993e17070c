#include "platform/base/ModuleLoader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <system_error>
#include <string_view>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

// The installed layout's private library folder, relative to the programs' folder (set by the build from
// the install folders); the build tree has none.
#ifndef ORN_PRIVATE_LIBRARY_FROM_PROGRAM
#define ORN_PRIVATE_LIBRARY_FROM_PROGRAM "../lib/ornvis"
#endif

namespace {
thread_local DWORD t_lastError = 0;
thread_local std::string t_errorText;

// System libraries that the system names by their Windows file names. Keep every such name here.
struct SystemLibrary {
  const char* windowsName;  // lower case
  const char* fileName;
};
constexpr SystemLibrary kSystemLibraries[] = {
    {"librtmp.dll", "librtmp.so.1"},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool EndsWithNoCase(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && Lower(std::string_view(s).substr(s.size() - suffix.size())) == suffix;
}

void Fail(DWORD error) {
  t_lastError = error;
  const char* text = dlerror();
  t_errorText = text ? text : "";
}

std::string ReadProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

HMODULE Open(const std::string& path) {
  return reinterpret_cast<HMODULE>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}
}  // namespace

std::string MapModuleFileName(const std::string& name) {
  std::string mapped = name;
  std::replace(mapped.begin(), mapped.end(), '\\', '/');
  if (mapped.find('/') == std::string::npos) {
    const std::string lower = Lower(mapped);
    for (const SystemLibrary& lib : kSystemLibraries) {
      if (lower == lib.windowsName) return lib.fileName;
    }
  }
  for (std::string_view ext : {".ax", ".dll"}) {
    if (EndsWithNoCase(mapped, ext)) return mapped.substr(0, mapped.size() - ext.size()) + ".so";
  }
  return mapped;
}

HMODULE LoadLibrary(const std::string& name) {
  const std::string file = MapModuleFileName(name);
  HMODULE module = nullptr;
  if (file.empty()) {
    // dlopen("") would hand back the program itself.
  } else if (file.find('/') != std::string::npos) {
    module = Open(file);
  } else {
    // The program's folder first (the build tree keeps everything there), then the program's private
    // library folder (an installed program); a file found there is the one meant, even if it then fails to
    // load. Anything else is left to the system's search.
    const std::string beside = GetModuleFolder() + "/" + file;
    const std::string privateFile = GetPrivateLibraryFolder() + "/" + file;
    if (FileExists(beside)) module = Open(beside);
    else if (FileExists(privateFile)) module = Open(privateFile);
    else module = Open(file);
  }
  if (!module) Fail(static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
  // A NULL handle would be RTLD_DEFAULT to dlsym and search every loaded object.
  if (!module) {
    t_lastError = static_cast<DWORD>(ERROR_INVALID_HANDLE);
    t_errorText = "no module";
    return nullptr;
  }
  if (!name) {
    t_lastError = static_cast<DWORD>(ERROR_PROC_NOT_FOUND);
    t_errorText = "no procedure name";
    return nullptr;
  }
  dlerror();
  void* proc = dlsym(module, name);
  if (!proc) Fail(static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  return proc;
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) {
    t_lastError = static_cast<DWORD>(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (dlclose(module) != 0) {
    Fail(static_cast<DWORD>(ERROR_INVALID_HANDLE));
    return FALSE;
  }
  return TRUE;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }
std::string GetModuleErrorText() { return t_errorText; }

std::string GetModuleFolder() {
  const std::string path = ReadProgramPath();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string GetPrivateLibraryFolder() {
  const std::string folder = GetModuleFolder();
  if (folder.empty()) return std::string();
  std::error_code ec;
  const std::filesystem::path path =
      std::filesystem::weakly_canonical(std::filesystem::path(folder) / ORN_PRIVATE_LIBRARY_FROM_PROGRAM, ec);
  return ec ? std::string() : path.string();
}

std::string GetModuleFileNameOfAddress(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!address || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) {
    return std::string();
  }
  // The program's own entry has an empty name in the loader's list.
  if (!map->l_name || map->l_name[0] == '\0') return ReadProgramPath();
  return map->l_name;
}

#pragma once
// librtmp 2.4, loaded at run time by its Windows name and bound by function name, so the library runs (and
// reports why not) on a machine without it.
#include <string>

#include "platform/base/ModuleLoader.h"

struct RTMP;

struct CRtmpLibrary {
  RTMP* (*Alloc)() = nullptr;
  void (*Free)(RTMP*) = nullptr;
  void (*Init)(RTMP*) = nullptr;  // 2.4 takes the session only
  int (*SetupURL)(RTMP*, char*) = nullptr;
  void (*Close)(RTMP*) = nullptr;
  void (*EnableWrite)(RTMP*) = nullptr;
  int (*Connect)(RTMP*, void*) = nullptr;
  int (*ConnectStream)(RTMP*, int) = nullptr;
  int (*IsConnected)(RTMP*) = nullptr;
  int (*IsTimedout)(RTMP*) = nullptr;
  int (*LibVersion)() = nullptr;
  int (*Write)(RTMP*, const char*, int) = nullptr;
  int (*Socket)(RTMP*) = nullptr;  // the session's TCP descriptor, negative for none

  // Loads the module. False with the loader's words in `error`.
  bool Load(const std::string& file, std::string* error);
  // Binds every function; false with the name of the first missing one in `missing`.
  bool Bind(std::string* missing);
  void Unload();

 private:
  HMODULE m_module = nullptr;
};

// Loaded by Start on the host's thread: a loader call on the session thread could deadlock with a host that
// unloads this library at that moment. It stays loaded for the process: librtmp sets up TLS state once and
// never frees it, so every unload and reload would lose that state again.
extern CRtmpLibrary g_RtmpLibrary;
extern std::string g_RtmpLoadError;  // the loader's words when Start could not load it

#pragma once
// The streaming library as the recorder and the broadcaster load it: one load per session, by its file
// name. Its callbacks may still run on its threads while the host wants it gone, so each static callback
// holds a CCallbackInProgress for its whole run, and the module is unloaded only when none runs. A session
// whose library never reports IsFinish keeps its module loaded in a deferred slot until it does.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "include/BroadcastCallbacks.h"
#include "platform/base/ModuleLoader.h"

class CBroadcastModule {
 public:
  CBroadcastModule() = default;
  CBroadcastModule(const CBroadcastModule&) = delete;
  CBroadcastModule& operator=(const CBroadcastModule&) = delete;
  ~CBroadcastModule() { Unload(); }

  // Loads "Broadcast.dll"; on failure error holds "<file>: <the loader's words>".
  bool Load(std::string& error);
  bool IsLoaded() const { return m_hModule != nullptr; }
  template <typename Proc>
  bool Bind(const char* name, Proc& proc) {
    proc = s_fnHideExport && s_fnHideExport(name) ? nullptr : reinterpret_cast<Proc>(GetProcAddress(m_hModule, name));
    return proc != nullptr;
  }
  // Tests: an export for which this answers true is taken as missing.
  static inline std::function<bool(const char* name)> s_fnHideExport;
  // Waits until no callback runs any more, then unloads.
  void Unload();
  // Gives up the module without unloading it: it goes to the deferred slot with its IsFinish, and a later
  // PollDeferredUnload unloads it once IsFinish answers true, after calling finished.
  void Defer(IsFinishProc isFinish, std::function<void()> finished = nullptr);

  // The library file name the system asks for.
  static constexpr const char* kFileName = "Broadcast.dll";

 private:
  HMODULE m_hModule = nullptr;
};

// Counts a static callback that runs now; the module is not unloaded while any is counted.
class CCallbackInProgress {
 public:
  CCallbackInProgress() { s_nRunning.fetch_add(1); }
  ~CCallbackInProgress() { s_nRunning.fetch_sub(1); }
  CCallbackInProgress(const CCallbackInProgress&) = delete;
  CCallbackInProgress& operator=(const CCallbackInProgress&) = delete;
  static int Running() { return s_nRunning.load(); }

 private:
  static inline std::atomic<int> s_nRunning{0};
};

// Returns once no counted callback runs.
void WaitForCallbacksToLeave();

// True while a deferred module still waits for its session to end: a new session must not start then (the
// loaded instance refuses a second Start, and a new load would return the very same instance).
bool IsDeferredSessionEnding();
// Unloads the deferred module when its IsFinish answers true; UI thread (a timer polls it).
void PollDeferredUnload();

// The frames' time stamp: the system time in 100-ns units since 1 January 1601 (UTC).
std::int64_t SessionTimeStamp();

#pragma once
// A host for the streaming library in tests: loads it by name exactly as the main program does
// (LoadLibrary("Broadcast.dll")), binds its exports, and records what it reports through every callback.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/BroadcastCallbacks.h"
#include "include/BroadcastParameters.h"
#include "platform/base/ModuleLoader.h"
#include "HostTimeStamp.h"
#include "StderrCapture.h"

// Everything the library told the host, from whichever thread it came.
struct HostRecord {
  std::mutex mutex;
  std::vector<std::string> log;
  std::vector<std::string> abnormalEnds;
  std::vector<std::pair<std::string, int>> indicators;
  std::vector<std::thread::id> indicatorThreads;  // the thread of each indicator call

  bool LogContains(const std::string& text);
  std::string AllLog();
  // Waits (generously) until a log line containing the text has arrived.
  bool WaitForLog(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60));
};

class CBroadcastHost {
 public:
  ~CBroadcastHost() { Unload(); }

  bool Load();
  // FreeLibrary; true when the module is really gone from the process afterwards.
  bool Unload();
  // Registers the log, abnormal-end and all indicator callbacks with `record` as pParent's target.
  void RegisterCallbacks();
  // True when the library file is mapped in this process.
  static bool IsMapped();
  // Polls IsFinish until true (a generous bound; only a "does not hang" check).
  bool WaitForFinish(std::chrono::seconds limit = std::chrono::seconds(90));

  HostRecord record;
  InitParametersProc InitParameters = nullptr;
  StartProc Start = nullptr;
  StopProc Stop = nullptr;
  IsFinishProc IsFinish = nullptr;
  WriteFrameProc WriteVideoFrame = nullptr;
  WriteFrameProc WriteAudioFrame = nullptr;
  ReadSizeOutputFileProc ReadSizeOutputFile = nullptr;
  SetParentLogProc SetParentLog = nullptr;
  SetAbnormalEndProc SetAbnormalEnd = nullptr;
  SetIndicatorProc SetIndicator[6] = {};

 private:
  HMODULE m_module = nullptr;
};

// Threads of this process now (from /proc/self/task).
int ThreadCount();

// A record-mode block: 320x240 at 25 fps, BGR24 frames, audio on, the given container and file.
BroadcastParameters MakeRecordParameters(void* parent, const std::string& format, const std::string& path);
// The same block publishing to a custom server ("rtmp://host:port/app") under the stream key.
BroadcastParameters MakeBroadcastParameters(void* parent, const std::string& server, const std::string& key);
// Feeds numbered pictures and tone at the block's real rate, as a live host does (the sender paces a live
// stream), for `seconds` or until the session has finished.
void FeedLive(CBroadcastHost& host, const BroadcastParameters& block, int seconds);

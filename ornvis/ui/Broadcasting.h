#pragma once
// CBroadcasting: one live broadcast through the streaming library. A service command builds it from the
// service dialog's block, timer 6 starts it a second later, and the command (or timer 7 after a fatal
// report) deletes it. Built, started, read and deleted on the UI thread; the frame callbacks run on the
// sources' streaming threads, the log and indicator callbacks on the library's threads.
#include <atomic>
#include <memory>
#include <string>

#include "include/BroadcastCallbacks.h"
#include "include/BroadcastParameters.h"
#include "ornvis/ui/BroadcastModule.h"
#include "ornvis/ui/SessionSources.h"

class IStreamHost;

class CBroadcasting {
 public:
  explicit CBroadcasting(BroadcastParameters* block, std::unique_ptr<ISessionSources> sources = nullptr);
  ~CBroadcasting();
  CBroadcasting(const CBroadcasting&) = delete;
  CBroadcasting& operator=(const CBroadcasting&) = delete;

  // Starts the library (timer 6).
  void Start();
  // "" when no broadcast is active, "error" after a failure, else "good, 2500 Kb/s".
  std::string GetStatusText() const;

  std::atomic<bool> m_bError{false};
  std::string m_strError;
  std::atomic<bool> m_bStarted{false};

  static void OnVideoFrame(void* context, double sampleTime, BYTE* buffer, LONG length);
  static void OnAudioFrame(void* context, double sampleTime, BYTE* buffer, LONG length);
  static void OnParentLog(void* pParent, const char* text);
  static void OnAbnormalEnd(void* pParent, const char* text);
  static void OnStreamDelay(void* pParent, int seconds);
  static void OnOutputBitrate(void* pParent, int kbits);
  static void OnBigCPULoading(void* pParent, int percent);
  static void OnTooManyInputVideoFrames(void* pParent, int count);

  // The destructor asks IsFinish up to ten times, this far apart.
  static inline DWORD s_nFinishPollMs = 500;

 private:
  bool Construct(BroadcastParameters* block);
  bool BindExports();
  void DeleteSources();
  static void LogThroughGathered(const std::string& text);

  IStreamHost* m_pParent = nullptr;
  CBroadcastModule m_module;
  std::unique_ptr<ISessionSources> m_pSources;
  bool m_bVideoBuilt = false;
  bool m_bAudioBuilt = false;

  InitParametersProc m_fnInitParameters = nullptr;
  WriteFrameProc m_fnWriteVideoFrame = nullptr;
  WriteFrameProc m_fnWriteAudioFrame = nullptr;
  StartProc m_fnStart = nullptr;
  StopProc m_fnStop = nullptr;
  SetParentLogProc m_fnSetParentLog = nullptr;
  SetAbnormalEndProc m_fnSetAbnormalEnd = nullptr;
  SetIndicatorProc m_fnSetStreamDelayIndicator = nullptr;
  SetIndicatorProc m_fnSetOutputBitrateIndicator = nullptr;
  SetIndicatorProc m_fnSetBigCPULoadingIndicator = nullptr;
  SetIndicatorProc m_fnSetTooManyInputVideoFramesIndicator = nullptr;
  IsFinishProc m_fnIsFinish = nullptr;
};

// The active broadcaster; null when none. Cleared under the gathered log's lock before the last flush.
extern std::atomic<CBroadcasting*> g_pBroadcasting;
extern std::atomic<int> g_nStreamQuality;
extern std::atomic<int> g_nOutputBitrate;

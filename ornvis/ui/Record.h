#pragma once
// CRecord: one recording through the streaming library. The record command builds it from the recording
// dialog's block (and a roll-over from the previous recorder's copy), deletes it to finish the file, and
// reads m_bError and m_strError right after building it. Built, read and deleted on the UI thread; the
// frame callbacks run on the sources' streaming threads, the log, abnormal-end and CPU callbacks on the
// library's threads (and on the UI thread inside Start and Stop).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "include/BroadcastCallbacks.h"
#include "include/BroadcastParameters.h"
#include "ornvis/ui/BroadcastModule.h"
#include "ornvis/ui/SessionSources.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/WindowMessages.h"

class IStreamHost;

class CRecord {
 public:
  // Builds and starts the recording; never throws. May cap the caller's block at 2048 x 1536. sources:
  // the picture and sound to record (the real capture sources when null).
  explicit CRecord(BroadcastParameters* block, std::unique_ptr<ISessionSources> sources = nullptr);
  ~CRecord();
  CRecord(const CRecord&) = delete;
  CRecord& operator=(const CRecord&) = delete;

  // "12.40Sec, 3.57MB, 2".
  std::string GetStatusText();
  // Bytes written so far; -1 while the library has not started.
  std::int64_t OutputFileSize();

  // Read by the main window after construction and after WM_RECORD_STOPPED (written before the post).
  std::atomic<bool> m_bError{false};
  std::string m_strError;
  // Written by the record-pause button: no frame reaches the library while set.
  std::atomic<bool> m_bPause{false};
  std::atomic<bool> m_bStarted{false};
  // Own copy of the block after a successful start: the next numbered file is built from it.
  std::unique_ptr<BroadcastParameters> m_pParams;

  // Frames the video source offered while the library ran (pause included), and the ones the library took.
  std::atomic<std::uint64_t> m_nFramesOffered{0};
  std::atomic<std::uint64_t> m_nFramesAccepted{0};

  // The library's callbacks.
  static void OnVideoFrame(void* context, double sampleTime, BYTE* buffer, LONG length);
  static void OnAudioFrame(void* context, double sampleTime, BYTE* buffer, LONG length);
  static void OnParentLog(void* pParent, const char* text);
  static void OnAbnormalEnd(void* pParent, const char* text);
  static void OnBigCPULoading(void* pParent, int percent);

  // How long the destructor waits after Stop before it unloads (the library finishes the file meanwhile).
  static inline DWORD s_nStopWaitMs = 1000;

 private:
  bool Construct(BroadcastParameters* block);
  bool BindExports();
  void SendVideoFrame(BYTE* buffer, LONG length);
  void StopFromFeeder(const std::string& text, WPARAM code);
  void FlushLog();

  CBroadcastModule m_module;
  std::unique_ptr<ISessionSources> m_pSources;
  bool m_bVideoBuilt = false;
  bool m_bAudioBuilt = false;
  IStreamHost* m_pParent = nullptr;
  HWND m_hwndParent = nullptr;
  int m_nFrameWidth = 0;
  int m_nFrameHeight = 0;
  double m_dFrameDuration = 0.04;
  std::atomic<double> m_dDuration{0.0};
  std::atomic<int> m_nQueueLength{0};
  std::mutex m_stopLock;  // one feeder error stops the library once

  InitParametersProc m_fnInitParameters = nullptr;
  WriteFrameProc m_fnWriteVideoFrame = nullptr;
  WriteFrameProc m_fnWriteAudioFrame = nullptr;
  StartProc m_fnStart = nullptr;
  StopProc m_fnStop = nullptr;
  ReadSizeOutputFileProc m_fnReadSizeOutputFile = nullptr;
  SetParentLogProc m_fnSetParentLog = nullptr;
  SetAbnormalEndProc m_fnSetAbnormalEnd = nullptr;
  SetIndicatorProc m_fnSetBigCPULoadingIndicator = nullptr;
};

// The running recorder, through which the library's callbacks reach it; null when none.
extern std::atomic<CRecord*> g_pRecord;

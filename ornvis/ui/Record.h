#pragma once
// CRecord: one recording through the streaming library. The record command builds it from the recording
// dialog's block (and a roll-over from the previous recorder's copy), deletes it to finish the file, and
// reads m_bError and m_strError right after building it. Built, read and deleted on the UI thread; the
// frame callbacks run on the sources' streaming threads, the log, abnormal-end and CPU callbacks on the
// library's threads (and on the UI thread inside Start and Stop).
//
// The sources run for the whole recording: when it goes on in the next numbered file, the running recorder
// hands its sources and its seam to the next one (HandOver), so the pictures and the sound offered while
// the last file is finished are held and go into the next file, and its first picture is a current one.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "include/BroadcastCallbacks.h"
#include "include/BroadcastParameters.h"
#include "ornvis/ui/BroadcastModule.h"
#include "ornvis/ui/RecordSeam.h"
#include "ornvis/ui/SessionSources.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/WindowMessages.h"

class IStreamHost;

// What one part of a recording leaves to the next: its running sources and the seam that holds their
// buffers. Destroyed unused, it stops the sources (they go before the seam, their callbacks' context).
struct RecordHandOver {
  std::shared_ptr<CRecordSeam> seam;
  std::unique_ptr<ISessionSources> sources;
};

class CRecord final : private ISeamTarget {
 private:
  // First: m_bPause refers into it.
  std::shared_ptr<CRecordSeam> m_pSeam;

 public:
  // Builds and starts the recording; never throws. May cap the caller's block at 2048 x 1536. sources:
  // the picture and sound to record (the real capture sources when null).
  explicit CRecord(BroadcastParameters* block, std::unique_ptr<ISessionSources> sources = nullptr);
  // The next part of a recording: the sources of the last part go on running, and what its seam holds is
  // written before anything newer. The same failures as above; a failed part stops the sources.
  CRecord(BroadcastParameters* block, RecordHandOver previous);
  ~CRecord();
  CRecord(const CRecord&) = delete;
  CRecord& operator=(const CRecord&) = delete;

  // The UI thread, before this part is deleted to go on in a next one: from the return on, no buffer reaches
  // this part's library (its file can be finished) and every new one is held for the next part.
  RecordHandOver HandOver();
  // The UI thread: ends the recording without waiting for the library's Stop, which runs on a thread of its
  // own (it may take seconds while the file is finished); the window goes on answering meanwhile. The
  // destructor does the same and waits. Once StopDone answers true, deleting the object does not block.
  void BeginStop();
  bool StopDone() const { return m_bStopDone.load(); }
  // The recording's seam (counters over the whole recording).
  const CRecordSeam& Seam() const { return *m_pSeam; }

  // "12.40Sec, 3.57MB, 2".
  std::string GetStatusText();
  // Bytes written so far; -1 while the library has not started.
  std::int64_t OutputFileSize();

  // Read by the main window after construction and after WM_RECORD_STOPPED (written before the post).
  std::atomic<bool> m_bError{false};
  std::string m_strError;
  // Written by the record-pause button: no frame reaches the library while set. It belongs to the
  // recording's seam, so a next part keeps it.
  std::atomic<bool>& m_bPause;
  std::atomic<bool> m_bStarted{false};
  // Own copy of the block after a successful start: the next numbered file is built from it.
  std::unique_ptr<BroadcastParameters> m_pParams;

  // Frames given to this part's library, and the ones it took.
  std::atomic<std::uint64_t> m_nFramesOffered{0};
  std::atomic<std::uint64_t> m_nFramesAccepted{0};
  // Bytes of sound given to this part's library (16-bit stereo at 44100 Hz, the sources' format).
  std::atomic<std::uint64_t> m_nSoundBytes{0};

  // The sources' callbacks (context: the seam) and the library's.
  static void OnVideoFrame(void* context, double sampleTime, BYTE* buffer, LONG length);
  static void OnAudioFrame(void* context, double sampleTime, BYTE* buffer, LONG length);
  static void OnParentLog(void* pParent, const char* text);
  static void OnAbnormalEnd(void* pParent, const char* text);
  static void OnBigCPULoading(void* pParent, int percent);

  // How long the destructor waits after Stop before it unloads (the library finishes the file meanwhile).
  static inline DWORD s_nStopWaitMs = 1000;
  // The most the seam holds while a file is finished: what goes past it is dropped. Half the backlog at
  // which a recording stops, so a held backlog written at once can never stop the next part by itself.
  static inline std::size_t s_nSeamHoldBytes = 0x30000000;
  // How long a stop waits for the library to take what is still held before it drops it.
  static constexpr DWORD kFinishHeldWaitMs = 3000;

 private:
  bool Construct(BroadcastParameters* block);
  bool StartSources(const BroadcastParameters& block);
  void DeleteSources();
  bool BindExports();
  bool WriteBuffer(SeamStream stream, BYTE* data, LONG length, std::int64_t stamp) override;
  bool SendVideoFrame(BYTE* buffer, LONG length, std::int64_t stamp);
  void StopFromFeeder(const std::string& text, WPARAM code);
  void BeginFinishLocked();
  void RunLibraryStop();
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
  std::mutex m_stopLock;  // the library is stopped once: by a feeder error or by BeginStop
  // Set (under m_stopLock) once the library's Stop has been asked for: from then on what the library
  // reports is about finishing the file (CRecordFinish), not a reason to stop the recording.
  std::atomic<bool> m_bStopping{false};
  bool m_bStopBegun = false;       // UI thread
  bool m_bStoppedHere = false;     // BeginStop called the library's Stop (UI thread)
  std::atomic<bool> m_bStopDone{false};
  std::thread m_stopper;           // runs the library's Stop for BeginStop
  // The thread inside the library's Start while it runs (none otherwise): an abnormal end reported on it
  // is the reason the start is refused, and goes into m_strError for the caller to show.
  std::atomic<std::thread::id> m_idStartingThread{};
  std::string m_strOutputFile;
  // What the library reported as fatal while the recording ran (its box was shown then): the file it leaves
  // is not whole, whatever its Stop does later. Written on the library's threads, read by BeginFinishLocked.
  std::mutex m_runFailureLock;
  std::string m_strRunFailure;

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

#pragma once
// CRecordFinish: what became of the file of a recording's part. The library's Stop may return before its
// encoder has finished the file (a slow or hung target); the recorder is gone by then, so from its Stop on
// the library's abnormal end, and once the recorder has gone its log too, come here. The main log then says
// the file's real outcome, once: finished, not finished (with the library's reason), or left unfinished when
// the program is closed without waiting for it. One part is finished at a time: the next part of a
// recording starts only once the last one has ended, and a new recording only after that.
//
// Threads: Begin, Report and ReportLeftUnfinished on the UI thread; Fail and the callbacks on the library's
// threads (and the UI thread inside its exports).
#include <mutex>
#include <string>

class IStreamHost;

class CRecordFinish {
 public:
  // Before the library's Stop: the part's file, the window that hears of it, and what the library already
  // reported as fatal while the part ran (shown to the user then, so not shown again).
  static void Begin(IStreamHost* host, const std::string& path, const std::string& failedWhileRunning = {});
  // The library reported that the file is not whole.
  static void Fail(const std::string& text);
  // The library's callbacks once the recorder has gone (context: the block's pParent).
  static void OnParentLog(void* pParent, const char* text);
  static void OnAbnormalEnd(void* pParent, const char* text);
  // The library's work has ended: the outcome goes to the main log (and a failure to a box). Nothing when no
  // part was begun, or its outcome was said already.
  static void Report();
  // The program leaves while the file is still written: that is said instead.
  static void ReportLeftUnfinished();
  // The path of the part still to report; empty when none.
  static std::string PendingPath();

 private:
  static CRecordFinish& The();
  void Say(const std::string& outcome, bool failed);

  std::mutex m_lock;  // every member below
  IStreamHost* m_pHost = nullptr;
  std::string m_strPath;
  std::string m_strFailure;  // the library's reasons, one per line
  std::size_t m_nShownFailure = 0;  // how much of m_strFailure the user has been shown already
  std::string m_strLog;      // the library's lines after the recorder had gone
  bool m_bPending = false;
};

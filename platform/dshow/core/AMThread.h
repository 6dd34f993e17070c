#pragma once
// CAMThread: a worker thread that a client drives with requests. The client's CallWorker hands the worker a
// request code and blocks until the worker answers it with Reply; the worker looks for requests with
// CheckRequest (without consuming) or waits for one with GetRequest.
//
//   Create      starts the thread running ThreadProc; fails while a thread exists.
//   CallWorker  serialised between clients; sets the manual-reset request event, blocks until Reply and
//               returns the worker's answer. Fails (E_FAIL as a DWORD) without a thread, and also when the
//               procedure has returned without answering, instead of waiting for ever.
//   Reply       resets the request event before it signals completion, so the worker never sees an
//               answered request again.
//   Close       joins the thread. ThreadExists stays true from Create to Close, also after ThreadProc has
//               returned.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/dshow/core/AMEvent.h"
#include "platform/dshow/core/CritSec.h"

class CAMThread {
 public:
  explicit CAMThread(HRESULT* phr = nullptr);
  // Joins a thread left running; a subclass whose ThreadProc uses its members must Close in its own
  // destructor, before those members go.
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  BOOL Create();
  DWORD CallWorker(DWORD dwParam);
  void Close();
  BOOL ThreadExists() const;

  // Worker side.
  DWORD GetRequest();
  BOOL CheckRequest(DWORD* pParam);
  void Reply(DWORD dw);
  HEVENT GetRequestHandle() { return m_EventSend.Handle(); }
  DWORD GetRequestParam() const { return m_dwParam; }

  // Names the calling thread; names longer than the 15 bytes the system keeps are cut there (never inside
  // a UTF-8 sequence), so "COrnOutputPin Video" shows as "COrnOutputPin V".
  static void SetThreadName(const char* name);

  // Serialises CallWorker and Create/Close; subclasses may take it to keep other clients out.
  CCritSec m_AccessLock;
  // Free for the worker's own use (the platform's classes lock their work state with it).
  CCritSec m_WorkerLock;

 protected:
  virtual DWORD ThreadProc() = 0;

 private:
  void ThreadEntry();

  CAMEvent m_EventSend{TRUE};  // manual reset: stays set until Reply
  DWORD m_dwParam = 0;

  mutable std::mutex m_replyMutex;  // guards the fields below
  std::condition_variable m_replyCv;
  bool m_bReplied = false;
  bool m_bProcReturned = false;
  DWORD m_dwReturnVal = 0;

  std::mutex m_threadMutex;  // guards m_thread, held by Close through the join
  std::thread m_thread;
  std::atomic<bool> m_bThreadExists{false};  // read from any thread without a lock
};

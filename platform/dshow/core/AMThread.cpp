#include "platform/dshow/core/AMThread.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>

CAMThread::CAMThread(HRESULT* phr) {
  if (phr != nullptr) *phr = S_OK;
}

CAMThread::~CAMThread() { Close(); }

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  std::lock_guard<std::mutex> threadGuard(m_threadMutex);
  if (m_bThreadExists) return FALSE;
  m_EventSend.Reset();
  {
    std::lock_guard<std::mutex> guard(m_replyMutex);
    m_bReplied = false;
    m_bProcReturned = false;
  }
  try {
    m_thread = std::thread([this] { ThreadEntry(); });
  } catch (const std::exception&) {
    return FALSE;  // no thread could be started (resources exhausted)
  }
  m_bThreadExists = true;
  return TRUE;
}

void CAMThread::ThreadEntry() {
  // A worker that throws ends its thread here rather than the process.
  try {
    ThreadProc();
  } catch (...) {
  }
  std::lock_guard<std::mutex> guard(m_replyMutex);
  m_bProcReturned = true;
  m_replyCv.notify_all();  // a client waiting in CallWorker would otherwise wait for ever
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
  CAutoLock lock(&m_AccessLock);
  if (!m_bThreadExists) return static_cast<DWORD>(E_FAIL);
  std::unique_lock<std::mutex> guard(m_replyMutex);
  if (m_bProcReturned) return static_cast<DWORD>(E_FAIL);
  // A Reply given while nobody called is stale; clear it so this call waits for its own answer.
  m_bReplied = false;
  m_dwParam = dwParam;
  m_EventSend.Set();
  m_replyCv.wait(guard, [this] { return m_bReplied || m_bProcReturned; });
  if (!m_bReplied) {
    m_EventSend.Reset();
    return static_cast<DWORD>(E_FAIL);
  }
  m_bReplied = false;
  return m_dwReturnVal;
}

void CAMThread::Close() {
  // Not under m_AccessLock: a worker may take that lock while it winds down, and Close waits for it.
  // m_threadMutex stays held through the join so that a Create waits until the old worker is gone.
  std::lock_guard<std::mutex> threadGuard(m_threadMutex);
  if (!m_bThreadExists) return;
  if (m_thread.get_id() == std::this_thread::get_id()) return;  // the worker cannot join itself
  m_thread.join();
  m_bThreadExists = false;
}

BOOL CAMThread::ThreadExists() const { return m_bThreadExists ? TRUE : FALSE; }

DWORD CAMThread::GetRequest() {
  m_EventSend.Wait(INFINITE);
  return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
  if (!m_EventSend.Check()) return FALSE;
  if (pParam != nullptr) *pParam = m_dwParam;
  return TRUE;
}

void CAMThread::Reply(DWORD dw) {
  m_EventSend.Reset();
  std::lock_guard<std::mutex> guard(m_replyMutex);
  m_dwReturnVal = dw;
  m_bReplied = true;
  m_replyCv.notify_all();
}

void CAMThread::SetThreadName(const char* name) {
  if (name == nullptr) return;
  constexpr std::size_t kMaxBytes = 15;  // the kernel keeps 16 bytes with the terminating zero
  std::string text(name, strnlen(name, kMaxBytes + 1));
  if (text.size() > kMaxBytes) {
    std::size_t cut = kMaxBytes;
    // Step back over UTF-8 continuation bytes so the name stays valid text.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  pthread_setname_np(pthread_self(), text.c_str());
}

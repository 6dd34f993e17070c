#pragma once
// A named mutex shared by every process of the user: a robust, process-shared pthread mutex in a shm
// object of its own. Like a Windows mutex it is recursive, waits with a time-out, and a mutex whose owner
// died while holding it is handed to the next waiter as abandoned (and counts as obtained).
// The object is never unlinked: a reader that outlives the writer must meet the next writer on the same
// mutex, as processes sharing a mutex by name do.
#include <pthread.h>

#include <memory>
#include <string_view>

#include "platform/base/WinTypes.h"

class CNamedMutex {
 public:
  ~CNamedMutex();
  CNamedMutex(const CNamedMutex&) = delete;
  CNamedMutex& operator=(const CNamedMutex&) = delete;

  // Opens the mutex of that name, creating it (not owned) when it does not exist. Null on failure.
  static std::unique_ptr<CNamedMutex> Create(std::string_view name);
  // Opens an existing mutex; null when none carries the name (or what does is no mutex of ours).
  static std::unique_ptr<CNamedMutex> Open(std::string_view name);

  // Waits at most ms milliseconds (INFINITE: no limit). WAIT_OBJECT_0 or WAIT_ABANDONED: the caller owns
  // the mutex and must Release it; WAIT_TIMEOUT; WAIT_FAILED when the mutex is unusable.
  DWORD Wait(DWORD ms);
  // Gives up one level of ownership; false when the caller does not own it.
  bool Release();
  // Destroying a handle unmaps the mutex: a thread that still owns it through this handle must release it
  // first, or its death can no longer mark the mutex abandoned.

 private:
  CNamedMutex(int fd, pthread_mutex_t* mutex) : m_fd(fd), m_pMutex(mutex) {}
  int m_fd;
  pthread_mutex_t* m_pMutex;
};

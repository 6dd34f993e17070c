#pragma once
// A robust, process-shared pthread mutex that lives in shared memory. Robust, because a process can die
// while holding it; the next waiter then obtains it (abandoned) instead of waiting for ever.
#include <pthread.h>

#include "platform/base/WinTypes.h"

// Initialises the mutex in place; recursive: its owner may take it again. False when the platform refuses.
bool InitRobustMutex(pthread_mutex_t* mutex, bool recursive);

// Waits at most ms (INFINITE: for ever), against the monotonic clock so a clock change neither stretches nor
// cuts the wait. WAIT_OBJECT_0, WAIT_ABANDONED (the owner died: the mutex is made consistent and is now the
// caller's; what it guarded may be half-written), WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitRobustMutex(pthread_mutex_t* mutex, DWORD ms);

// Releases one hold; false when the calling thread does not own the mutex.
bool ReleaseRobustMutex(pthread_mutex_t* mutex);

#pragma once
// CPulseMainloop: one connection to the PulseAudio server of this session, served by a mainloop thread of
// its own. Callers work on the connection under the mainloop lock (Locked) and wait for the server's
// answers with WaitUntil, which never holds that lock while waiting and gives up at a deadline, so a server
// that stalls can delay a caller but never hang it. Callbacks of the connection call Signal.
//
// The connection never starts a server: without one, Connect fails at once.
#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class CPulseMainloop {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  CPulseMainloop();
  ~CPulseMainloop();
  CPulseMainloop(const CPulseMainloop&) = delete;
  CPulseMainloop& operator=(const CPulseMainloop&) = delete;

  // Connects as clientName; false when no server is ready before the timeout.
  bool Connect(const char* clientName, std::chrono::milliseconds timeout);
  bool IsReady();

  pa_context* Context() const { return m_context; }

  // Runs work under the mainloop lock; never call it from a callback of this connection.
  template <class Work>
  auto Locked(Work&& work) {
    LockGuard guard(m_loop);
    return work();
  }

  // Wakes the callers waiting in WaitUntil, which look again; any thread, callbacks included.
  void Signal();
  // Waits until ready(), evaluated under the mainloop lock, holds; false when the deadline passes first.
  bool WaitUntil(const std::function<bool()>& ready, Deadline deadline);

  // Callback adapters: userdata is the CPulseMainloop.
  static void SignalCallback(void* userdata) { static_cast<CPulseMainloop*>(userdata)->Signal(); }

 private:
  class LockGuard {
   public:
    explicit LockGuard(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LockGuard() { pa_threaded_mainloop_unlock(m_loop); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

   private:
    pa_threaded_mainloop* m_loop;
  };

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  bool m_started = false;

  // A change counter: a waiter that saw the counter before testing its condition cannot miss a wake-up.
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::uint64_t m_changes = 0;
};

// How long the device filters and the device lists wait for a server that does not answer.
inline constexpr std::chrono::milliseconds kPulseConnectTimeout{3000};

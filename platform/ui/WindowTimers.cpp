// Window timers: one thread keeps the due times and posts each tick to the UI thread, where it runs only
// when its timer still exists in the same generation (so a killed or restarted timer never ticks late).
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/UiThread.h"
#include "platform/ui/WindowInternals.h"

namespace {

using Clock = std::chrono::steady_clock;
using TimerKey = std::pair<std::uintptr_t, UINT_PTR>;

struct TimerEntry {
  std::uint64_t generation = 0;
  Clock::time_point due;
  std::chrono::milliseconds period{1};
  bool pending = false;  // a tick waits for the UI thread
};

class TimerThread {
 public:
  ~TimerThread() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  void Set(HWND hwnd, UINT_PTR id, UINT elapse) {
    std::lock_guard<std::mutex> guard(m_lock);
    TimerEntry& e = m_timers[{Key(hwnd), id}];
    e.generation = ++m_nextGeneration;
    e.period = std::chrono::milliseconds(elapse == 0 ? 1 : elapse);
    e.due = Clock::now() + e.period;
    e.pending = false;
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_wake.notify_all();
  }

  bool Kill(HWND hwnd, UINT_PTR id) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_timers.erase({Key(hwnd), id}) > 0;
  }

  void KillAll(HWND hwnd) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto first = m_timers.lower_bound({Key(hwnd), 0});
    auto last = first;
    while (last != m_timers.end() && last->first.first == Key(hwnd)) ++last;
    m_timers.erase(first, last);
  }

 private:
  static std::uintptr_t Key(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

  void Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
      Clock::time_point next = Clock::now() + std::chrono::hours(1);
      Clock::time_point now = Clock::now();
      for (auto& [key, entry] : m_timers) {
        if (entry.due <= now) {
          if (!entry.pending) {
            entry.pending = true;
            PostTick(key, entry.generation);
          }
          entry.due = now + entry.period;
        }
        if (entry.due < next) next = entry.due;
      }
      m_wake.wait_until(lock, next);
    }
  }

  // Called with m_lock held; posting never runs the task here (it only queues it).
  void PostTick(TimerKey key, std::uint64_t generation) {
    PostToUiThread([this, key, generation] { Deliver(key, generation); });
  }

  void Deliver(TimerKey key, std::uint64_t generation) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_timers.find(key);
      if (it == m_timers.end() || it->second.generation != generation) return;
      it->second.pending = false;
    }
    if (IWindowHandler* handler = FindWindowHandler(reinterpret_cast<HWND>(key.first))) {
      handler->OnWindowTimer(key.second);
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::map<TimerKey, TimerEntry> m_timers;
  std::uint64_t m_nextGeneration = 0;
  bool m_stop = false;
  std::thread m_thread;
};

TimerThread& Timers() {
  static TimerThread timers;
  return timers;
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse) {
  if (!IsLocalWindow(hwnd)) return 0;
  Timers().Set(hwnd, id, elapse);
  return id == 0 ? 1 : id;  // the call succeeded: non-zero even for timer 0
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) { return Timers().Kill(hwnd, id) ? TRUE : FALSE; }

void KillWindowTimers(HWND hwnd) { Timers().KillAll(hwnd); }

#include "platform/base/UiThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct UiThreadState {
  std::mutex lock;
  std::condition_variable idle;
  UiPoster poster;
  std::thread::id uiThread;
  int postsInFlight = 0;  // calls of the poster running outside the lock
};

UiThreadState& State() {
  static UiThreadState state;
  return state;
}

}  // namespace

void InstallUiThread(UiPoster poster) {
  UiThreadState& s = State();
  std::unique_lock<std::mutex> guard(s.lock);
  // The poster being replaced may belong to a loop that is going away: no call of it may still run once
  // this returns (so a task that a poster runs at once must not install another poster).
  s.idle.wait(guard, [&s] { return s.postsInFlight == 0; });
  s.uiThread = poster ? std::this_thread::get_id() : std::thread::id();
  s.poster = std::move(poster);
}

bool PostToUiThread(UiTask task) {
  UiPoster poster;
  {
    UiThreadState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    poster = s.poster;
    if (poster) ++s.postsInFlight;
  }
  if (!poster) return false;
  // Outside the lock: a poster that runs the task at once (a test loop on the UI thread) may post again.
  poster(std::move(task));
  {
    UiThreadState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (--s.postsInFlight == 0) s.idle.notify_all();
  }
  return true;
}

bool IsUiThread() {
  UiThreadState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.poster && s.uiThread == std::this_thread::get_id();
}

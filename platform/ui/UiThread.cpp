#include "platform/ui/UiThread.h"

#include <mutex>
#include <thread>

namespace {

struct UiThreadState {
  std::mutex lock;
  UiPoster poster;
  std::thread::id uiThread;
};

UiThreadState& State() {
  static UiThreadState state;
  return state;
}

}  // namespace

void InstallUiThread(UiPoster poster) {
  UiThreadState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.uiThread = poster ? std::this_thread::get_id() : std::thread::id();
  s.poster = std::move(poster);
}

bool PostToUiThread(UiTask task) {
  UiPoster poster;
  {
    UiThreadState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    poster = s.poster;
  }
  if (!poster) return false;
  // Outside the lock: a poster that runs the task at once (a test loop on the UI thread) may post again.
  poster(std::move(task));
  return true;
}

bool IsUiThread() {
  UiThreadState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.poster && s.uiThread == std::this_thread::get_id();
}

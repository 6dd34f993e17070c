#pragma once
// A UI thread without a toolkit: the thread that creates the loop is the UI thread, and tasks posted from
// any thread wait in a queue until that thread pumps them. Tests drive windows, messages and timers with
// it; a headless program can run its whole life on it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/base/UiThread.h"

class CManualUiLoop {
 public:
  // Installs itself as the UI thread of the process.
  CManualUiLoop();
  // Uninstalls; tasks still queued are dropped unrun.
  ~CManualUiLoop();
  CManualUiLoop(const CManualUiLoop&) = delete;
  CManualUiLoop& operator=(const CManualUiLoop&) = delete;

  // Runs the tasks queued now (not those they queue); the number run.
  int RunPending();
  // Runs tasks as they come until done() is true (checked after every task) or the time is up; the
  // value of done() at the end.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

 private:
  void Post(UiTask task);

  std::mutex m_lock;
  std::condition_variable m_ready;
  std::deque<UiTask> m_tasks;
};

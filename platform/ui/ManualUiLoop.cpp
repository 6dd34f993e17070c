/*
 * Queues tasks posted from any thread under one lock and runs them in posting order on the pumping
 * thread, outside that lock, so a running task can post more.
 */
#include "platform/ui/ManualUiLoop.h"

CManualUiLoop::CManualUiLoop() {
  InstallUiThread([this](UiTask task) { Post(std::move(task)); });
}

CManualUiLoop::~CManualUiLoop() {
  InstallUiThread({});
  // Declared before the guard, so the dropped tasks are destroyed after the lock is released.
  std::deque<UiTask> dropped;
  std::lock_guard<std::mutex> guard(m_lock);
  dropped.swap(m_tasks);
}

void CManualUiLoop::Post(UiTask task) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_tasks.push_back(std::move(task));
  m_ready.notify_all();
}

int CManualUiLoop::RunPending() {
  std::deque<UiTask> batch;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    batch.swap(m_tasks);
  }
  for (UiTask& task : batch) task();
  return static_cast<int>(batch.size());
}

bool CManualUiLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    UiTask task;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      // On a timeout done() is asked again, as another thread may have changed it during the wait.
      if (!m_ready.wait_until(lock, deadline, [this] { return !m_tasks.empty(); })) return done();
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    task();
  }
  return true;
}

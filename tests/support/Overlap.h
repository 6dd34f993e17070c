#pragma once
// Races between a test's own thread and a worker thread it started. The test's side (switching, loading,
// changing) goes on until it has done its own rounds and the worker has done a few rounds beside it: a machine
// too busy to run the worker early would otherwise end the test's side before the two ever overlapped, and the
// test would check nothing. The limit only ends a hang.
#include <atomic>
#include <chrono>

class COverlap {
 public:
  COverlap(int ownRounds, int workerRounds, std::chrono::seconds limit = std::chrono::seconds(120))
      : m_ownRounds(ownRounds), m_workerRounds(workerRounds), m_deadline(std::chrono::steady_clock::now() + limit) {}

  // Whether the test's side goes on for another round, after `done` rounds of its own, with `worker` rounds of
  // the worker done so far.
  bool GoOn(int done, const std::atomic<int>& worker) const {
    if (done < m_ownRounds) return true;
    return worker.load() < m_workerRounds && std::chrono::steady_clock::now() < m_deadline;
  }
  int WorkerRounds() const { return m_workerRounds; }

 private:
  int m_ownRounds;
  int m_workerRounds;
  std::chrono::steady_clock::time_point m_deadline;
};

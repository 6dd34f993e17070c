#pragma once
// What a recording source's owner receives through its SampleBufferCallback, kept for the tests: each
// buffer's length, the newest buffer, and all the bytes when asked to keep them (sound).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "include/SampleBufferCallback.h"

class CBufferCollector {
 public:
  explicit CBufferCollector(bool keepAll = false) : m_keepAll(keepAll) {}

  // The SampleBufferCallback, with the collector as context.
  static void Callback(void* context, double, BYTE* buffer, LONG length) {
    static_cast<CBufferCollector*>(context)->Add(buffer, length);
  }

  // Waits until a buffer for which done(buffer) is true arrived; false after ms without one.
  template <class Done>
  bool WaitFor(Done done, long ms) {
    std::unique_lock lock(m_lock);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_seen && done(m_last); });
  }
  // Waits until at least `bytes` bytes were kept in all; false after ms without them.
  bool WaitForTotal(size_t bytes, long ms) {
    std::unique_lock lock(m_lock);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_all.size() >= bytes; });
  }
  std::vector<LONG> Lengths() {
    std::lock_guard guard(m_lock);
    return m_lengths;
  }
  std::vector<BYTE> Last() {
    std::lock_guard guard(m_lock);
    return m_last;
  }
  std::vector<BYTE> All() {
    std::lock_guard guard(m_lock);
    return m_all;
  }

 private:
  void Add(const BYTE* buffer, LONG length) {
    std::lock_guard guard(m_lock);
    m_lengths.push_back(length);
    m_last.assign(buffer, buffer + length);
    if (m_keepAll) m_all.insert(m_all.end(), buffer, buffer + length);
    m_seen = true;
    m_cv.notify_all();
  }

  const bool m_keepAll;
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_seen = false;
  std::vector<LONG> m_lengths;
  std::vector<BYTE> m_last;
  std::vector<BYTE> m_all;
};

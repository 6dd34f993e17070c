/*
 * The window is registered for as long as the object lives, and the bus calls its handler methods
 * in between. They append to vectors under one mutex, and the accessors take the same mutex and
 * return copies, so a test can poll from one thread while messages arrive on another.
 */
#pragma once
// A fake window that records what reaches it and on which thread.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/WindowMessages.h"

struct ReceivedMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::thread::id thread;
};

class CRecordingWindow final : public IWindowHandler {
 public:
  CRecordingWindow() : m_hwnd(RegisterWindow(this)) {}
  // Unregisters before the members are destroyed, while the lock and the vectors still exist.
  ~CRecordingWindow() { UnregisterWindow(m_hwnd); }
  HWND Handle() const { return m_hwnd; }

  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_messages.push_back({msg, wParam, lParam, std::this_thread::get_id()});
    // The result depends on the message, so a sender can tell that this handler answered: message
    // 5 returns 6, and message 0 still returns a nonzero value.
    return static_cast<LRESULT>(msg) + 1;
  }
  void OnWindowTimer(UINT_PTR id) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ticks.push_back(id);
    // Pushed under the same lock as the id, so equal positions in the two vectors describe the
    // same tick.
    m_tickThreads.push_back(std::this_thread::get_id());
  }
  std::vector<ReceivedMessage> Messages() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
  }
  std::vector<UINT_PTR> Ticks() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ticks;
  }
  std::vector<std::thread::id> TickThreads() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tickThreads;
  }

 private:
  std::mutex m_lock;
  std::vector<ReceivedMessage> m_messages;
  std::vector<UINT_PTR> m_ticks;
  std::vector<std::thread::id> m_tickThreads;
  // Declared last so that it is initialised last: registering hands out this object, and by then
  // the lock and the vectors are ready.
  HWND m_hwnd;
};

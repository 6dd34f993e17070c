#pragma once
// A test's own client of the test's X server that handles each event on a thread of its own: the window
// managers and the tray host the program tests stand up in place of a desktop's. A subclass sets up what it
// needs on m_display, then calls Start(); its destructor calls Stop() first, so that the thread ends
// before anything Handle() uses goes. Include after gtest: Xlib's macros clash with its names.
#include <atomic>
#include <thread>

#include <X11/Xlib.h>

class CDisplayClient {
 public:
  CDisplayClient(const CDisplayClient&) = delete;
  CDisplayClient& operator=(const CDisplayClient&) = delete;

 protected:
  CDisplayClient();
  virtual ~CDisplayClient();

  bool Started() const { return m_thread.joinable(); }
  void Start();
  void Stop();
  // One event, on the client's thread; each is followed by a round trip to the server.
  virtual void Handle(const XEvent& event) = 0;

  // The client's connection (over which a window gone meanwhile is no failure); null when the server
  // could not be reached.
  Display* const m_display;

 private:
  void Run();

  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

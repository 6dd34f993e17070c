#pragma once
// CXErrorTrap: while it lives, protocol errors on one display connection are recorded instead of reaching
// Xlib's default handler, which prints and ends the process. The error handler is process-wide in Xlib, so
// the trap installs its own for its lifetime only (one trap at a time, under a process lock) and passes
// errors of other connections on to the handler that was there before, so the toolkit's own handling stays.
// The same holds for the I/O error handler (a lost server), whose default also ends the process.
//
// Leaving the trap first waits for the server's answers (XSync), so every error caused inside it is counted.
#include <mutex>

struct _XDisplay;

class CXErrorTrap {
 public:
  explicit CXErrorTrap(_XDisplay* display);
  ~CXErrorTrap();
  CXErrorTrap(const CXErrorTrap&) = delete;
  CXErrorTrap& operator=(const CXErrorTrap&) = delete;

  // Waits for the server and tells whether any request on the display failed since the trap was set
  // (or since the last call).
  bool Failed();
  // The error code of the first failure (0: none).
  int FirstError() const;

  // Makes a lost connection end only that connection, not the process: later calls on it fail quietly.
  // Called once for every display a device opens; the loss must happen inside a trap (the trap also turns
  // away the I/O error handler that would end the process).
  static void SurviveConnectionLoss(_XDisplay* display);
  // Closes the connection, which talks to the server once more: a server gone by now must not end the
  // process either.
  static void CloseDisplay(_XDisplay* display);

 private:
  std::unique_lock<std::mutex> m_lock;
  _XDisplay* m_display;
};

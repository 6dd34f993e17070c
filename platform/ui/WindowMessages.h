#pragma once
// Windows, window messages and timers as the system's code uses them. A window handle is an opaque
// handle: a window (the main window over wxWidgets, or a fake in tests) registers an IWindowHandler and
// gets a handle; messages posted to the handle from any thread run the handler on the UI thread.
// A handle may also name a window of another process (see WindowBus.h); posting to it crosses over.
#include <cstdint>
#include <functional>

#include "platform/base/WinTypes.h"
#include "platform/base/WindowHandles.h"

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_COMMAND = 0x0111;  // wParam: the command id (low 16 bits)
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// What a window does with the messages and timer ticks addressed to it; always called on the UI thread.
class IWindowHandler {
 public:
  virtual LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual void OnWindowTimer(UINT_PTR id) = 0;

 protected:
  ~IWindowHandler() = default;
};

// A new handle for a window of this process. Handles are never reused, so a message posted to a window
// that is gone meanwhile is dropped instead of reaching another window.
HWND RegisterWindow(IWindowHandler* handler);
// Forgets the window: its timers stop, its caption registration ends, messages still queued for it are
// dropped. Call on the UI thread.
void UnregisterWindow(HWND hwnd);
// True for a handle of a live window of this process.
bool IsLocalWindow(HWND hwnd);

// Queues the message for the window's handler on the UI thread. FALSE for an unknown handle, when no UI
// thread is installed, or when a window of another process cannot be reached.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the handler on the UI thread and returns its result, waiting when called from another thread.
// 0 for an unknown handle. Never call it from a thread the UI thread is waiting for.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Window timers: every elapse ms (at least 1) the window's OnWindowTimer(id) runs on the UI thread until
// KillTimer. Setting an id that runs restarts it with the new period. Ticks do not pile up: while one tick
// waits for the UI thread, the timer adds no other. After KillTimer no tick of that timer runs, also none
// that was already queued. SetTimer returns non-zero (0 for an unknown window); KillTimer FALSE when no
// such timer runs.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse);
BOOL KillTimer(HWND hwnd, UINT_PTR id);


#pragma once
// The filter graph's event queue: what filters and the graph report (end of stream, errors, ...) waits here
// until the application takes it with GetEvent. When a notify window is set, every queued event posts one
// message to it through the hook that the UI layer installs, so the UI thread learns of events without
// polling. Filters add events on their streaming threads; the application takes them on its own thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/base/Event.h"
#include "platform/base/WinTypes.h"

// How a queued graph event reaches a window: the UI layer posts msg with wParam 0 and lParam to hwnd. Called
// on whichever thread queued the event (often a streaming thread), never under a lock of the graph.
using GraphNotifyHook = std::function<void(void* hwnd, UINT msg, std::intptr_t lParam)>;

// Installs the process-wide hook; an empty function removes it (events are then only queued).
void SetGraphNotifyHook(GraphNotifyHook hook);

struct GraphEvent {
  LONG code;
  std::intptr_t param1;
  std::intptr_t param2;
};

class CGraphEventQueue {
 public:
  CGraphEventQueue() = default;
  CGraphEventQueue(const CGraphEventQueue&) = delete;
  CGraphEventQueue& operator=(const CGraphEventQueue&) = delete;

  // Queues an event and posts its notification when a window is set and notification is on.
  void Add(const GraphEvent& event);
  // Takes the oldest event, waiting up to ms for one (INFINITE waits for ever). False on time-out.
  bool Take(GraphEvent* event, DWORD ms);
  // Drops every queued event (the graph does this when it is torn down).
  void Clear();

  // hwnd 0 stops posting. Events already queued post one message each, so none is missed by a window that
  // is set after they arrived.
  void SetNotifyWindow(std::intptr_t hwnd, UINT msg, std::intptr_t lParam);
  // AM_MEDIAEVENT_NONOTIFY (1) turns posting off; 0 turns it on.
  void SetNotifyFlags(LONG flags);
  LONG NotifyFlags();

  // Signalled while the queue holds events: what GetEventHandle hands out.
  CEvent& HasEventsEvent() { return m_evHasEvents; }

 private:
  struct Target {
    std::intptr_t hwnd = 0;
    UINT msg = 0;
    std::intptr_t lParam = 0;
  };
  // The window to post to, or hwnd 0 when nothing is to be posted. Taken under the lock.
  Target PostTargetLocked() const;
  static void Post(const Target& target, size_t count);

  std::mutex m_lock;
  std::deque<GraphEvent> m_events;
  std::condition_variable m_cvEvents;
  Target m_target;
  LONG m_lFlags = 0;
  CEvent m_evHasEvents{true, false};
};

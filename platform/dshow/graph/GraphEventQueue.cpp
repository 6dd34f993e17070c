/*
 * Hands events from the threads that add them to the one that takes them, and notifies a window if
 * one is set. m_lock guards the queue, the target and the flags, while the notify hook has its own
 * lock in a process-wide slot. Add and SetNotifyWindow both copy the target under m_lock and call
 * Post after releasing it.
 */
#include "platform/dshow/graph/GraphEventQueue.h"

#include <chrono>
#include <condition_variable>

namespace {
constexpr LONG kNoNotify = 1;  // AM_MEDIAEVENT_NONOTIFY

struct HookSlot {
  std::mutex lock;
  GraphNotifyHook hook;
};

HookSlot& Slot() {
  static auto* slot = new HookSlot();  // never destroyed: streaming threads may post during exit
  return *slot;
}

GraphNotifyHook CurrentHook() {
  HookSlot& slot = Slot();
  std::lock_guard guard(slot.lock);
  // Returns a copy, so the hook runs without the slot's lock and can be replaced in the meantime.
  return slot.hook;
}
}  // namespace

void SetGraphNotifyHook(GraphNotifyHook hook) {
  HookSlot& slot = Slot();
  std::lock_guard guard(slot.lock);
  slot.hook = std::move(hook);
}

CGraphEventQueue::Target CGraphEventQueue::PostTargetLocked() const {
  if (m_lFlags & kNoNotify) return {};
  return m_target;
}

void CGraphEventQueue::Post(const Target& target, size_t count) {
  if (target.hwnd == 0 || count == 0) return;
  GraphNotifyHook hook = CurrentHook();
  if (!hook) return;
  for (size_t i = 0; i < count; ++i) hook(reinterpret_cast<void*>(target.hwnd), target.msg, target.lParam);
}

void CGraphEventQueue::Add(const GraphEvent& event) {
  Target target;
  {
    std::lock_guard guard(m_lock);
    m_events.push_back(event);
    m_evHasEvents.Set();
    target = PostTargetLocked();
  }
  m_cvEvents.notify_one();
  // Outside the lock: the hook belongs to the UI layer and may take locks of its own.
  Post(target, 1);
}

bool CGraphEventQueue::Take(GraphEvent* event, DWORD ms) {
  std::unique_lock guard(m_lock);
  // Checked again after each wake-up, since another taker may have emptied the queue first.
  auto ready = [this] { return !m_events.empty(); };
  if (ms == INFINITE) {
    m_cvEvents.wait(guard, ready);
  } else if (!m_cvEvents.wait_for(guard, std::chrono::milliseconds(ms), ready)) {
    return false;
  }
  *event = m_events.front();
  m_events.pop_front();
  // Changed under m_lock together with the queue, so that the event's state and the queue's
  // contents agree.
  if (m_events.empty()) m_evHasEvents.Reset();
  return true;
}

void CGraphEventQueue::Clear() {
  std::lock_guard guard(m_lock);
  m_events.clear();
  m_evHasEvents.Reset();
}

void CGraphEventQueue::SetNotifyWindow(std::intptr_t hwnd, UINT msg, std::intptr_t lParam) {
  Target target;
  size_t pending = 0;
  {
    std::lock_guard guard(m_lock);
    m_target = {hwnd, msg, lParam};
    target = PostTargetLocked();
    pending = m_events.size();
  }
  // With three events waiting, the new window gets three messages at once.
  Post(target, pending);
}

void CGraphEventQueue::SetNotifyFlags(LONG flags) {
  std::lock_guard guard(m_lock);
  m_lFlags = flags;
}

LONG CGraphEventQueue::NotifyFlags() {
  std::lock_guard guard(m_lock);
  return m_lFlags;
}

/*
 * Runs a PulseAudio context on a threaded mainloop and turns its callbacks into wake-ups for
 * blocked callers. The mainloop lock guards the context and the conditions callers test, while
 * m_mutex guards only the change counter. Connect may be tried once per object.
 */
#include "platform/devices/PulseMainloop.h"

namespace {
void OnContextState(pa_context*, void* userdata) { CPulseMainloop::SignalCallback(userdata); }

bool IsFinal(pa_context_state_t state) {
  return state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}
}  // namespace

CPulseMainloop::CPulseMainloop() : m_loop(pa_threaded_mainloop_new()) {}

CPulseMainloop::~CPulseMainloop() {
  if (m_loop == nullptr) return;
  if (m_context != nullptr) {
    Locked([this] {
      // Removed first, since disconnecting changes the state and would call back into an object
      // being destroyed.
      pa_context_set_state_callback(m_context, nullptr, nullptr);
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
    });
  }
  // Stopping joins the mainloop thread, which needs the lock to finish, so this must stay outside
  // Locked.
  if (m_started) pa_threaded_mainloop_stop(m_loop);
  pa_threaded_mainloop_free(m_loop);
}

bool CPulseMainloop::Connect(const char* clientName, std::chrono::milliseconds timeout) {
  if (m_loop == nullptr || m_context != nullptr) return false;
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  const bool requested = Locked([this, clientName] {
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), clientName);
    if (m_context == nullptr) return false;
    pa_context_set_state_callback(m_context, &OnContextState, this);
    // No autospawn: a session without a server has no sound devices, and a device lookup must not start one.
    return pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  });
  if (!requested) return false;
  if (pa_threaded_mainloop_start(m_loop) < 0) return false;
  m_started = true;
  // IsFinal also accepts failure, to end the wait early; IsReady then tells success apart.
  return WaitUntil([this] { return IsFinal(pa_context_get_state(m_context)); }, deadline) && IsReady();
}

bool CPulseMainloop::IsReady() {
  if (m_context == nullptr) return false;
  return Locked([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; });
}

void CPulseMainloop::Signal() {
  {
    std::lock_guard guard(m_mutex);
    ++m_changes;
  }
  m_cv.notify_all();
}

bool CPulseMainloop::WaitUntil(const std::function<bool()>& ready, Deadline deadline) {
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard guard(m_mutex);
      // If seen is 4 and Signal makes it 5 during the test below, the wait returns at once instead
      // of sleeping.
      seen = m_changes;
    }
    if (Locked(ready)) return true;
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_until(lock, deadline, [this, seen] { return m_changes != seen; })) return false;
  }
}

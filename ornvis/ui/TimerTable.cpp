/*
 * Holds the fixed timer table and runs a tick by its row. FindTimerSpec supplies the row, and
 * DispatchTimerTick uses it to decide which of the caller's actions to call and in what order.
 */
#include "ornvis/ui/TimerTable.h"

namespace {
// Timer 4 repeats, but its handler kills and re-arms it itself: a slow refresh never queues ticks.
constexpr TimerSpec kTimers[] = {
    {TIMER_START_SOURCE, 10, true},          {TIMER_STATUS_LINE, 3000, false},
    {TIMER_UPDATE_CHECK, 10000, true},       {TIMER_RECORD_SIZE, 5000, false},
    {TIMER_CLIP_CONTROL, 100, false},        {TIMER_RECORD_ABNORMAL_END, 1000, true},
    {TIMER_BROADCAST_START, 1000, true},     {TIMER_BROADCAST_STOP, 1000, true},
    {TIMER_BANNER, 300, true},               {TIMER_BANNER_HIDDEN, 120000, true},
};
}  // namespace

const TimerSpec* FindTimerSpec(UINT_PTR id) {
  for (const TimerSpec& spec : kTimers) {
    if (spec.id == id) return &spec;
  }
  return nullptr;
}

void DispatchTimerTick(UINT_PTR id, const TimerTickActions& actions) {
  const TimerSpec* spec = FindTimerSpec(id);
  if (spec == nullptr) {
    actions.handleOther(id);
    return;
  }
  if (spec->oneShot || id == TIMER_CLIP_CONTROL) actions.kill(id);
  actions.handle(id);
  // Armed only after handling, so the 100 ms count from the end of the work, not from the previous
  // tick.
  if (id == TIMER_CLIP_CONTROL) actions.arm(id, spec->periodMs);
}

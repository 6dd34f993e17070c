// The main window's timers and its status line.
#include "ornvis/engine/CpuLoading.h"
#include "ornvis/ui/Broadcasting.h"
#include "ornvis/ui/BroadcastModule.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/HandlerScope.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/Record.h"
#include "ornvis/ui/StatusLine.h"

// Wraps the tick in four callbacks and lets DispatchTimerTick choose among them. The timer calls
// stay here because they need this window's handle, and a tick meant for the window comes back
// through OnOwnTimer.
void COrnvisDlg::OnWindowTimer(UINT_PTR id) {
  HandlerScope scope(this);
  TimerTickActions actions;
  actions.kill = [this](UINT_PTR timer) { KillTimer(m_hWnd, timer); };
  actions.arm = [this](UINT_PTR timer, UINT periodMs) { SetTimer(m_hWnd, timer, periodMs); };
  actions.handle = [this](UINT_PTR timer) { OnOwnTimer(timer); };
  // The toolkit has no default handling of window timers.
  actions.handleOther = [](UINT_PTR) {};
  DispatchTimerTick(id, actions);
}

// Runs at most one handler per tick and ignores an unknown id. Nothing is killed or re-armed in
// this switch, so a new timer needs its case here and its stop or repeat settled elsewhere.
void COrnvisDlg::OnOwnTimer(UINT_PTR id) {
  switch (id) {
    case TIMER_START_SOURCE: OnStartSourceTimer(); return;
    case TIMER_STATUS_LINE: UpdateStatusLine(); return;
    case TIMER_CLIP_CONTROL: RefreshVideoClipControl(); return;
    case TIMER_RECORD_SIZE: OnRecordSizeTimer(); return;
    case TIMER_RECORD_ABNORMAL_END: OnRecordAbnormalEndTimer(); return;
    case TIMER_BROADCAST_START: OnBroadcastStartTimer(); return;
    case TIMER_BROADCAST_STOP: StopActiveBroadcast(); return;
    case TIMER_UPDATE_CHECK: StartUpdateCheck(); return;
    case TIMER_BANNER: case TIMER_BANNER_HIDDEN: ShowNextBanner(); return;
    default:
      return;
  }
}

// Builds the line from a fresh StatusParts, so nothing of the previous refresh survives in it.
void COrnvisDlg::UpdateStatusLine() {
  StatusParts parts;
  parts.cpuLoad = GetCpuLoading();
  // A session that would not finish keeps its library until it has: look again on every refresh.
  PollDeferredUnload();
  parts.recording = m_bRecording;
  // Depends on the recorder object, not on m_bRecording: an existing recorder supplies its text
  // even while the flag is false.
  if (m_pRecord) parts.recorderText = m_pRecord->GetStatusText();
  if (m_pBroadcasting) parts.broadcastText = m_pBroadcasting->GetStatusText();
  parts.pip = m_pPiPEngine != nullptr;
  m_strStatus = ComposeStatusLine(parts);
  UpdateData();
}

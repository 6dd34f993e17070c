// The main window's timers and its status line.
#include "ornvis/engine/CpuLoading.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/HandlerScope.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/StatusLine.h"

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

void COrnvisDlg::OnOwnTimer(UINT_PTR id) {
  switch (id) {
    case TIMER_START_SOURCE: OnStartSourceTimer(); return;
    case TIMER_STATUS_LINE: UpdateStatusLine(); return;
    case TIMER_BROADCAST_STOP: StopActiveBroadcast(); return;
    default:
      // The update check, the recording's size check and abnormal end, the clip's refresh, the broadcast's
      // start and the banner come with their own parts of the program; none of them arms its timer yet.
      return;
  }
}

void COrnvisDlg::UpdateStatusLine() {
  StatusParts parts;
  parts.cpuLoad = GetCpuLoading();
  parts.recording = m_bRecording;
  parts.pip = m_pPiPEngine != nullptr;
  m_strStatus = ComposeStatusLine(parts);
  UpdateData();
}

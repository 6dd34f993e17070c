// The main window's close, in its fixed order. It runs for every close: also for a second instance and a
// refused system version, on whatever their shortened initialisation created.
#include <wx/menu.h>
#include <wx/panel.h>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/DesktopCapture.h"
#include "ornvis/engine/ImageCapture.h"
#include "ornvis/engine/ListenSound.h"
#include "ornvis/engine/VideoClipCapture.h"
#include "ornvis/engine/WebcamCapture.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/Broadcasting.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/Record.h"
#include "platform/ipc/NamedMutex.h"

void COrnvisDlg::OnClose() {
  g_pDlg = nullptr;
  // Every timer goes, not only the repeating ones: a tick dispatched by a box of this close must not
  // start anything.
  for (UINT_PTR id = 0; id < TIMER_COUNT; ++id) KillTimer(m_hWnd, id);
  if (m_pArch) m_pArch->m_Settings.m_nAdIndex = 0;  // without a banner object its index is 0
  ClosePeriphery();  // the tray icon and preview, the banner object (its index kept in the settings)
  // A recording is finished and a broadcast ended before their sources' graphs go.
  DeleteRecordAndBroadcast();
  m_pListenSound.reset();
  {
    CSingleLock lock(m_csCapture);
    m_pVideoClipCapture.reset();
    m_pWebcamCapture.reset();
    m_pDesktopCapture.reset();
    m_pImageCapture.reset();
    CloseDesktopSelectArea();
    // The engine goes after the graphs that reach it; the settings keep picture in picture for the next start.
    DeletePiPEngine();
  }
  CloseFrameSection(m_feed.m_section);
  // This thread never owns the frame mutex here; closing the handle is all that is left.
  m_feed.m_section.m_hFrameMutex.reset();
  if (m_wndPreview != nullptr) m_wndPreview->Hide();
  if (m_pArch) {
    m_pArch->Save("Ornvis.arc");
    ReportSettingsProblem();
    m_pArch.reset();
  }
  m_bTrayIcon = false;
  if (IVirtualCameraControl* camera = m_feed.m_pVirtualCamera.exchange(nullptr)) {
    camera->SetRunRequest(0);
    camera->Release();
  }
  m_pLog.reset();  // writes the stop line: the log's last entry
  m_bComInitialised = false;
}

void COrnvisDlg::ReportSettingsProblem() {
  // A settings file that did not load whole, or could not be saved, is said once: in the log where it can
  // be written, on standard error otherwise.
  const std::string problem = m_pArch ? m_pArch->GetProblemText() : std::string();
  if (problem.empty()) return;
  if (m_pLog) {
    m_pLog->Report(problem);
  } else {
    CLog(std::string()).Report(problem);
  }
}

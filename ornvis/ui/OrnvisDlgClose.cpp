// The main window's close, in its fixed order. It runs for every close: also for a second instance and a
// refused system version, on whatever their shortened initialisation created.
#include <wx/menu.h>
#include <wx/panel.h>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "platform/ipc/NamedMutex.h"

void COrnvisDlg::OnClose() {
  // The tray preview window belongs to the tray code; nothing of it exists yet.
  g_pDlg = nullptr;
  // Every timer goes, not only the repeating ones: a tick dispatched by a box of this close must not
  // start anything.
  for (UINT_PTR id = 0; id < TIMER_COUNT; ++id) KillTimer(m_hWnd, id);
  if (m_pArch) m_pArch->m_Settings.m_nAdIndex = 0;  // no banner object: its index is 0
  // Banner, recording, broadcast and "Listen to sound" objects come with their own controls; none of them
  // exists in this program yet (the tooltips belong to their controls).
  {
    CSingleLock lock(m_csCapture);
    // No capture object or picture-in-picture engine exists yet; the menu comes back enabled.
    if (m_pMainMenu != nullptr) {
      for (size_t i = 0; i < m_pMainMenu->GetMenuCount(); ++i) m_pMainMenu->EnableTop(i, true);
    }
  }
  CloseFrameSection(m_feed.m_section);
  // This thread never owns the frame mutex here; closing the handle is all that is left.
  m_feed.m_section.m_hFrameMutex.reset();
  if (m_wndPreview != nullptr) m_wndPreview->Hide();
  if (m_pArch) {
    m_pArch->Save("Ornvis.arc");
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

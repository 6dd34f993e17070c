/*
 * Moves the main window between normal, tray, minimised and full-screen preview, acting through
 * m_host. Three flags remember the state: m_bTrayIcon, m_bMinimizedWithoutTray when no icon could
 * be added, and m_bFullScreen once the preview fills the screen. OnMaximize saves the preview's
 * rectangle and LeaveFullScreen puts it back. m_bTrayIcon is cleared only when DeleteTrayIcon
 * succeeded, so a failed removal can be tried again.
 */
#include "ornvis/ui/TrayStates.h"

#include "ornvis/ui/Language.h"
#include "ornvis/ui/StringTable.h"

RECT CTrayStates::VideoRectOf(const RECT& p) { return RECT{p.left - 5, p.top - 5, p.right, p.bottom}; }

void CTrayStates::LeaveFullScreen() {
  m_bFullScreen = false;
  m_host.MovePreview(m_rcSavedPreview);
  m_host.SetPreviewVideoPosition(VideoRectOf(m_rcSavedPreview));
  m_host.ShowModeControls(true);
  m_host.EnableMainMenu(true);
}

void CTrayStates::OnMinimize() {
  if (m_bTrayIcon) return;
  // Read before the window changes state, because both outcomes below must know whether a
  // full-screen layout has to be undone.
  const bool wasMaximized = m_host.IsMaximized();
  if (!m_host.AddTrayIcon()) {
    // No tray to come back from: an ordinary minimised window, which the taskbar or the window list can
    // restore. The preview keeps its pictures, as any minimised window's would.
    if (wasMaximized) LeaveFullScreen();
    m_host.MinimizeWindow();
    m_bMinimizedWithoutTray = true;
    return;
  }
  m_bTrayIcon = true;
  if (wasMaximized) LeaveFullScreen();
  m_host.SetPreviewCopy(false);
  m_host.HideWindow();
}

void CTrayStates::OnMaximize() {
  if (m_host.RecordingOrDesktopMode()) {
    m_host.ShowError(GetLangString(IDS_TEXT_MAXNOTEFFECT));
    return;
  }
  if (!m_host.IsShownNormal()) return;
  m_host.EnableMainMenu(false);
  // Taken before MaximizeWindow, while the preview still has its normal place.
  m_rcSavedPreview = m_host.PreviewRect();
  m_host.MaximizeWindow();
  const RECT full = m_host.FullScreenClientArea();
  // The same size with its origin at 0,0, since the preview is placed in client coordinates:
  // {1920, 0, 3840, 1080} becomes {0, 0, 1920, 1080}.
  const RECT area{0, 0, full.right - full.left, full.bottom - full.top};
  m_host.MovePreview(area);
  if (m_host.SetPreviewVideoPosition(area)) {
    m_host.ShowModeControls(false);
    m_bFullScreen = true;
    return;
  }
  m_host.MovePreview(RECT{0, 0, 0, 0});
  m_host.ShowModeControls(true);
  m_host.ShowNormal();
  m_host.ShowError(GetLangString(IDS_TEXT_FULLSCREENSTART));
  m_host.EnableMainMenu(true);
}

void CTrayStates::OnRestore() {
  if (m_bMinimizedWithoutTray) {
    m_bMinimizedWithoutTray = false;
    m_host.ShowNormal();
    return;
  }
  if (!m_host.IsMaximized()) return;
  m_host.ShowNormal();
  LeaveFullScreen();
}

void CTrayStates::OnRestoredByDesktop() {
  if (m_bFullScreen) LeaveFullScreen();
}

void CTrayStates::RestoreFromTray() {
  if (m_host.TrayPreviewExists()) m_host.DeleteTrayPreview();
  if (m_bTrayIcon && m_host.DeleteTrayIcon()) m_bTrayIcon = false;
  m_host.SetPreviewCopy(true);
  m_bMinimizedWithoutTray = false;
  m_host.ShowNormal();
}

void CTrayStates::OnTrayWindow() {
  if (m_host.TrayPreviewExists()) {
    m_host.DeleteTrayPreview();
  } else {
    m_host.CreateTrayPreview();
  }
}

void CTrayStates::OnTrayExit() {
  if (m_host.TrayPreviewExists()) m_host.DeleteTrayPreview();
  if (m_bTrayIcon && m_host.DeleteTrayIcon()) m_bTrayIcon = false;
  m_host.PostClose();
}

void CTrayStates::RemoveTrayIcon() {
  if (m_host.TrayPreviewExists()) m_host.DeleteTrayPreview();
  if (m_bTrayIcon && m_host.DeleteTrayIcon()) m_bTrayIcon = false;
}

LRESULT CTrayStates::OnRestoreInstance() {
  if (m_bTrayIcon) {
    // When the icon cannot be removed, the window stays hidden and the flag stays set.
    if (!m_host.DeleteTrayIcon()) return 1;
    m_bTrayIcon = false;
    m_host.SetPreviewCopy(true);
    m_host.ShowNormal();
    m_host.Log("Ornvis was restored from Tray by other process.");
    return 0;
  }
  m_host.Log("Ornvis was restored by other process.");
  m_bMinimizedWithoutTray = false;
  // Both calls are made before the test; written inside the || the second would be skipped
  // whenever the first gave true.
  const bool shown = m_host.ShowNormal();
  const bool raised = m_host.BringToFront();
  return (shown || raised) ? 1 : 0;
}

std::string CTrayStates::TrayWindowItemText() {
  return GetLangString(IDS_TEXT_TRAYWINDOW) + GetLangString(m_host.TrayPreviewExists() ? IDS_TEXT_OFF : IDS_TEXT_ON);
}

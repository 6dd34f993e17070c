// The main window's states: minimised to the tray (or, on a desktop without one, to the taskbar),
// full-screen preview and normal, the tray icon with its menu, and the window's side of the tray states.
// The toolkit tells of a minimise or maximise only after it happened, so a user's one is taken back first
// and then handled as the system command would have been.
#include <wx/display.h>
#include <wx/panel.h>

#include "ornvis/engine/DesktopCapture.h"
#include "ornvis/engine/VideoClipCapture.h"
#include "ornvis/engine/WebcamCapture.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/OrnvisDlgPeriphery.h"
#include "ornvis/ui/TrayWindow.h"
#include "platform/ui/wx/WxDesktopWindowState.h"

namespace {

// The state change the window makes itself; the toolkit's notices of it are not a user's commands.
class StateChange {
 public:
  explicit StateChange(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
  ~StateChange() { m_flag = m_was; }
  StateChange(const StateChange&) = delete;
  StateChange& operator=(const StateChange&) = delete;

 private:
  bool& m_flag;
  bool m_was;
};

std::string MenuText(const MenuSpec& menu, int id) {
  for (const MenuItemSpec& item : menu) {
    if (item.id == id) return item.text;
    if (item.IsPopup()) {
      if (std::string text = MenuText(item.children, id); !text.empty()) return text;
    }
  }
  return std::string();
}

}  // namespace

bool CDlgTrayHost::AddTrayIcon() {
  DlgPeriphery& p = *m_dlg.m_periphery;
  // No tray host on this desktop: no icon object either, the window minimises instead.
  if (!wxTaskBarIcon::IsAvailable()) return false;
  if (p.trayIcon == nullptr) {
    CTrayIcon::Actions actions;
    COrnvisDlg* dlg = &m_dlg;
    actions.open = [dlg] { dlg->OnTrayNotify(kTrayIconId, WM_LBUTTONDOWN); };
    actions.trayWindow = [dlg] { dlg->m_periphery->trayStates.OnTrayWindow(); };
    actions.exit = [dlg] { dlg->m_periphery->trayStates.OnTrayExit(); };
    actions.trayWindowText = [dlg] { return dlg->m_periphery->trayStates.TrayWindowItemText(); };
    actions.text = [dlg](unsigned id) { return MenuText(dlg->m_menuTray, static_cast<int>(id)); };
    p.trayIcon = new CTrayIcon(std::move(actions));
  }
  const NotifyIconData& nid = m_dlg.m_nid;
  return p.trayIcon->Add(nid.szTip, nid.szInfoTitle, nid.szInfo);
}

bool CDlgTrayHost::DeleteTrayIcon() {
  CTrayIcon* icon = m_dlg.m_periphery->trayIcon;
  return icon != nullptr && icon->Delete();
}

bool CDlgTrayHost::IsMaximized() { return m_dlg.IsMaximized(); }

bool CDlgTrayHost::IsShownNormal() { return m_dlg.IsShown() && !m_dlg.IsIconized() && !m_dlg.IsMaximized(); }

void CDlgTrayHost::HideWindow() {
  StateChange change(m_dlg.m_periphery->changingState);
  m_dlg.Hide();
}

void CDlgTrayHost::MinimizeWindow() {
  StateChange change(m_dlg.m_periphery->changingState);
  m_dlg.Iconize(true);
}

void CDlgTrayHost::MaximizeWindow() {
  StateChange change(m_dlg.m_periphery->changingState);
  m_dlg.Maximize(true);
}

bool CDlgTrayHost::ShowNormal() {
  StateChange change(m_dlg.m_periphery->changingState);
  if (m_dlg.IsMaximized()) m_dlg.Maximize(false);
  m_dlg.PresentMainWindow();
  return true;
}

bool CDlgTrayHost::BringToFront() {
  m_dlg.Raise();
  return true;
}

void CDlgTrayHost::EnableMainMenu(bool enable) { m_dlg.EnableMainMenu(enable); }

RECT CDlgTrayHost::FullScreenClientArea() {
  const int index = wxDisplay::GetFromWindow(&m_dlg);
  const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
  return RECT{area.GetLeft(), area.GetTop(), area.GetRight() + 1, area.GetBottom() + 1};
}

RECT CDlgTrayHost::PreviewRect() {
  if (m_dlg.m_wndPreview == nullptr) return RECT{0, 0, 0, 0};
  const wxRect r = m_dlg.m_wndPreview->GetRect();
  return RECT{r.GetLeft(), r.GetTop(), r.GetRight() + 1, r.GetBottom() + 1};
}

void CDlgTrayHost::MovePreview(const RECT& rect) {
  if (m_dlg.m_wndPreview == nullptr) return;
  m_dlg.m_wndPreview->SetSize(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

bool CDlgTrayHost::SetPreviewVideoPosition(const RECT& rect) { return m_dlg.SetPreviewVideoPosition(rect); }

void CDlgTrayHost::ShowModeControls(bool show) { m_dlg.ShowModeControlsForState(show); }

void CDlgTrayHost::SetPreviewCopy(bool on) { m_dlg.SetPreviewCopy(on); }

bool CDlgTrayHost::RecordingOrDesktopMode() { return m_dlg.m_bRecording.load() || m_dlg.m_nSourceMode == 2; }

bool CDlgTrayHost::TrayPreviewExists() { return m_dlg.m_periphery->trayPreview != nullptr; }

void CDlgTrayHost::CreateTrayPreview() {
  DlgPeriphery& p = *m_dlg.m_periphery;
  if (p.trayPreview != nullptr) return;
  TrayWindowOwner owner;
  owner.window = &m_dlg;
  owner.feed = &m_dlg.m_feed;
  // No source runs: no frame size, and the popup only logs so.
  if (m_dlg.CurrentCapture() != nullptr) owner.frameSize = SIZE{m_dlg.m_nCaptureWidth, m_dlg.m_nCaptureHeight};
  COrnvisDlg* dlg = &m_dlg;
  owner.log = [dlg](const std::string& text) { dlg->Log(text); };
  // The object stays even when its popup could not be shown: the next tray command deletes it.
  p.trayPreview = new CTrayWindow(owner);
}

void CDlgTrayHost::DeleteTrayPreview() {
  DlgPeriphery& p = *m_dlg.m_periphery;
  if (p.trayPreview == nullptr) return;
  // Stops its graph and clears the feed flag at once; the toolkit deletes the window later.
  p.trayPreview->Destroy();
  p.trayPreview = nullptr;
}

void CDlgTrayHost::Log(const std::string& text) { m_dlg.Log(text); }

void CDlgTrayHost::ShowError(const std::string& text) { m_dlg.ShowError(text, 0, false); }

void CDlgTrayHost::PostClose() { PostMessage(m_dlg.m_hWnd, WM_CLOSE, 0, 0); }

void COrnvisDlg::BindWindowStates() {
  Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& event) {
    event.Skip();
    if (!m_periphery || m_periphery->changingState || m_bClosing) return;
    CTrayStates& states = m_periphery->trayStates;
    if (event.IsIconized()) {
      // The toolkit also takes the late unmap of the window's own hide for a minimise (the source restart
      // hides and shows the window in one go): acting on that would send a window that is being shown into
      // the tray. Only a window the window manager really holds minimised is one.
      if (!DesktopHoldsIconic(*this)) return;
      // Minimised by the desktop: to the tray where there is one. Without one it stays as the desktop left
      // it, and nothing is asked of the window.
      if (!wxTaskBarIcon::IsAvailable()) {
        states.NoteMinimizedWithoutTray();
      } else if (!states.TrayIconAdded()) {
        OnSysCommand(SC_MINIMIZE);
      }
    } else if (states.MinimizedWithoutTray()) {
      OnSysCommand(SC_RESTORE);
    }
  });
  Bind(wxEVT_MAXIMIZE, [this](wxMaximizeEvent& event) {
    event.Skip();
    if (!m_periphery || m_periphery->changingState || m_bClosing || !IsMaximized()) return;
    // The full-screen preview's own maximise, which a window manager carries out after the request.
    if (m_periphery->trayStates.FullScreen()) {
      m_periphery->sawMaximized = true;
      return;
    }
    // Taken back first: the full-screen preview decides from the normal state whether it may start.
    {
      StateChange change(m_periphery->changingState);
      Maximize(false);
    }
    OnSysCommand(SC_MAXIMIZE);
  });
  // The toolkit tells of a maximise but not of its end: the desktop's own restore (its title-bar button, a
  // pager) shows only as a new size. The state may change just before or just after that size arrives, so
  // it is looked at again once the events queued with it are handled.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    FollowDesktopRestore();
    CallAfter([this] { FollowDesktopRestore(); });
  });
}

void COrnvisDlg::FollowDesktopRestore() {
  if (!m_periphery || m_periphery->changingState || m_bClosing) return;
  DlgPeriphery& p = *m_periphery;
  if (!p.trayStates.FullScreen()) {
    p.sawMaximized = false;
    return;
  }
  if (IsMaximized()) {
    p.sawMaximized = true;
  } else if (p.sawMaximized) {
    p.sawMaximized = false;
    p.trayStates.OnRestoredByDesktop();
  }
}

LRESULT COrnvisDlg::OnSysCommand(WPARAM command) {
  if (!m_periphery) return 0;
  CTrayStates& states = m_periphery->trayStates;
  switch (command & 0xFFF0) {
    case SC_MINIMIZE: states.OnMinimize(); return 0;
    case SC_MAXIMIZE: states.OnMaximize(); return 0;
    case SC_RESTORE: states.OnRestore(); return 0;
    default: return 0;
  }
}

LRESULT COrnvisDlg::OnTrayNotify(WPARAM iconId, LPARAM mouseMessage) {
  if (!m_periphery || iconId != kTrayIconId) return 0;
  switch (mouseMessage) {
    case WM_RBUTTONDOWN:
    case WM_CONTEXTMENU: ShowTrayMenu(); return 0;
    case WM_LBUTTONDOWN: m_periphery->trayStates.RestoreFromTray(); return 0;
    default: return 0;
  }
}

void COrnvisDlg::OnTrayCommand(int id) {
  if (!m_periphery) return;
  if (id == ID_TRAY_OPEN) m_periphery->trayStates.RestoreFromTray();
  if (id == ID_TRAY_WINDOW) m_periphery->trayStates.OnTrayWindow();
}

void COrnvisDlg::ShowTrayMenu() {
  // The icon builds the menu with the item's text of this moment; without an icon there is no menu.
  if (CTrayIcon* icon = m_periphery->trayIcon; icon != nullptr && icon->Added()) {
    Raise();
    icon->PopupMenu(nullptr);
  }
}

void COrnvisDlg::RemoveTrayIcon() {
  if (m_periphery) m_periphery->trayStates.RemoveTrayIcon();
}

bool COrnvisDlg::RestoreInstanceThroughTray() {
  if (!m_periphery) return false;
  m_periphery->trayStates.OnRestoreInstance();
  return true;
}

void COrnvisDlg::SetPreviewCopy(bool on) {
  // One rule for both ways: the capture object that exists, whatever the mode says. After a mode switch
  // that built no source the old object is the one whose preview was switched off.
  CCaptureGraph* capture = nullptr;
  if (m_pWebcamCapture) {
    capture = m_pWebcamCapture.get();
  } else if (m_pVideoClipCapture) {
    capture = m_pVideoClipCapture.get();
  } else if (m_pDesktopCapture) {
    capture = m_pDesktopCapture.get();
  }
  IFramecatch* grabber = capture != nullptr ? capture->Grabber() : nullptr;
  if (grabber == nullptr) return;
  if (on) {
    grabber->EnableOutputCopy();
  } else {
    grabber->DisableOutputCopy();
  }
}

void COrnvisDlg::ShowModeControlsForState(bool show) {
  switch (m_nSourceMode) {
    case 0:
      for (int id : {IDC_WEBCAM_LIST, IDC_RECORD, IDC_PAUSE_PLAY}) ShowControl(id, show);
      break;
    case 1:
      for (int id : {IDC_CLIP_POSITION, IDC_CLIP_TIME, IDC_PAUSE_PLAY, IDC_CLIP_PATH, IDC_OPEN_FILE}) {
        ShowControl(id, show);
      }
      break;
    case 3:
      for (int id : {IDC_IMAGE_PATH, IDC_OPEN_FILE}) ShowControl(id, show);
      break;
    default:
      return;  // the desktop shows nothing over its full-screen picture
  }
  ShowControl(IDC_STATUS, show);
  const bool bannerShown = m_periphery->adLoader && m_periphery->adLoader->State() == AdShown;
  if (!show) {
    HideBannerButton();
  } else if (bannerShown) {
    ShowControl(IDC_HIDE_BANNER, true);
  }
}

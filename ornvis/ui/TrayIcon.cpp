/*
 * Puts the program's icon in the desktop's tray and turns clicks and menu picks into calls of the
 * callbacks in m_actions. Add and Delete change m_bAdded only after the toolkit call succeeded, so
 * the flag follows the icon. A callback may be empty: a missing action is skipped and a missing
 * text becomes an empty string.
 */
#include "ornvis/ui/TrayIcon.h"

#include <wx/menu.h>
#include <wx/notifmsg.h>

#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/Pictures.h"

CTrayIcon::CTrayIcon(Actions actions) : m_actions(std::move(actions)) {
  Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) {
    if (m_actions.open) m_actions.open();
  });
}

bool CTrayIcon::Add(const std::string& tip, const std::string& balloonTitle, const std::string& balloonText) {
  if (m_bAdded) return true;
  if (!wxTaskBarIcon::IsAvailable()) return false;
  if (!SetIcon(wxBitmapBundle(LoadProgramIcon()), wxString::FromUTF8(tip))) return false;
  m_bAdded = true;
  // A repeated Add returns at the top, so no second balloon appears until Delete has removed the
  // icon.
  wxNotificationMessage balloon(wxString::FromUTF8(balloonTitle), wxString::FromUTF8(balloonText));
  balloon.SetFlags(wxICON_INFORMATION);
  balloon.Show();
  return true;
}

bool CTrayIcon::Delete() {
  if (!m_bAdded) return false;
  if (!RemoveIcon()) return false;
  m_bAdded = false;
  return true;
}

wxMenu* CTrayIcon::CreatePopupMenu() {
  auto text = [this](unsigned id) { return wxString::FromUTF8(m_actions.text ? m_actions.text(id) : ""); };
  auto* menu = new wxMenu;
  menu->Append(ID_TRAY_OPEN, text(ID_TRAY_OPEN));
  menu->Append(ID_TRAY_WINDOW, wxString::FromUTF8(m_actions.trayWindowText ? m_actions.trayWindowText() : ""));
  menu->AppendSeparator();
  menu->Append(ID_TRAY_EXIT, text(ID_TRAY_EXIT));
  menu->Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
    switch (event.GetId()) {
      case ID_TRAY_OPEN: if (m_actions.open) m_actions.open(); break;
      case ID_TRAY_WINDOW: if (m_actions.trayWindow) m_actions.trayWindow(); break;
      case ID_TRAY_EXIT: if (m_actions.exit) m_actions.exit(); break;
      default: break;
    }
  });
  // The toolkit deletes the menu after showing it, so each opening builds a new one.
  return menu;
}

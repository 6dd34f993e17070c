#pragma once
// CTrayIcon: the program's icon in the desktop's tray, with its menu (Open, Tray window, Exit). A desktop
// without a tray (a bare X server, several desktops by default) refuses the icon: Add then gives false and
// the window state code minimises the window instead of hiding it.
#include <wx/taskbar.h>

#include <functional>
#include <string>

class CTrayIcon : public wxTaskBarIcon {
 public:
  struct Actions {
    std::function<void()> open;          // left click and the menu's Open
    std::function<void()> trayWindow;    // the menu's Tray window
    std::function<void()> exit;          // the menu's Exit
    std::function<std::string()> trayWindowText;  // the item's text as the menu opens
    std::function<std::string(unsigned id)> text;  // the menu's other texts by command id
  };
  explicit CTrayIcon(Actions actions);

  // Shows the icon with its tip and, once, the balloon text; false when there is no tray.
  bool Add(const std::string& tip, const std::string& balloonTitle, const std::string& balloonText);
  bool Delete();
  bool Added() const { return m_bAdded; }

 protected:
  wxMenu* CreatePopupMenu() override;

 private:
  Actions m_actions;
  bool m_bAdded = false;
};

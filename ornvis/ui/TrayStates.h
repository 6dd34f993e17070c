#pragma once
// The main window's three states besides closing (normal, hidden in the tray, full-screen preview) and the
// moves between them, apart from the toolkit: the window, the tray icon and the capture objects are reached
// through ITrayStateHost. Where the desktop has no tray the window is minimised instead of hidden, so it
// can always be brought back.
#include <string>

#include "platform/ui/WindowMessages.h"

// The system commands the window states answer (WM_SYSCOMMAND's wParam, low four bits masked off), and the
// mouse messages a tray notification carries in its lParam.
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_RESTORE = 0xF120;
inline constexpr LPARAM WM_CONTEXTMENU = 0x007B;
inline constexpr LPARAM WM_LBUTTONDOWN = 0x0201;
inline constexpr LPARAM WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT kTrayIconId = 1;

class ITrayStateHost {
 public:
  // The tray icon: false when the desktop has no tray or refuses it.
  virtual bool AddTrayIcon() = 0;
  virtual bool DeleteTrayIcon() = 0;
  // The window.
  virtual bool IsMaximized() = 0;
  virtual bool IsShownNormal() = 0;  // shown, neither minimised nor maximised
  virtual void HideWindow() = 0;
  virtual void MinimizeWindow() = 0;
  virtual void MaximizeWindow() = 0;
  virtual bool ShowNormal() = 0;
  virtual bool BringToFront() = 0;
  virtual void EnableMainMenu(bool enable) = 0;
  virtual RECT FullScreenClientArea() = 0;
  // The preview and the controls around it.
  virtual RECT PreviewRect() = 0;  // in the window's client coordinates
  virtual void MovePreview(const RECT& rect) = 0;
  virtual bool SetPreviewVideoPosition(const RECT& rect) = 0;
  virtual void ShowModeControls(bool show) = 0;
  // The output copy of the grabber of the capture object that exists (whatever the mode says).
  virtual void SetPreviewCopy(bool on) = 0;
  virtual bool RecordingOrDesktopMode() = 0;
  // The tray preview window.
  virtual bool TrayPreviewExists() = 0;
  virtual void CreateTrayPreview() = 0;
  virtual void DeleteTrayPreview() = 0;
  // The main window's services.
  virtual void Log(const std::string& text) = 0;
  virtual void ShowError(const std::string& text) = 0;
  virtual void PostClose() = 0;

 protected:
  ~ITrayStateHost() = default;
};

class CTrayStates {
 public:
  explicit CTrayStates(ITrayStateHost& host) : m_host(host) {}

  void OnMinimize();
  void OnMaximize();
  void OnRestore();
  // Left click on the icon and the tray menu's Open.
  void RestoreFromTray();
  void OnTrayWindow();
  void OnTrayExit();
  void RemoveTrayIcon();
  // A second instance asked to be shown this one instead: 0 or 1 as the message's result.
  LRESULT OnRestoreInstance();
  // The tray menu's item 32773: "Tray window: " and "on" while there is no tray preview, else "off".
  std::string TrayWindowItemText();

  bool TrayIconAdded() const { return m_bTrayIcon; }
  // The window went to the taskbar as a normal minimised window because there is no tray.
  bool MinimizedWithoutTray() const { return m_bMinimizedWithoutTray; }
  // The desktop minimised the window and there is no tray: it already is where it would go, so nothing is
  // done but remembering it (a restore command brings it back).
  void NoteMinimizedWithoutTray() { m_bMinimizedWithoutTray = true; }
  // The full-screen preview is on: the window was maximised for it.
  bool FullScreen() const { return m_bFullScreen; }
  // The desktop itself took the maximised state away (its own restore, not the window's command): the
  // window already has its normal size back, so only the preview, the controls and the menu follow.
  void OnRestoredByDesktop();

 private:
  void LeaveFullScreen();
  static RECT VideoRectOf(const RECT& preview);

  ITrayStateHost& m_host;
  bool m_bTrayIcon = false;
  bool m_bMinimizedWithoutTray = false;
  bool m_bFullScreen = false;
  RECT m_rcSavedPreview{0, 0, 0, 0};
};

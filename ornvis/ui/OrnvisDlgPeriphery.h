#pragma once
// What the main window keeps for its periphery (the tray icon and window states, the preview's mouse
// control, the update check's log and the banners), made at initialisation and shared by
// OrnvisDlgTray.cpp and OrnvisDlgPeriphery.cpp. A window that ended its initialisation early (a second
// instance, a refused system) has none of it.
#include <memory>
#include <mutex>
#include <string>

#include "ornvis/ui/AdLoader.h"
#include "ornvis/ui/PreviewMouse.h"
#include "ornvis/ui/TrayIcon.h"
#include "ornvis/ui/TrayStates.h"
#include "ornvis/ui/UpdateCheck.h"

class COrnvisDlg;
class wxFrame;
class wxWindow;

// The log as threads that may outlive the window see it: after Forget no line reaches the window.
class CSharedWindowLog {
 public:
  explicit CSharedWindowLog(COrnvisDlg* owner) : m_pOwner(owner) {}
  void Write(const std::string& text);
  void Forget();

 private:
  std::mutex m_lock;  // m_pOwner; held while a line is written, so Forget waits for a line under way
  COrnvisDlg* m_pOwner;
};

// The window's side of the tray states (OrnvisDlgTray.cpp).
class CDlgTrayHost final : public ITrayStateHost {
 public:
  explicit CDlgTrayHost(COrnvisDlg& dlg) : m_dlg(dlg) {}
  bool AddTrayIcon() override;
  bool DeleteTrayIcon() override;
  bool IsMaximized() override;
  bool IsShownNormal() override;
  void HideWindow() override;
  void MinimizeWindow() override;
  void MaximizeWindow() override;
  bool ShowNormal() override;
  bool BringToFront() override;
  void EnableMainMenu(bool enable) override;
  RECT FullScreenClientArea() override;
  RECT PreviewRect() override;
  void MovePreview(const RECT& rect) override;
  bool SetPreviewVideoPosition(const RECT& rect) override;
  void ShowModeControls(bool show) override;
  void SetPreviewCopy(bool on) override;
  bool RecordingOrDesktopMode() override;
  bool TrayPreviewExists() override;
  void CreateTrayPreview() override;
  void DeleteTrayPreview() override;
  void Log(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void PostClose() override;

 private:
  COrnvisDlg& m_dlg;
};

struct DlgPeriphery {
  explicit DlgPeriphery(COrnvisDlg& dlg);
  ~DlgPeriphery();

  std::shared_ptr<CSharedWindowLog> log;
  CDlgTrayHost trayHost;
  CTrayStates trayStates;
  CTrayIcon* trayIcon = nullptr;  // the toolkit's object: ended with Destroy, not delete
  wxFrame* trayPreview = nullptr;
  // The window changes its own state (minimise, maximise, restore): the toolkit's notice of that change
  // is not a user's command.
  bool changingState = false;
  // The window was seen maximised while the full-screen preview is on: a later normal size is the
  // desktop's own restore.
  bool sawMaximized = false;

  CPreviewMouse previewMouse;
  int wheelRotation = 0;  // the wheel's rotation not yet a whole notch (smooth scrolling comes in bits)

  CUpdateCheckThread updateCheck;  // stopped by the close before anything it logs to goes

  std::unique_ptr<CAdLoader> adLoader;
  wxWindow* linkView = nullptr;  // over the banner while it is shown
  std::string bannerLink;
  bool addBannerAtStart = false;  // the banners were ready when the source start under way began
};

#pragma once
// The main window. It is a top-level frame (a dialog cannot carry a menu bar here) whose controls keep the
// ids of the main dialog; the program ends when it closes. It also is a window of platform/ui: messages
// posted to m_hWnd (by worker threads, by a second instance, by the tools) and its timers arrive through
// OnWindowMessage and OnWindowTimer on the UI thread.
#include <wx/frame.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ornvis/engine/FeedState.h"
#include "ornvis/ui/InstanceLock.h"
#include "ornvis/ui/MenuTable.h"
#include "platform/base/CriticalSection.h"
#include "platform/ui/WindowMessages.h"

class CArch;
class CLog;
class wxMenuBar;
class wxPanel;
class wxWindow;

// The tray icon's data, as the shell's record carries them (the icon itself is shown by the tray code).
struct NotifyIconData {
  DWORD cbSize = 956;
  HWND hWnd = nullptr;
  UINT uID = 1;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  bool hIcon = false;
  std::string szTip;        // at most 128 characters
  std::string szInfoTitle;  // at most 64
  std::string szInfo;       // at most 256
  DWORD dwInfoFlags = 0;
};
inline constexpr UINT NIF_MESSAGE = 0x01;
inline constexpr UINT NIF_ICON = 0x02;
inline constexpr UINT NIF_TIP = 0x04;
inline constexpr UINT NIF_INFO = 0x10;
inline constexpr DWORD NIIF_INFO = 0x01;

// A control's place as laid out at initialisation (client coordinates).
struct ControlRect {
  int x, y, width, height;
};

class COrnvisDlg : public wxFrame, public IWindowHandler {
 public:
  COrnvisDlg();
  ~COrnvisDlg() override;

  // The initialisation steps; true as the dialog's always is.
  bool OnInitDialog();

  void Log(const std::string& text);
  void ShowError(const std::string& text, int arg, bool contact);

  HWND GetSafeHwnd() const { return m_hWnd; }
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnWindowTimer(UINT_PTR id) override;

  // Menu commands by id (also what WM_COMMAND from another process runs).
  void OnMenuCommand(int id);
  void OnLanguageEnglish();
  void OnLanguageRussian();
  void OnLanguageGerman();
  void OnLanguagePortuguese();
  void OnLanguageUkrainian();
  void SetLanguageTexts();
  bool AddToolTips();

  bool RestartSource(int width, int height, int fps);
  int FillWebcamNameList();
  void ShowControlsForMode();
  void UpdateStatusLine();

  wxWindow* Control(int id) const;
  wxMenuBar* m_pMainMenu = nullptr;
  MenuSpec m_menuTray;
  NotifyIconData m_nid;
  int m_nOSVersion = 0;
  int m_nSourceMode = 0;
  std::string m_strStatus;
  int m_bListen = 0;

 private:
  void CreateControls();
  void SetTrayIconData(const std::string& title);
  bool ApplyInstanceRule();
  bool ApplyVersionGate(std::string& label);
  void LogStartEntry(const std::string& osLabel);
  void StartTimers();
  void OnLanguage(const std::string& name, int id);
  wxMenuBar* SetMainMenuForLanguage();
  void CheckMenuItem(int id, bool check);
  bool IsMenuItemChecked(int id) const;
  void CheckModeMenuItem();
  std::string ModeName() const;
  void ShowControl(int id, bool show);
  void SetControlText(int id, const std::string& text);
  void UpdateData();
  void OnCloseWindow(class wxCloseEvent& event);
  void OnClose();
  void OnRestoreInstance();
  void OnCharHook(class wxKeyEvent& event);
  void OnMenuEvent(class wxCommandEvent& event);
  void OnStartSourceTimer();
  void OnExit();
  void OnContactPage();

  HWND m_hWnd = nullptr;
  std::unique_ptr<CArch> m_pArch;
  std::unique_ptr<CLog> m_pLog;
  CCriticalSection m_csCapture;
  wxPanel* m_wndPreview = nullptr;
  std::map<int, wxWindow*> m_controls;
  std::map<int, ControlRect> m_controlRects;
  ControlRect m_rcInitialClient{0, 0, 0, 0};
  std::vector<std::pair<int, int>> m_vResolutions;
  std::vector<int> m_vAudioTracks;
  int m_nCaptureWidth = 640;
  int m_nCaptureHeight = 480;
  int m_nRotation = 0;
  RECT m_rcDesktopArea{0, 0, -1, -1};
  std::atomic<bool> m_bRecording{false};
  std::atomic<bool> m_bRecordPaused{false};
  int m_nRecordPart = 0;
  int m_nBroadcastState = 0;
  std::atomic<bool> m_bResumed{false};
  bool m_bTrayIcon = false;
  bool m_bComInitialised = false;
  bool m_bClosing = false;
  // Handlers on the stack: a box they show runs a nested message loop, in which a close may arrive. The
  // close then waits until the outermost handler has returned (see HandlerScope in OrnvisDlg.cpp).
  int m_nHandlerDepth = 0;
  bool m_bCloseDeferred = false;
  friend class HandlerScope;
  // What the frame sinks read on streaming threads, with the frame section and the virtual camera.
  FeedState m_feed;
  CInstanceLock m_instanceLock;
};

// The main window from its construction to the start of its close; null otherwise.
extern std::atomic<COrnvisDlg*> g_pDlg;

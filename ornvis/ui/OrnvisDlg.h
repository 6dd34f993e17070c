#pragma once
// The main window. It is a top-level frame (a dialog cannot carry a menu bar here) whose controls keep the
// ids of the main dialog; the program ends when it closes. It also is a window of platform/ui: messages
// posted to m_hWnd (by worker threads, by a second instance, by the tools) and its timers arrive through
// OnWindowMessage and OnWindowTimer on the UI thread.
#include <wx/frame.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ornvis/engine/CaptureOwner.h"
#include "ornvis/ui/DialogOwner.h"
#include "ornvis/engine/FeedState.h"
#include "ornvis/engine/MessageText.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/InstanceLock.h"
#include "ornvis/ui/MenuTable.h"
#include "ornvis/ui/StreamHost.h"
#include "platform/base/CriticalSection.h"
#include "platform/ui/WindowMessages.h"

class CArch;
class CBroadcasting;
class CRecord;
struct RecordHandOver;
struct BroadcastParameters;
struct SessionDialogContext;
class CCaptureGraph;
class CDesktopCapture;
class CImageCapture;
class CListenSound;
class CLog;
class CPiPEngine;
class CVideoClipCapture;
class CWebcamCapture;
struct ClipAudioTrack;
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

class COrnvisDlg : public wxFrame, public IWindowHandler, public ICaptureOwner, public IStreamHost, public IDialogOwner {
 public:
  COrnvisDlg();
  ~COrnvisDlg() override;

  // The initialisation steps; true as the dialog's always is.
  bool OnInitDialog();

  // What the capture graphs ask of the window.
  void Log(const std::string& text) override;
  void ShowError(const std::string& text, int arg, bool contact) override;
  HWND PreviewWindow() override { return m_hPreview; }
  RECT PreviewClientRect() override;
  void ResizeToVideo(int width, int height) override;
  void SaveVideoFormat(int height, int width, int fps) override;
  FeedState* Feed() override { return &m_feed; }
  // What the About and settings dialogs ask of the window.
  ArchSettings* Settings() override;
  bool SaveSettings() override;
  void OnAbout();
  void OnSettings();
  void OnBnClickedPausePlay() override;

  HWND GetSafeHwnd() const { return m_hWnd; }
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnWindowTimer(UINT_PTR id) override;

  // Menu commands by id (also what WM_COMMAND from another process runs).
  void OnMenuCommand(int id);
  // Whether a command from another process may run: its control shown and enabled, or its main-menu item
  // and that item's menu enabled.
  bool IsCommandAvailable(int id) const;
  void OnLanguageEnglish();
  void OnLanguageRussian();
  void OnLanguageGerman();
  void OnLanguagePortuguese();
  void OnLanguageUkrainian();
  void SetLanguageTexts();
  bool AddToolTips();

  // The source of the current mode, built and run; true when it runs. Only the webcam reads the size and
  // rate; the other modes are given 640, 480, 25.
  bool RestartSource(int width, int height, int fps);
  int FillWebcamNameList();
  // The webcam names the picture-in-picture dialog offers: the list without the main webcam.
  std::vector<std::string> FillPiPWebcamList() const;
  void ShowControlsForMode();
  void UpdateStatusLine();
  bool FillResolutionList();
  bool RepaintVideo();
  bool SetPreviewVideoPosition(const RECT& destination);
  void EnableMainMenu(bool enable);

  // The mode commands and the controls that change the running source.
  void OnModeWebcam() { OnMode(0); }
  void OnModeVideoClip() { OnMode(1); }
  void OnModeDesktop() { OnMode(2); }
  void OnModeImage() { OnMode(3); }
  void OnBnClickedOpenFile();
  void OnCbnSelchangeWebcam();
  void OnCbnSelchangeResolution();
  void OnCbnSelchangeFrameRate();
  void OnBnClickedRotateLeft();
  void OnBnClickedRotateRight();
  void OnBnClickedSelectArea();
  void OnBnClickedFullArea();
  LRESULT OnDesktopAreaChanged();
  void CloseDesktopSelectArea();
  // The area selector's side: the area it was closed with, and its end.
  RECT DesktopArea() const { return m_rcDesktopArea; }
  void SetDesktopArea(const RECT& area) { m_rcDesktopArea = area; }
  void OnDesktopSelectAreaClosed(class CDesktopSelectArea* selector);
  void OnBnClickedConfig();
  void OnPiPMode();
  void TurnOffPiP(bool uncheckMenu, bool clearSettings);
  void StopActiveBroadcast();

  // The video clip's controls (OrnvisDlgClip.cpp).
  // True when the clip runs with its events; false gives the clip up (the caller deletes it).
  bool StartVideoClipControl();
  void StopVideoClipControl();
  void RefreshVideoClipControl();
  LRESULT OnClipGraphEvent();
  // The track bar's place chosen by a click or a drag: a seek there, held within the clip.
  LRESULT OnSetSliderByClick(int place);
  void OnCbnSelchangeAudioTrack();
  void OnBnClickedListen();

  // Recording and broadcasting (OrnvisDlgRecord.cpp).
  void OnBnClickedRecord();
  void OnBnClickedRecordPause();
  LRESULT OnRecordStopped(WPARAM wParam);
  void OnTwitch() { OnBroadcastService(ID_TWITCH); }
  void OnFacebook() { OnBroadcastService(ID_FACEBOOK); }
  void OnYouTube() { OnBroadcastService(ID_YOUTUBE); }
  void OnCustomServer() { OnBroadcastService(ID_CUSTOM_SERVER); }
  void LogFromAnyThread(const std::string& text) override;
  void ShowErrorThenArmTimer(const std::string& text, bool contact, UINT_PTR timerId, UINT periodMs) override;
  void ShowErrorFromAnyThread(const std::string& text, bool contact) override;
  // How long the close waits for the last recording's file before it offers to close without waiting.
  std::chrono::seconds m_nFinishWayOutAfter{15};
  // How long the record start waits for a frame; tests shorten it.
  DWORD m_nRecordStartWaitMs = 5000;
  // Encoded bytes of one file before the recording goes on in the next numbered file; tests lower it, in the
  // running program through $ORNVIS_ROLLOVER_BYTES (read once, at the start).
  std::int64_t m_nRollOverBytes = 0x60000000;
  // The running recorder (null when none): tests and benchmarks read its counters.
  const CRecord* Recorder() const { return m_pRecord.get(); }
  // Runs the recording and service dialogs modally; tests fill them in here instead.
  std::function<int(class wxDialog& dialog)> m_fnRunDialog;

  // The open-file dialog: the chosen path, or none when cancelled. Tests put a chooser of their own here.
  std::function<std::optional<std::string>(const std::string& filter)> m_fnChooseFile;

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
  // Shows the window again after a failed source start (the first start hides it meanwhile).
  void ShowMainWindow();
  // Gives the keyboard focus back to the window after a mode change, only while the window is the active one.
  void TakeBackFocus();
  // Shows the window normally, restored and on top, and makes sure the desktop maps it: the first start,
  // and the user's restore.
  void PresentMainWindow();
  void OnExit();
  void OnContactPage();
  void OnMode(int mode);
  void OnOwnTimer(UINT_PTR id);
  void RotateImage(int rotation);
  void StartPiPFromSettings();
  void DeletePiPEngine();
  void ReportSettingsProblem();
  void OnControlEvent(class wxCommandEvent& event);
  // The capture object of the current mode; null when none runs.
  CCaptureGraph* CurrentCapture() const;
  void DeleteCaptureObjects(bool keepListening);
  void DeleteListenSound();
  // The steps of RestartSource: one per mode, the missing-file step and the common end.
  bool StartWebcam(int width, int height, int fps);
  bool StartDesktop();
  bool StartImage();
  bool StartVideoClip();
  void FillAudioTrackList(const std::vector<ClipAudioTrack>& tracks);
  bool RefuseMissingFile(std::string& path, int pathControl);
  bool FinishRunningSource();
  // After a source change: the preview and the record button as the running source (or none) allows.
  void ShowSourceState();
  void FillFrameRateList(const std::vector<int>& rates, int selected);
  std::optional<std::string> ChooseFile(const std::string& filter);
  int ChoiceSelection(int id) const;
  void SetChoiceItems(int id, const std::vector<std::string>& items, int selection);
  void ShowModeControls(int mode);
  void EnableControl(int id, bool enable);
  void SetPausePlayBitmap(int bitmap);
  int ClipSliderMax() const;
  void SetClipSliderPlace(int place);
  bool IsBannerShown() const;
  // Logs the text with the processor's load after it (its label and percentage fill the format's last two
  // fields). The arguments are placed one by one: GCC 12 at -O3 takes a braced list of these variants for
  // partly uninitialised.
  template <typename... Args>
  void LogWithCpu(const char* format, Args&&... args) {
    std::vector<MessageArg> all;
    all.reserve(sizeof...(args) + 2);
    (all.emplace_back(std::forward<Args>(args)), ...);
    LogWithCpuArgs(format, std::move(all));
  }
  void LogWithCpuArgs(const char* format, std::vector<MessageArg> args);
  int RunDialog(class wxDialog& dialog);
  void StopRecording();
  void StartRecording();
  bool RollOverRecording(BroadcastParameters& block);
  void OnRecordSizeTimer();
  void ContinueRollOver();
  bool EndingRecordGone();
  void WaitForFilesToFinish();
  void OnRecordAbnormalEndTimer();
  void OnBroadcastStartTimer();
  void OnBroadcastService(int command);
  void SetRecordingControls(bool recording);
  void SetBroadcastControls(bool broadcasting);
  // The streaming services' menu items: enabled while a source runs (a broadcast of no source would send
  // the placeholder picture), else only the item of a broadcast under way.
  void EnableServiceCommands();
  SessionDialogContext MakeSessionContext();
  void DeleteRecordAndBroadcast();

  HWND m_hWnd = nullptr;
  std::unique_ptr<CArch> m_pArch;
  std::unique_ptr<CLog> m_pLog;
  CCriticalSection m_csCapture;
  wxPanel* m_wndPreview = nullptr;
  HWND m_hPreview = nullptr;  // the preview as the renderers know it
  std::map<int, wxWindow*> m_controls;
  std::map<int, ControlRect> m_controlRects;
  ControlRect m_rcInitialClient{0, 0, 0, 0};
  std::vector<std::pair<int, int>> m_vResolutions;
  std::vector<int> m_vAudioTracks;
  int m_nCaptureWidth = 640;
  int m_nCaptureHeight = 480;
  int m_nRotation = 0;
  RECT m_rcDesktopArea{0, 0, -1, -1};
  bool m_bPaused = false;

  // The capture objects: at most one exists, the one of m_nSourceMode. Replaced and deleted on the UI
  // thread, under m_csCapture where a handler holds it.
  std::unique_ptr<CWebcamCapture> m_pWebcamCapture;
  std::unique_ptr<CDesktopCapture> m_pDesktopCapture;
  std::unique_ptr<CImageCapture> m_pImageCapture;
  std::unique_ptr<CVideoClipCapture> m_pVideoClipCapture;
  LONGLONG m_llClipDuration = 0;  // 100-ns units, as read when the clip started; 0 = none
  std::unique_ptr<CListenSound> m_pListenSound;
  CPiPEngine* m_pPiPEngine = nullptr;  // with picture in picture on; the capture objects point to it
  // The open area selector; the toolkit owns the window and deletes it after it is destroyed.
  class CDesktopSelectArea* m_pDesktopSelectArea = nullptr;
  std::unique_ptr<CRecord> m_pRecord;
  // Between two parts of a recording: the running sources and what they deliver meanwhile.
  std::unique_ptr<RecordHandOver> m_pRecordHandOver;
  // The part whose library is being stopped (a roll-over, the close), and the block of the next part, kept
  // until the last part's library is gone: a new load would otherwise be that same library instance.
  std::unique_ptr<CRecord> m_pEndingRecord;
  std::unique_ptr<BroadcastParameters> m_pRollOverBlock;
  bool m_bRollOverWaitSaid = false;
  std::unique_ptr<CBroadcasting> m_pBroadcasting;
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
  friend struct OrnvisDlgSourceProbe;  // the source tests look at the capture objects
  // What the frame sinks read on streaming threads, with the frame section and the virtual camera.
  FeedState m_feed;
  CInstanceLock m_instanceLock;

  // Periphery: tray, preview mouse, update check, banners (OrnvisDlgTray.cpp, OrnvisDlgPeriphery.cpp).
 public:
  LRESULT OnSysCommand(WPARAM command);
  LRESULT OnTrayNotify(WPARAM iconId, LPARAM mouseMessage);
  // The tray menu's Open and Tray window, also as commands from another process.
  void OnTrayCommand(int id);
  // A second instance's restore request through the tray states; false when they do not exist.
  bool RestoreInstanceThroughTray();
  void ShowNextBanner();
  void OnBnClickedHideBanner();
  void HideBannerOnClick();
  void ZoomPreview(bool zoomIn, int x, int y);
  void PanPreview(int code);

 private:
  friend class CDlgTrayHost;
  void InitPeriphery();
  void ClosePeriphery();
  void StartUpdateCheck();
  void BindPreviewMouse();
  void BindWindowStates();
  void FollowDesktopRestore();
  void ShowTrayMenu();
  void SetPreviewCopy(bool on);
  void ShowModeControlsForState(bool show);
  bool RemoveBanner(const char* noObjectText);
  void ShowLink(const std::string& link, const BYTE* picture, SIZE size);
  void HideLink();
  void HideBannerButton();
  // The banner's steps in a source start (OrnvisDlgPeriphery.cpp).
  void DropBannerBeforeStart();
  void AddBannerAtStart(CCaptureGraph& capture);
  void EndBannerOfStart(bool running);
  void ShowBannerWhenReady(bool addedAtStart);
  // The tray icon and the tray preview go (OrnvisDlgTray.cpp).
  void RemoveTrayIcon();
  RECT GetPreviewRect() const;
  // Made with a deleter of its own, so that this header needs only the name.
  std::shared_ptr<struct DlgPeriphery> m_periphery;
};

// The main window from its construction to the start of its close; null otherwise.
extern std::atomic<COrnvisDlg*> g_pDlg;

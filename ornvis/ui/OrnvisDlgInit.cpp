// The main window's initialisation, in its fixed order.
#include <wx/bmpbuttn.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/slider.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/engine/CpuLoading.h"
#include "ornvis/ui/CurrentPath.h"
#include "ornvis/ui/InstanceRule.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/LanguageTable.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/Pictures.h"
#include "ornvis/ui/ProgramVersion.h"
#include "ornvis/ui/RollOverSize.h"
#include "ornvis/ui/StartEntry.h"
#include "ornvis/ui/StringTable.h"
#include "ornvis/ui/VersionGate.h"
#include "platform/base/OsVersion.h"
#include "platform/ui/ProcessTable.h"
#include "platform/ui/WindowBus.h"
#include "platform/ui/wx/WxVideoWindow.h"

namespace {

// The first instance registers its window when it is created, before it takes the instance lock; the
// short wait covers a window that is being registered at this very moment.
HWND FindFirstInstanceWindow(HWND self) {
  // Thirty tries with a 100 ms sleep after each give up after about three seconds, and the calling
  // thread is blocked meanwhile. A null result makes ApplyInstanceRule show a message instead of
  // waking the first window.
  for (int attempt = 0; attempt < 30; ++attempt) {
    if (HWND other = FindWindowExcept("Ornvis", self)) return other;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

}  // namespace

// Returns true even when a second instance or a refused system cuts the steps short. WM_CLOSE is
// then already queued, and OnClose must cope with whatever was not created by that point.
bool COrnvisDlg::OnInitDialog() {
  m_pArch = std::make_unique<CArch>();
  m_pArch->Load("Ornvis.arc");  // a missing or damaged file leaves the defaults
  ArchSettings& s = m_pArch->m_Settings;
  SetControlText(IDC_CLIP_PATH, s.m_strVideoClip);
  SetControlText(IDC_IMAGE_PATH, s.m_strImage);
  // The fallback also overwrites the setting, so the next save stores English instead of the name
  // that failed to load.
  if (FAILED(LoadLanguage(s.m_strLanguage))) {
    s.m_strLanguage = "English";
    LoadLanguage("English");
  }
  m_pMainMenu = SetMainMenuForLanguage();
  CheckMenuItem(g_nLanguageId, true);
  m_nSourceMode = s.m_nSourceMode;
  // Without a value from the environment the default of 0x60000000 bytes (1.5 GiB) per file stays.
  if (const std::optional<std::int64_t> bytes = RollOverBytesFromEnvironment()) m_nRollOverBytes = *bytes;
  // There is no system menu here: "About Ornvis" is reached through the Tools menu.
  wxIcon icon = LoadProgramIcon();
  if (icon.IsOk()) {
    m_nid.hIcon = true;
    m_nid.uFlags |= NIF_ICON;
  }
  SetTrayIconData("Ornvis");
  // The language ids' distance from English picks the tray menu: English itself gives offset 0.
  m_menuTray = LoadMenuSpec(GetTrayMenuId(IDR_TRAYMENU_ENGLISH, g_nLanguageId - ID_LANGUAGE_ENGLISH));
  m_nid.hWnd = m_hWnd;
  SetIcon(icon);
  // COM needs no per-thread set-up on this platform.
  m_bComInitialised = true;
  SaveCurrentPath(GetModuleFilePath());
  std::string logPath = DefaultLogPath();
  // With no log path m_pLog stays null, and the report below falls back to standard error. A
  // problem found while loading the settings waits until here so that it can reach the log.
  if (!logPath.empty()) m_pLog = std::make_unique<CLog>(logPath);
  ReportSettingsProblem();
  m_wndPreview = new wxPanel(Control(IDC_STATUS)->GetParent(), IDC_PREVIEW, wxPoint(5, 5), wxSize(2, 2),
                             wxBORDER_SIMPLE);
  m_wndPreview->SetBackgroundColour(*wxBLACK);
  m_hPreview = AttachVideoWindow(m_wndPreview);
  m_feed.m_nResize = s.m_nResize.load();
  // Checked before the frame mutex, the webcam list and the timers, so a second instance touches
  // none of them.
  if (!ApplyInstanceRule()) return true;
  std::string osLabel;
  if (!ApplyVersionGate(osLabel)) return true;
  OpenFrameMutex(m_feed.m_section);
  FillWebcamNameList();
  ShowControlsForMode();
  m_strStatus = GetLangString(IDS_TEXT_CPU) + ": 0%";
  if (auto* pause = dynamic_cast<wxBitmapButton*>(Control(IDC_RECORD_PAUSE))) {
    pause->SetBitmap(LoadButtonBitmap(IDB_PAUSE));
    pause->Disable();
    pause->Hide();
  }
  if (auto* play = dynamic_cast<wxBitmapButton*>(Control(IDC_PAUSE_PLAY))) play->SetBitmap(LoadButtonBitmap(IDB_PAUSE));
  if (auto* left = dynamic_cast<wxBitmapButton*>(Control(IDC_ROTATE_LEFT))) left->SetBitmap(LoadButtonBitmap(IDB_ROTATE_LEFT));
  if (auto* right = dynamic_cast<wxBitmapButton*>(Control(IDC_ROTATE_RIGHT))) right->SetBitmap(LoadButtonBitmap(IDB_ROTATE_RIGHT));
  SetControlText(IDC_MODE, ModeName());
  CheckModeMenuItem();
  LogStartEntry(osLabel);
  if (auto* slider = dynamic_cast<wxSlider*>(Control(IDC_CLIP_POSITION))) {
    // ClipSliderMax reads this 500 back when clip times are converted to slider places and back,
    // so the range may change here alone.
    slider->SetRange(1, 500);
    slider->SetPageSize(1);
  }
  UpdateData();
  // The capture objects point to this engine, so it is set up before the timer that starts the
  // source.
  StartPiPFromSettings();
  StartTimers();
  SetLanguageTexts();
  AddToolTips();
  // The banner comes with its loader; its button stays hidden until a banner is shown.
  ShowControl(IDC_HIDE_BANNER, false);
  for (int id : {IDC_FULL_AREA, IDC_SELECT_AREA, IDC_ROTATE_LEFT, IDC_ROTATE_RIGHT}) ShowControl(id, false);
  InitPeriphery();
  return true;
}

void COrnvisDlg::SetTrayIconData(const std::string& title) {
  // 127 characters leave room for a terminator within the 128 of szTip, and 63 likewise within 64.
  // The info text is cut by snprintf at 255.
  m_nid.szTip = title.substr(0, 127);
  m_nid.szInfoTitle = title.substr(0, 63);
  char info[256];
  std::snprintf(info, sizeof(info), "%s in Tray", title.c_str());
  m_nid.szInfo = info;
  m_nid.dwInfoFlags = NIIF_INFO;
  // Added with OR, because OnInitDialog may already have set NIF_ICON.
  m_nid.uFlags |= NIF_TIP | NIF_INFO;
}

// DecideInstance draws its facts from these three callbacks. False means this instance is a second
// one and its close is posted, so the caller must stop initialising.
bool COrnvisDlg::ApplyInstanceRule() {
  InstanceProbe probe;
  probe.tryLock = [this] { return m_instanceLock.TryAcquire(); };
  probe.countProgramProcesses = [] { return CountProcessesNamed(SnapshotProcesses(), "Ornvis.exe"); };
  probe.findFirstWindow = [this] { return FindFirstInstanceWindow(m_hWnd); };
  InstanceDecision decision = DecideInstance(probe);
  if (!decision.secondInstance) return true;
  if (decision.firstWindow != nullptr) {
    Log("Hided message: Ornvis is already running.");
    PostMessage(decision.firstWindow, WM_RESTORE_INSTANCE, 0, 0);
  } else {
    ShowError("Ornvis is already running.", 0, true);
  }
  // Posted, not called directly: the close runs from the message loop, after OnInitDialog has
  // returned.
  PostMessage(m_hWnd, WM_CLOSE, 0, 0);
  return false;
}

// A null label marks an unsupported system. The output label is set only on success, and
// LogStartEntry needs it later.
bool COrnvisDlg::ApplyVersionGate(std::string& label) {
  m_nOSVersion = ClassifyOsVersion(GetRunningOsVersion(), OsVersionRule::MainProgram);
  const char* known = OsVersionLabel(m_nOSVersion);
  if (known == nullptr) {
    ShowError(UnsupportedOsMessage(), 0, false);
    PostMessage(m_hWnd, WM_CLOSE, 0, 0);
    return false;
  }
  label = known;
  return true;
}

// Needs m_pArch and the loaded language. Size and rate are the saved settings, since no source
// runs yet.
void COrnvisDlg::LogStartEntry(const std::string& osLabel) {
  const ArchSettings& s = m_pArch->m_Settings;
  StartEntryInput in;
  in.sourceMode = m_nSourceMode;
  in.osLabel = osLabel;
  in.programVersion = GetProgramVersionText();
  in.webcam = s.m_strWebcam;
  in.videoClip = s.m_strVideoClip;
  in.image = s.m_strImage;
  in.width = s.m_nWidth;
  in.height = s.m_nHeight;
  in.frameRate = s.m_nFrameRate;
  in.resize = s.m_nResize;
  wxSize screen = wxDisplay(0u).GetGeometry().GetSize();
  in.screenWidth = screen.GetWidth();
  in.screenHeight = screen.GetHeight();
  in.autorun = s.m_bAutorun == 1;
  in.cpuLabel = GetLangString(IDS_TEXT_CPU);
  in.cpuLoad = GetCpuLoading();
  Log(FormatStartEntry(in));
}

// Called only once both start checks have passed, so a refused start leaves no timer running. The
// source start is left to the 10 ms timer, whose tick arrives through OnWindowTimer.
void COrnvisDlg::StartTimers() {
  SetTimer(m_hWnd, TIMER_START_SOURCE, 10);
  SetTimer(m_hWnd, TIMER_STATUS_LINE, 3000);
  SetTimer(m_hWnd, TIMER_UPDATE_CHECK, 10000);
}

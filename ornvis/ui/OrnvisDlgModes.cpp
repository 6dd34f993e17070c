// The commands that change the running source: the modes, open file, the webcam, resolution and
// frame-rate lists, rotation, the desktop area, the webcam's properties, pause and play, and the
// picture-in-picture command's checks.
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/CpuLoading.h"
#include "ornvis/engine/DesktopCapture.h"
#include "ornvis/engine/ImageCapture.h"
#include "ornvis/engine/PiPEngine.h"
#include "platform/devices/ScreenCapture.h"
#include "ornvis/engine/WebcamCapture.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/DesktopSelectArea.h"
#include "ornvis/ui/VisualControlPiP.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/SourceRules.h"
#include "ornvis/ui/StringTable.h"

namespace {

// Pairs of label and patterns, parted by bars and closed by one. ChooseFile runs this through
// FileDialogWildcard before the toolkit's dialog gets it.
constexpr const char* kVideoFilter =
    "Video files|*.avi;*.mpg;*.mpeg;*.mkv;*.ogm;*.mp4;*.vob;*.ts;*.wmv;*.asf;*.mov;*.qt;*.rm;*.m2ts;*.m2t;*.flv;"
    "*.divx|All files (*.*)|*.*|";
constexpr const char* kImageFilter =
    "Image files|*.bmp;*.dib;*.jpeg;*.jpg;*.jpe;*.jp2;*.png;*.pbm;*.pgm;*.ppm;*.sr;*.ras;*.tiff;*.tif|All files "
    "(*.*)|*.*|";

// The position is the mode number, so entry 2 is the desktop. OnMode compares the index with the
// mode to set the marks.
constexpr int kModeCommands[] = {ID_MODE_WEBCAM, ID_MODE_VIDEOCLIP, ID_MODE_DESKTOP, ID_MODE_IMAGE};

const char* YesNo(int flag) { return flag == 1 ? "Yes" : "No"; }

}  // namespace

// Switches the window to another mode and starts its source. Choosing the mode that already runs
// does nothing, so it neither stops a broadcast nor restarts the source.
void COrnvisDlg::OnMode(int mode) {
  if (m_pMainMenu == nullptr || mode == m_nSourceMode || !m_pArch) return;
  ArchSettings& s = m_pArch->m_Settings;
  // Set before the calls below, because ModeName and ShowControlsForMode read the mode from this
  // member. The copy in the settings follows only at the end.
  m_nSourceMode = mode;
  SetControlText(IDC_MODE, ModeName());
  for (int i = 0; i < 4; ++i) CheckMenuItem(kModeCommands[i], i == mode);
  TurnOffPiP(true, true);
  StopActiveBroadcast();
  CloseDesktopSelectArea();
  ShowControlsForMode();
  switch (mode) {
    case 0:
      // The closing %s and %d have no arguments in this call; LogWithCpu has to supply them.
      LogWithCpu("Mode: Webcam\nVideo source: %s\nResolutions: %dx%d\nFPS: %d\n%s: %d%%",
                 s.m_strWebcam, s.m_nWidth, s.m_nHeight, static_cast<int>(s.m_nFrameRate));
      break;
    case 1: Log("Mode: Video clip."); break;
    case 2: Log("Mode: Desktop."); break;
    default: Log("Mode: Image."); break;
  }
  SetPausePlayBitmap(IDB_PAUSE);
  m_bPaused = false;
  // The window and the feed each hold a pause flag; they are changed together here and in
  // OnBnClickedPausePlay.
  m_feed.m_bPaused = false;
  // These tools are only hidden here. In the modes that own them they appear with the layout of
  // the source, in ResizeToVideo.
  const bool areaTools = mode == 2;
  const bool rotateTools = mode == 3;
  for (int id : {IDC_SELECT_AREA, IDC_FULL_AREA}) {
    if (!areaTools) ShowControl(id, false);
  }
  for (int id : {IDC_ROTATE_LEFT, IDC_ROTATE_RIGHT}) {
    if (!rotateTools) ShowControl(id, false);
  }
  if (mode == 1) ShowControl(IDC_CONFIG, false);
  EnableControl(IDC_FRAMERATE_LIST, true);
  EnableControl(IDC_RESOLUTION_LIST, true);
  if (mode == 0 || mode == 2) EnableControl(IDC_RECORD, true);
  // A clip or image mode without its file builds nothing yet: the old source runs on until a file is opened.
  if ((mode == 1 && s.m_strVideoClip.empty()) || (mode == 3 && s.m_strImage.empty())) return;
  {
    CSingleLock lock(m_csCapture);
    if (mode == 0) {
      // The webcam starts with the size and rate from the settings; the other modes pass a fixed
      // 640x480 at 25.
      RestartSource(s.m_nWidth, s.m_nHeight, s.m_nFrameRate);
    } else {
      RestartSource(640, 480, 25);
    }
  }
  // Reached only when a start was attempted: in a clip or image mode without a file the settings
  // keep the former mode, while m_nSourceMode already holds the new one.
  s.m_nSourceMode = m_nSourceMode;
  TakeBackFocus();
}

// Returns the chosen path as UTF-8, or nothing when the dialog is cancelled. If m_fnChooseFile is
// set it replaces the dialog altogether and gets the filter as it stands.
std::optional<std::string> COrnvisDlg::ChooseFile(const std::string& filter) {
  if (m_fnChooseFile) return m_fnChooseFile(filter);
  // The clip's or the image's own folder, else the user's Videos or Pictures.
  const bool image = m_nSourceMode == 3;
  const std::string current = !m_pArch ? "" : image ? m_pArch->m_Settings.m_strImage : m_pArch->m_Settings.m_strVideoClip;
  const std::string folder = FileDialogFolder(current, image ? UserMediaFolder::Pictures : UserMediaFolder::Videos);
  wxFileDialog dialog(this, wxFileSelectorPromptStr, wxString::FromUTF8(folder), wxEmptyString,
                      wxString::FromUTF8(FileDialogWildcard(filter)), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetPath().utf8_string();
}

// Picture in picture and a broadcast end before the dialog opens, so cancelling does not bring
// them back. A cancelled clip choice leaves the running source alone.
void COrnvisDlg::OnBnClickedOpenFile() {
  if (!m_pArch) return;
  ArchSettings& s = m_pArch->m_Settings;
  TurnOffPiP(true, true);
  StopActiveBroadcast();
  if (m_nSourceMode == 1) {
    std::optional<std::string> path = ChooseFile(kVideoFilter);
    if (!path) return;
    // The old clip's tracks go before the restart; clearing them later could wipe entries made for
    // the new clip.
    m_vAudioTracks.clear();
    SetChoiceItems(IDC_AUDIOTRACK_LIST, {}, 0);
    // RestartSource takes only a size and a rate, so the path must be in the settings before it is
    // called.
    s.m_strVideoClip = *path;
    SetControlText(IDC_CLIP_PATH, *path);
    Log(FormatMessageText("Loaded the clip file: %s.", {*path}));
    {
      CSingleLock lock(m_csCapture);
      RestartSource(640, 480, 25);
    }
    Refresh();
  } else if (m_nSourceMode == 3) {
    if (std::optional<std::string> path = ChooseFile(kImageFilter)) {
      s.m_strImage = *path;
      SetControlText(IDC_IMAGE_PATH, *path);
      Log(FormatMessageText("Loaded the image file: %s.", {*path}));
    }
    // Cancelled or not, the image source is built again.
    CSingleLock lock(m_csCapture);
    RestartSource(640, 480, 25);
  }
}

// The chosen entry is not read here. As s is a reference, the log line after the restart prints
// the settings as they are by then.
void COrnvisDlg::OnCbnSelchangeWebcam() {
  if (!m_pArch) return;
  const ArchSettings& s = m_pArch->m_Settings;
  TurnOffPiP(true, true);
  StopActiveBroadcast();
  RestartSource(s.m_nWidth, s.m_nHeight, s.m_nFrameRate);
  LogWithCpu("New webcam\nVideo source: %s\nResolutions: %dx%d\n%s: %d%%", s.m_strWebcam, s.m_nWidth, s.m_nHeight);
}

void COrnvisDlg::OnCbnSelchangeResolution() {
  if (!m_pArch || m_nSourceMode != 0 || m_vResolutions.empty()) return;
  const ArchSettings& s = m_pArch->m_Settings;
  // The list position is used as an index into m_vResolutions, so the two must keep the same
  // order. With five entries, 2 picks the third; -1 (no list or no selection) returns before
  // picture in picture or a broadcast is touched.
  const int selection = ChoiceSelection(IDC_RESOLUTION_LIST);
  if (selection < 0 || static_cast<size_t>(selection) >= m_vResolutions.size()) return;
  TurnOffPiP(true, true);
  StopActiveBroadcast();
  const auto [width, height] = m_vResolutions[static_cast<size_t>(selection)];
  // Written before the restart to record the old size; the entry after it reads the same settings
  // again.
  Log(FormatMessageText("Changing resolution\nWebcame: %s\nResolutions: %dx%d", {s.m_strWebcam, s.m_nWidth, s.m_nHeight}));
  RestartSource(width, height, s.m_nFrameRate);
  LogWithCpu("Changed resolution\nWebcame: %s\nResolutions: %dx%d\nFPS: %d\nResize: %d\nStart with Windows: %s\n%s: %d%%",
             s.m_strWebcam, s.m_nWidth, s.m_nHeight, static_cast<int>(s.m_nFrameRate), static_cast<int>(s.m_nResize),
             YesNo(s.m_bAutorun));
}

void COrnvisDlg::OnCbnSelchangeFrameRate() {
  if (!m_pArch) return;
  ArchSettings& s = m_pArch->m_Settings;
  const int selection = ChoiceSelection(IDC_FRAMERATE_LIST);
  // Logged before the checks, so a selection in the clip or image mode leaves this line and
  // changes nothing.
  Log(FormatMessageText("Changing FPS\nFPS: %d", {static_cast<int>(s.m_nFrameRate)}));
  if (m_nSourceMode != 0 && m_nSourceMode != 2) return;
  // The list of these two modes holds the whole table; anything else is no choice.
  if (selection < 0 || selection >= static_cast<int>(std::size(kFrameRateTable))) return;
  const int rate = kFrameRateTable[selection];
  // Picture in picture and a broadcast go on: the engine reads the rate at each connect, and a broadcast
  // takes its frames from the program's camera source at the size and rate it was set up with.
  if (m_nSourceMode == 0) {
    RestartSource(s.m_nWidth, s.m_nHeight, rate);
  } else {
    // For the desktop the rate is put into the settings before the start and taken back if that
    // fails: going from 25 to 30 without success leaves 25, which the log line below then shows.
    const int previous = s.m_nFrameRate;
    s.m_nFrameRate = rate;
    if (!RestartSource(s.m_nWidth, s.m_nHeight, rate)) s.m_nFrameRate = previous;
  }
  LogWithCpu("Change FPS\nFPS: %d\nResize: %d\n%s: %d%%",
             static_cast<int>(s.m_nFrameRate), static_cast<int>(s.m_nResize));
}

void COrnvisDlg::OnBnClickedRotateLeft() { RotateImage(RotateLeft(m_nRotation)); }

void COrnvisDlg::OnBnClickedRotateRight() { RotateImage(RotateRight(m_nRotation)); }

void COrnvisDlg::RotateImage(int rotation) {
  // Both buttons wait while the picture is turned: the image source reads the rotation while it builds.
  EnableControl(IDC_ROTATE_LEFT, false);
  EnableControl(IDC_ROTATE_RIGHT, false);
  // The rotation is not an argument of RestartSource, so it has to be stored first. Each turn
  // starts from this value.
  m_nRotation = rotation;
  // Picture in picture and a broadcast go on over the turned picture.
  RestartSource(640, 480, 25);
  EnableControl(IDC_ROTATE_LEFT, true);
  EnableControl(IDC_ROTATE_RIGHT, true);
  TakeBackFocus();
}

void COrnvisDlg::TakeBackFocus() {
  // The keyboard goes back to the window the user works in; the toolkit presents (raises) a top-level window
  // it is asked to focus, and a mode change or a turn that ends in a refusal must not bring the window up over
  // the one the user is in.
  if (IsActive()) SetFocus();
}

void COrnvisDlg::OnBnClickedSelectArea() {
  // Must come first: it ends an open selector, but also enables the menu and the button, which
  // would undo the two disabling calls below.
  CloseDesktopSelectArea();
  EnableMainMenu(false);
  m_pDesktopSelectArea = new CDesktopSelectArea(this);
  EnableControl(IDC_SELECT_AREA, false);
}

// Harmless without a selector: the menu is enabled either way, and the button only if it is shown.
// The pointer is cleared at once so that the window is not destroyed twice.
void COrnvisDlg::CloseDesktopSelectArea() {
  if (m_pDesktopSelectArea != nullptr) {
    m_pDesktopSelectArea->Destroy();
    m_pDesktopSelectArea = nullptr;
  }
  if (wxWindow* button = Control(IDC_SELECT_AREA); button != nullptr && button->IsShown()) button->Enable();
  EnableMainMenu(true);
}

void COrnvisDlg::OnDesktopSelectAreaClosed(CDesktopSelectArea* selector) {
  // The comparison keeps a notice from an earlier selector from clearing the pointer to a newer
  // one.
  if (m_pDesktopSelectArea == selector) m_pDesktopSelectArea = nullptr;
  EnableControl(IDC_SELECT_AREA, true);
  EnableMainMenu(true);
}

// The area itself is not passed here; only the source is built again, after picture in picture and
// the broadcast have ended.
LRESULT COrnvisDlg::OnDesktopAreaChanged() {
  TurnOffPiP(true, true);
  StopActiveBroadcast();
  CSingleLock lock(m_csCapture);
  RestartSource(640, 480, 25);
  return 0;
}

void COrnvisDlg::OnBnClickedFullArea() {
  TurnOffPiP(true, true);
  StopActiveBroadcast();
  CloseDesktopSelectArea();
  // Right and bottom lie before left and top, which no selected area can have, so this value marks
  // the full screen. It must be set before the restart.
  m_rcDesktopArea = RECT{0, 0, -1, -1};
  CSingleLock lock(m_csCapture);
  RestartSource(640, 480, 25);
}

void COrnvisDlg::OnBnClickedConfig() {
  if (m_pWebcamCapture) m_pWebcamCapture->CallWebcamProperties();
}

// Pauses or resumes the current source. PanPreview calls it too, to get a halted picture moving,
// so a change here also affects dragging in the preview.
void COrnvisDlg::OnBnClickedPausePlay() {
  if (m_nSourceMode == 0) {
    auto* list = dynamic_cast<wxChoice*>(Control(IDC_WEBCAM_LIST));
    if (list == nullptr || list->GetCount() == 0) {
      ShowError(GetLangString(IDS_TEXT_NOWEBCAMFOROPER), 0, false);
      return;
    }
  } else if (m_nSourceMode == 1 && !m_pVideoClipCapture) {
    ShowError(GetLangString(IDS_TEXT_STOPNOVIDEOCLIP), 0, false);
    return;
  }
  // A source whose start failed has no object: nothing to pause or resume, and nothing changes.
  CCaptureGraph* capture = CurrentCapture();
  if (capture == nullptr) return;
  const bool hasBanner = m_nSourceMode == 0 || m_nSourceMode == 1 || m_nSourceMode == 2;
  if (m_bPaused) {
    SetPausePlayBitmap(IDB_PAUSE);
    // The pause flags change only once the source has accepted the call; the same holds for Pause
    // below.
    if (!capture->Play()) return;
    m_bPaused = false;
    m_feed.m_bPaused = false;
    if (m_nSourceMode == 0 || m_nSourceMode == 1) m_bResumed = true;
    if (hasBanner) EnableControl(IDC_HIDE_BANNER, true);
    // With false, only a ready banner is shown now, or one still loading is asked for again.
    ShowBannerWhenReady(false);
  } else {
    SetPausePlayBitmap(IDB_PLAY);
    if (!capture->Pause()) return;
    m_bPaused = true;
    m_feed.m_bPaused = true;
    if (m_nSourceMode == 0 || m_nSourceMode == 1) m_bResumed = false;
    // While paused, a visible "Hide banner" button is disabled; resuming enables it.
    if (wxWindow* hide = Control(IDC_HIDE_BANNER); hasBanner && hide != nullptr && hide->IsShown()) hide->Disable();
  }
}

// The engine goes in every case. The first flag lets OnPiPMode keep the menu mark, which it still
// has to read; the second also forgets the saved inset and source.
void COrnvisDlg::TurnOffPiP(bool uncheckMenu, bool clearSettings) {
  DeletePiPEngine();
  if (uncheckMenu) CheckMenuItem(ID_PIP_MODE, false);
  if (clearSettings && m_pArch) {
    ArchSettings& s = m_pArch->m_Settings;
    s.m_bPiP = 0;
    s.m_nPiPType = 0;
    s.m_rcPiPFrame = RECT{0, 0, 0, 0};
    s.m_rcPiPPreview = RECT{0, 0, 0, 0};
    s.m_strPiPSource.clear();
  }
}

// Works as a switch: a checked item turns picture in picture off, an unchecked one opens the
// dialog and turns it on.
void COrnvisDlg::OnPiPMode() {
  TurnOffPiP(false, true);
  CloseDesktopSelectArea();
  if (m_pMainMenu == nullptr || !m_pArch) return;
  ArchSettings& s = m_pArch->m_Settings;
  // The engine is already deleted, but the running graph stays as it was built; the restart
  // replaces it with one that has no inset.
  if (IsMenuItemChecked(ID_PIP_MODE)) {
    if (m_nSourceMode == 0) {
      RestartSource(s.m_nWidth, s.m_nHeight, s.m_nFrameRate);
    } else {
      RestartSource(640, 480, 25);
    }
    CheckMenuItem(ID_PIP_MODE, false);
    return;
  }
  if (m_nSourceMode == 1 && s.m_strVideoClip.empty()) {
    ShowError(GetLangString(IDS_TEXT_LOADFILEPIP_1), 0, false);
    return;
  }
  if (m_nSourceMode == 3 && s.m_strImage.empty()) {
    ShowError(GetLangString(IDS_TEXT_LOADFILEPIP_2), 0, false);
    return;
  }
  PiPDialogContext context;
  context.owner = this;
  context.preview = m_wndPreview;
  context.webcamNames = [this] { return FillPiPWebcamList(); };
  CVisualControlPiP dialog(this, context);
  if (RunDialog(dialog) != wxID_OK) return;
  const RECT preview = PreviewClientRect();
  // The user may place the inset partly outside the preview, so it is clipped first. This
  // rectangle is in preview coordinates.
  const RECT inset = ClipInsetToPreview(dialog.m_rcInset, preview);
  PiPFrameInput input;
  input.mode = m_nSourceMode;
  input.webcam = SIZE{s.m_nWidth, s.m_nHeight};
  input.desktopArea = m_rcDesktopArea;
  input.screen = GetPrimaryScreenSize();
  // A clip or an image takes its frame size from the resolution list, which is filled afresh here;
  // the webcam's comes from the settings, the desktop's from its area and the screen.
  if (m_nSourceMode == 1 || m_nSourceMode == 3) {
    FillResolutionList();
    input.resolutions = m_vResolutions;
  }
  const std::optional<SIZE> frameSize = PiPFrameSize(input);
  if (!frameSize) {
    ShowError("Cannot define a frame resolution for PiP", 0, true);
    return;
  }
  // The same inset is kept twice, in frame and in preview coordinates; the engine needs both, and
  // so does StartPiPFromSettings later.
  const RECT frame = InsetToFrame(inset, preview, *frameSize);
  ArchSettings& settings = m_pArch->m_Settings;
  // Made before the restart so that the engine exists while the new source is built. The pointer
  // is free at this point because TurnOffPiP deleted the former engine; DeletePiPEngine ends this
  // one.
  m_pPiPEngine = new CPiPEngine(this, frame, inset, dialog.m_typeMode, dialog.m_strSource, settings.m_nResize, m_hWnd);
  settings.m_bPiP = 1;
  settings.m_nPiPType = dialog.m_typeMode;
  settings.m_rcPiPFrame = frame;
  settings.m_rcPiPPreview = inset;
  settings.m_strPiPSource = dialog.m_strSource;
  if (m_nSourceMode == 0) {
    RestartSource(settings.m_nWidth, settings.m_nHeight, settings.m_nFrameRate);
  } else {
    RestartSource(640, 480, 25);
  }
  CheckMenuItem(ID_PIP_MODE, true);
}

// Makes the engine again from the saved rectangles, type and source. It starts no source and does
// not delete an earlier engine, so m_pPiPEngine must be null when it is called.
void COrnvisDlg::StartPiPFromSettings() {
  if (!m_pArch || m_pArch->m_Settings.m_bPiP == 0) return;
  const ArchSettings& s = m_pArch->m_Settings;
  m_pPiPEngine =
      new CPiPEngine(this, s.m_rcPiPFrame, s.m_rcPiPPreview, s.m_nPiPType, s.m_strPiPSource, s.m_nResize, m_hWnd);
  CheckMenuItem(ID_PIP_MODE, true);
}

// The graph lets go of the engine first, then the engine is deleted, then the pointer is cleared.
// In another order the running source could reach a deleted object. A second call returns at once.
void COrnvisDlg::DeletePiPEngine() {
  if (m_pPiPEngine == nullptr) return;
  // The running source keeps its graph until the caller rebuilds it, but no longer reaches the engine.
  if (CCaptureGraph* capture = CurrentCapture()) capture->ForgetPiPEngine();
  CPiPEngine::ReleasePiPInstance();
  delete m_pPiPEngine;
  m_pPiPEngine = nullptr;
}

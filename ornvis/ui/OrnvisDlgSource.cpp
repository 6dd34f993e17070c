// The current source of the main window: building and replacing the capture object of the mode, the
// webcam, resolution and frame-rate lists, and the first start of the source.
#include <wx/choice.h>
#include <wx/menu.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/CpuLoading.h"
#include "ornvis/engine/DesktopCapture.h"
#include "ornvis/engine/ImageCapture.h"
#include "ornvis/engine/ListenSound.h"
#include "ornvis/engine/VideoClipCapture.h"
#include "ornvis/engine/WebcamCapture.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/SourceRules.h"
#include "ornvis/ui/StringTable.h"
#include "ornvis/ui/WebcamNames.h"
#include "platform/ui/wx/WxVideoWindow.h"

namespace {

bool FileExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// A clip may be a network stream ("http://host/clip.mkv"): the splitter opens it, and says when it cannot.
bool IsNetworkAddress(const std::string& path) {
  const size_t scheme = path.find("://");
  return scheme != std::string::npos && scheme > 0 &&
         std::all_of(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(scheme),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

const std::vector<int> kAllFrameRates(std::begin(kFrameRateTable), std::end(kFrameRateTable));

}  // namespace

void COrnvisDlg::OnStartSourceTimer() {
  Hide();
  int width = 640, height = 480, fps = 25;
  if (m_pArch) {
    const ArchSettings& s = m_pArch->m_Settings;
    width = s.m_nWidth != 0 ? s.m_nWidth : 640;
    height = s.m_nHeight != 0 ? s.m_nHeight : 480;
    fps = s.m_nFrameRate != 0 ? static_cast<int>(s.m_nFrameRate) : 25;
  }
  RestartSource(width, height, fps);
  PresentMainWindow();
}

void COrnvisDlg::ShowMainWindow() {
  // The first start hid the window: it is shown again. A window the user minimised (or put in the tray) is
  // left where the user put it: a source that fails to start is no reason to bring it up.
  Show();
}

void COrnvisDlg::PresentMainWindow() {
  Iconize(false);
  Show();
  // The toolkit takes any map of the window for a show, also a window manager's late map of the window
  // from before it hid itself (the first start hides the window a moment after showing it, and a busy
  // window manager maps it only while the source starts); the window manager then withdraws it as asked,
  // and Show() asks nothing of the desktop because the toolkit believes the window shown. Presenting the
  // window maps it whatever the toolkit believes.
  Raise();
}

CCaptureGraph* COrnvisDlg::CurrentCapture() const {
  switch (m_nSourceMode) {
    case 1: return m_pVideoClipCapture.get();
    case 2: return m_pDesktopCapture.get();
    case 3: return m_pImageCapture.get();
    default: return m_pWebcamCapture.get();
  }
}

void COrnvisDlg::DeleteListenSound() {
  m_pListenSound.reset();
  m_bListen = 0;
  UpdateData();
}

void COrnvisDlg::DeleteCaptureObjects(bool keepListening) {
  if (!keepListening) DeleteListenSound();
  // Each destructor stops its graph and joins its streaming threads before the next object goes.
  StopVideoClipControl();
  m_pVideoClipCapture.reset();
  m_pWebcamCapture.reset();
  m_pDesktopCapture.reset();
  m_pImageCapture.reset();
}

bool COrnvisDlg::RestartSource(int width, int height, int fps) {
  if (!m_pArch) return false;
  DropBannerBeforeStart();
  bool started = false;
  switch (m_nSourceMode) {
    case 1: started = StartVideoClip(); break;
    case 2: started = StartDesktop(); break;
    case 3: started = StartImage(); break;
    default: started = StartWebcam(width, height, fps); break;
  }
  ShowSourceState();
  EndBannerOfStart(started);
  return started;
}

void COrnvisDlg::ShowSourceState() {
  // A source may run on after a false start (a clip or image without a size list); what counts is
  // whether one runs.
  const bool running = CurrentCapture() != nullptr;
  // Without a source the camera gets black: the old source's last picture must not stay in the preview,
  // and a recording or a broadcast could hold nothing but black. The sizes and rates of a source that is
  // gone offer nothing to choose either.
  if (!running) {
    ClearVideoWindow(m_hPreview);
    m_vResolutions.clear();
    SetChoiceItems(IDC_RESOLUTION_LIST, {}, 0);
    FillFrameRateList({}, 0);
  }
  EnableControl(IDC_RECORD, running && !m_pBroadcasting);
  // A recording, or a broadcast of the webcam or the desktop, holds the source's size and rate.
  const bool sessionHoldsFormat = m_bRecording || (m_pBroadcasting && (m_nSourceMode == 0 || m_nSourceMode == 2));
  EnableControl(IDC_RESOLUTION_LIST, running && !sessionHoldsFormat);
  EnableControl(IDC_FRAMERATE_LIST, running && !sessionHoldsFormat);
  EnableServiceCommands();
}

bool COrnvisDlg::StartWebcam(int width, int height, int fps) {
  ArchSettings& s = m_pArch->m_Settings;
  DeleteCaptureObjects(false);
  auto* list = dynamic_cast<wxChoice*>(Control(IDC_WEBCAM_LIST));
  if (list == nullptr || list->GetCount() == 0) {
    ShowError(GetLangString(IDS_TEXT_NOWEBCAM), 0, false);
    ShowControl(IDC_SELECT_AREA, false);
    ShowControl(IDC_FULL_AREA, false);
    ShowMainWindow();
    return false;
  }
  if (list->GetSelection() == wxNOT_FOUND) list->SetSelection(0);
  s.m_strWebcam = list->GetStringSelection().utf8_string();
  m_pWebcamCapture =
      std::make_unique<CWebcamCapture>(this, width, height, fps, m_hPreview, s.m_strWebcam, m_pPiPEngine);
  if (m_pWebcamCapture->Ready()) {
    FillFrameRateList({}, 0);
    SetChoiceItems(IDC_RESOLUTION_LIST, {}, 0);
    AddBannerAtStart(*m_pWebcamCapture);
    if (m_pWebcamCapture->PlayVideo()) {
      FillFrameRateList(kAllFrameRates, s.m_nFrameRate);
      // The size the webcam was built at: it gives its smallest size when it lacks the wanted one, and
      // the recording must be set up for the frames that really come.
      m_nCaptureWidth = m_pWebcamCapture->Width();
      m_nCaptureHeight = m_pWebcamCapture->Height();
      return FinishRunningSource();
    }
  }
  m_pWebcamCapture.reset();
  ShowMainWindow();
  return false;
}

bool COrnvisDlg::StartDesktop() {
  ArchSettings& s = m_pArch->m_Settings;
  DeleteCaptureObjects(false);
  m_pDesktopCapture =
      std::make_unique<CDesktopCapture>(this, m_hPreview, s.m_nFrameRate, m_pPiPEngine, m_rcDesktopArea, s.m_nResize);
  FillFrameRateList({}, 0);
  SetChoiceItems(IDC_RESOLUTION_LIST, {}, 0);
  if (m_pDesktopCapture->Ready()) AddBannerAtStart(*m_pDesktopCapture);
  if (m_pDesktopCapture->Ready() && m_pDesktopCapture->PlayVideo()) {
    FillFrameRateList(kAllFrameRates, s.m_nFrameRate);
    FillResolutionList();
    if (!m_vResolutions.empty()) {
      m_nCaptureWidth = m_vResolutions.front().first;
      m_nCaptureHeight = m_vResolutions.front().second;
    }
    return FinishRunningSource();
  }
  m_pDesktopCapture.reset();
  ShowMainWindow();
  return false;
}

bool COrnvisDlg::StartImage() {
  ArchSettings& s = m_pArch->m_Settings;
  // Listening goes on: it belongs to the sound, not to the picture.
  DeleteCaptureObjects(true);
  if (!FileExists(s.m_strImage)) return RefuseMissingFile(s.m_strImage, IDC_IMAGE_PATH);
  const int fps = m_pPiPEngine != nullptr ? 25 : 5;
  m_pImageCapture = std::make_unique<CImageCapture>(this, s.m_strImage, m_hPreview, fps, m_pPiPEngine, m_nRotation);
  FillFrameRateList({}, 0);
  SetChoiceItems(IDC_RESOLUTION_LIST, {}, 0);
  if (m_pImageCapture->Ready()) AddBannerAtStart(*m_pImageCapture);
  if (m_pImageCapture->Ready() && m_pImageCapture->PlayVideo()) {
    FillFrameRateList({fps}, fps);
    FillResolutionList();
    if (m_vResolutions.empty()) return false;
    LogWithCpu("Image source\nResolutions: %dx%d\nFPS: %d\n%s: %d%%",
               m_vResolutions.front().first, m_vResolutions.front().second, fps);
    m_nCaptureWidth = m_vResolutions.front().first;
    m_nCaptureHeight = m_vResolutions.front().second;
    return FinishRunningSource();
  }
  m_pImageCapture.reset();
  s.m_strImage.clear();
  SetControlText(IDC_IMAGE_PATH, "");
  ShowMainWindow();
  return false;
}

bool COrnvisDlg::StartVideoClip() {
  ArchSettings& s = m_pArch->m_Settings;
  DeleteCaptureObjects(false);
  // The clip's window is shown again whatever comes of the start: it does not stay in the tray.
  RemoveTrayIcon();
  if (!IsNetworkAddress(s.m_strVideoClip) && !FileExists(s.m_strVideoClip)) {
    return RefuseMissingFile(s.m_strVideoClip, IDC_CLIP_PATH);
  }
  const int track = ChosenAudioTrack(m_vAudioTracks, ChoiceSelection(IDC_AUDIOTRACK_LIST));
  m_pVideoClipCapture = std::make_unique<CVideoClipCapture>(this, s.m_strVideoClip, m_hPreview, m_pPiPEngine, track);
  FillFrameRateList({}, 0);
  SetChoiceItems(IDC_RESOLUTION_LIST, {}, 0);
  if (m_pVideoClipCapture->Ready()) {
    // The first build of a clip lists its sound tracks; later builds keep the list and its selection.
    if (m_vAudioTracks.empty()) FillAudioTrackList(m_pVideoClipCapture->AudioTracks());
    m_pVideoClipCapture->FillResolutionList();
    AddBannerAtStart(*m_pVideoClipCapture);
  }
  // The clip control may give the clip up when its events cannot be had: the source does not run then.
  if (m_pVideoClipCapture->Ready() && m_pVideoClipCapture->PlayVideo() && StartVideoClipControl()) {
    const int fps = m_pVideoClipCapture->FrameRate();
    FillFrameRateList({fps}, fps);
    // A clip of unknown rate (or below one frame a second) gives 0: the webcam and desktop modes that
    // read the stored rate next could not start with it.
    if (fps > 0) s.m_nFrameRate = static_cast<DWORD>(fps);
    FillResolutionList();
    if (m_vResolutions.empty()) return false;
    LogWithCpu("Video source: %s\nResolutions: %dx%d\nFPS: %d\n%s: %d%%",
               s.m_strVideoClip, m_vResolutions.front().first, m_vResolutions.front().second, fps);
    m_nCaptureWidth = m_vResolutions.front().first;
    m_nCaptureHeight = m_vResolutions.front().second;
    return FinishRunningSource();
  }
  m_vAudioTracks.clear();
  SetChoiceItems(IDC_AUDIOTRACK_LIST, {}, 0);
  StopVideoClipControl();
  m_pVideoClipCapture.reset();
  s.m_strVideoClip.clear();
  SetControlText(IDC_CLIP_PATH, "");
  ShowMainWindow();
  return false;
}

void COrnvisDlg::FillAudioTrackList(const std::vector<ClipAudioTrack>& tracks) {
  std::vector<std::string> names;
  m_vAudioTracks.clear();
  for (const ClipAudioTrack& track : tracks) {
    names.push_back(track.name);
    m_vAudioTracks.push_back(track.streamIndex);
  }
  SetChoiceItems(IDC_AUDIOTRACK_LIST, names, 0);
}

bool COrnvisDlg::RefuseMissingFile(std::string& path, int pathControl) {
  char text[4096];
  std::snprintf(text, sizeof text, "%s: %s\n%s", GetLangString(IDS_TEXT_FILENOTEXIST).c_str(), path.c_str(),
                GetLangString(IDS_TEXT_LOADANOTHERFILE).c_str());
  ShowError(text, 0, false);
  path.clear();
  SetControlText(pathControl, "");
  ShowMainWindow();
  return false;
}

bool COrnvisDlg::FinishRunningSource() {
  const ArchSettings& s = m_pArch->m_Settings;
  FillResolutionList();
  std::vector<std::string> labels;
  int selection = -1;
  for (size_t i = 0; i < m_vResolutions.size(); ++i) {
    const auto& [width, height] = m_vResolutions[i];
    labels.push_back(ResolutionLabel(width, height));
    if (selection < 0 && width == s.m_nWidth && height == s.m_nHeight) selection = static_cast<int>(i);
  }
  SetChoiceItems(IDC_RESOLUTION_LIST, labels, selection < 0 ? 0 : selection);
  return true;
}

void COrnvisDlg::FillFrameRateList(const std::vector<int>& rates, int selected) {
  std::vector<std::string> items;
  int selection = 0;
  for (size_t i = 0; i < rates.size(); ++i) {
    items.push_back(std::to_string(rates[i]));
    if (rates[i] == selected) selection = static_cast<int>(i);
  }
  SetChoiceItems(IDC_FRAMERATE_LIST, items, selection);
}

bool COrnvisDlg::FillResolutionList() {
  CCaptureGraph* capture = CurrentCapture();
  if (capture == nullptr) return false;
  bool filled = capture->FillResolutionList();
  m_vResolutions.clear();
  for (const Resolution& r : capture->Resolutions()) m_vResolutions.emplace_back(r.width, r.height);
  return filled;
}

bool COrnvisDlg::RepaintVideo() {
  CCaptureGraph* capture = CurrentCapture();
  return capture != nullptr && capture->RepaintVideo(m_hPreview);
}

bool COrnvisDlg::SetPreviewVideoPosition(const RECT& destination) {
  // The desktop graph keeps its position for its life.
  CCaptureGraph* capture = m_nSourceMode == 2 ? nullptr : CurrentCapture();
  return capture != nullptr && capture->SettVideoPosition(destination);
}

int COrnvisDlg::FillWebcamNameList() {
  auto* list = dynamic_cast<wxChoice*>(Control(IDC_WEBCAM_LIST));
  if (list == nullptr || !m_pArch) return -1;
  list->Clear();
  ArchSettings& s = m_pArch->m_Settings;
  std::vector<std::string> names;
  int failedStep = 0;
  HRESULT hr = EnumerateVideoInputNames(names, &failedStep);
  if (FAILED(hr)) {
    ShowError(failedStep == 1
                  ? "COrnvisDlg::FillWebcamNameList(): CoCreateInstance(CLSID_SystemDeviceEnum) error: 0x%X"
                  : "COrnvisDlg::FillWebcamNameList(): CoCreateInstance(CLSID_VideoInputDeviceCategory) error: %0xX",
              hr, true);
    return -1;
  }
  for (const std::string& name : SelectableWebcams(names, s.m_strVirtualName)) list->Append(wxString::FromUTF8(name));
  int selection = list->FindString(wxString::FromUTF8(s.m_strWebcam), true);
  if (list->GetCount() > 0) list->SetSelection(selection == wxNOT_FOUND ? 0 : selection);
  if (m_nSourceMode == 1 && s.m_strVideoClip.empty()) {
    m_nSourceMode = 0;
    s.m_nSourceMode = 0;
  }
  return static_cast<int>(list->GetCount());
}

std::vector<std::string> COrnvisDlg::FillPiPWebcamList() const {
  std::vector<std::string> names;
  auto* list = dynamic_cast<wxChoice*>(Control(IDC_WEBCAM_LIST));
  if (list == nullptr) return names;
  for (unsigned i = 0; i < list->GetCount(); ++i) {
    std::string name = list->GetString(i).utf8_string();
    // The main webcam cannot be its own inset.
    if (m_nSourceMode == 0 && m_pArch && name == m_pArch->m_Settings.m_strWebcam) continue;
    names.push_back(name);
  }
  return names;
}

void COrnvisDlg::LogWithCpuArgs(const char* format, std::vector<MessageArg> args) {
  args.emplace_back(GetLangString(IDS_TEXT_CPU));
  args.emplace_back(static_cast<long long>(GetCpuLoading()));
  Log(FormatMessageText(format, args));
}

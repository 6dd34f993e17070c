// The current source as far as the main window decides it: the webcam list, the controls of the mode,
// the first start of the source and the status line. The capture objects themselves are not part of
// this program yet: where one would be built, the source does not become ready.
#include <wx/choice.h>
#include <wx/menu.h>

#include <cstdio>
#include <filesystem>

#include "ornvis/engine/Arch.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/engine/CpuLoading.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/StringTable.h"
#include "ornvis/ui/WebcamNames.h"

namespace {

bool FileExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

}  // namespace

void COrnvisDlg::OnStartSourceTimer() {
  KillTimer(m_hWnd, TIMER_START_SOURCE);
  Hide();
  int width = 640, height = 480, fps = 25;
  if (m_pArch) {
    const ArchSettings& s = m_pArch->m_Settings;
    width = s.m_nWidth != 0 ? s.m_nWidth : 640;
    height = s.m_nHeight != 0 ? s.m_nHeight : 480;
    fps = s.m_nFrameRate != 0 ? static_cast<int>(s.m_nFrameRate) : 25;
  }
  RestartSource(width, height, fps);
  Iconize(false);
  Show();
}

bool COrnvisDlg::RestartSource(int /*width*/, int /*height*/, int /*fps*/) {
  if (!m_pArch) return false;
  ArchSettings& s = m_pArch->m_Settings;
  std::string missing;
  int pathControl = 0;
  switch (m_nSourceMode) {
    case 1:
      if (!FileExists(s.m_strVideoClip)) missing = s.m_strVideoClip, pathControl = IDC_CLIP_PATH;
      break;
    case 2:
      break;
    case 3:
      if (!FileExists(s.m_strImage)) missing = s.m_strImage, pathControl = IDC_IMAGE_PATH;
      break;
    default: {
      auto* list = dynamic_cast<wxChoice*>(Control(IDC_WEBCAM_LIST));
      if (list == nullptr || list->GetCount() == 0) {
        ShowError(GetLangString(IDS_TEXT_NOWEBCAM), 0, false);
        ShowControl(IDC_SELECT_AREA, false);
        ShowControl(IDC_FULL_AREA, false);
        Show();
        return false;
      }
      s.m_strWebcam = list->GetStringSelection().utf8_string();
      break;
    }
  }
  if (pathControl != 0) {
    std::string text = GetLangString(IDS_TEXT_FILENOTEXIST) + ": " + missing + "\n" + GetLangString(IDS_TEXT_LOADANOTHERFILE);
    ShowError(text, 0, false);
    (pathControl == IDC_CLIP_PATH ? s.m_strVideoClip : s.m_strImage).clear();
    SetControlText(pathControl, "");
  }
  // No capture object can be built yet: the source is not ready.
  Show();
  return false;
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

void COrnvisDlg::ShowControlsForMode() {
  if (m_pMainMenu != nullptr) {
    for (size_t i = 0; i < m_pMainMenu->GetMenuCount(); ++i) m_pMainMenu->EnableTop(i, true);
  }
  int mode = m_nSourceMode >= 0 && m_nSourceMode <= 3 ? m_nSourceMode : 0;
  ShowControl(IDC_WEBCAM_LIST, mode == 0);
  ShowControl(IDC_RECORD, mode == 0 || mode == 2);
  ShowControl(IDC_PAUSE_PLAY, mode != 3);
  ShowControl(IDC_CLIP_POSITION, mode == 1);
  ShowControl(IDC_CLIP_TIME, mode == 1);
  ShowControl(IDC_CLIP_PATH, mode == 1);
  ShowControl(IDC_OPEN_FILE, mode == 1 || mode == 3);
  ShowControl(IDC_LISTEN, mode == 1);
  ShowControl(IDC_IMAGE_PATH, mode == 3);
  m_bListen = 0;
}

void COrnvisDlg::UpdateStatusLine() {
  char text[64];
  std::snprintf(text, sizeof(text), "%s: %i%%", "CPU", GetCpuLoading());
  m_strStatus = text;
  // Recording, picture in picture and broadcasting add their parts once they exist.
  UpdateData();
}

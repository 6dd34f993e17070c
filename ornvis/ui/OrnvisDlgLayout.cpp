// The main window around its preview: the layout for a frame size, which controls each mode shows, and
// the small control helpers the source handlers use.
#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <set>

#include "ornvis/engine/Arch.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/Pictures.h"

namespace {

// The preview is always this wide; its height follows the frame's aspect.
constexpr int kPreviewWidth = 640;
constexpr int kPreviewLeft = 4;
constexpr int kPreviewTop = 5;

// Shown in every mode once a source is laid out.
const std::set<int> kCommonControls = {IDC_STATUS, IDC_MODE, IDC_RESOLUTION_LIST, IDC_STATIC_RESOLUTIONS,
                                       IDC_FRAMERATE_LIST, IDC_STATIC_FRAMERATE};

std::set<int> ModeControls(int mode) {
  switch (mode) {
    case 1:
      return {IDC_PAUSE_PLAY, IDC_CLIP_POSITION, IDC_CLIP_TIME, IDC_CLIP_PATH, IDC_OPEN_FILE, IDC_LISTEN,
              IDC_STATIC_AUDIOTRACK, IDC_AUDIOTRACK_LIST};
    case 2: return {IDC_RECORD, IDC_PAUSE_PLAY, IDC_SELECT_AREA, IDC_FULL_AREA};
    case 3: return {IDC_OPEN_FILE, IDC_IMAGE_PATH, IDC_ROTATE_LEFT, IDC_ROTATE_RIGHT};
    default: return {IDC_WEBCAM_LIST, IDC_RECORD, IDC_PAUSE_PLAY, IDC_CONFIG};
  }
}

int ValidMode(int mode) { return mode >= 0 && mode <= 3 ? mode : 0; }

}  // namespace

RECT COrnvisDlg::PreviewClientRect() {
  if (m_wndPreview == nullptr) return RECT{0, 0, 0, 0};
  const wxSize size = m_wndPreview->GetClientSize();
  return RECT{0, 0, size.GetWidth(), size.GetHeight()};
}

void COrnvisDlg::SaveVideoFormat(int height, int width, int fps) {
  if (!m_pArch) return;
  ArchSettings& s = m_pArch->m_Settings;
  s.m_nHeight = height;
  s.m_nWidth = width;
  s.m_nFrameRate = fps;
}

void COrnvisDlg::ResizeToVideo(int width, int height) {
  if (width <= 0 || height <= 0) return;
  const int previewHeight = static_cast<int>(static_cast<float>(height) / static_cast<float>(width) * kPreviewWidth);
  // Only the client area changes: the window stays where the user put it.
  SetClientSize(m_rcInitialClient.width, m_rcInitialClient.height + previewHeight);
  if (m_wndPreview != nullptr) {
    m_wndPreview->SetSize(m_rcInitialClient.x + kPreviewLeft, m_rcInitialClient.y + kPreviewTop, kPreviewWidth,
                          previewHeight);
    m_wndPreview->Show();
  }
  // The controls keep their distance from the bottom edge: they move down by the preview's height.
  for (const auto& [id, rect] : m_controlRects) {
    if (wxWindow* w = Control(id)) {
      w->SetSize(rect.x, rect.y + previewHeight, rect.width, rect.height);
      w->Show();
    }
  }
  ShowControl(IDC_HIDE_BANNER, false);
  ShowControl(IDC_RECORD_PAUSE, false);
  ShowModeControls(m_nSourceMode);
  Show();
}

void COrnvisDlg::ShowModeControls(int mode) {
  const std::set<int> shown = ModeControls(ValidMode(mode));
  for (const auto& [id, rect] : m_controlRects) {
    if (kCommonControls.count(id) == 0 && shown.count(id) == 0) ShowControl(id, false);
  }
}

void COrnvisDlg::ShowControlsForMode() {
  EnableMainMenu(true);
  // Only the controls a mode owns change here; the rest keep their state until the layout of a source.
  const std::set<int> shown = ModeControls(ValidMode(m_nSourceMode));
  for (int id : {IDC_WEBCAM_LIST, IDC_RECORD, IDC_PAUSE_PLAY, IDC_CLIP_POSITION, IDC_CLIP_TIME, IDC_CLIP_PATH,
                 IDC_OPEN_FILE, IDC_LISTEN, IDC_IMAGE_PATH}) {
    ShowControl(id, shown.count(id) != 0);
  }
  m_bListen = 0;
}

void COrnvisDlg::EnableMainMenu(bool enable) {
  if (m_pMainMenu == nullptr) return;
  for (size_t i = 0; i < m_pMainMenu->GetMenuCount(); ++i) m_pMainMenu->EnableTop(i, enable);
}

void COrnvisDlg::EnableControl(int id, bool enable) {
  if (wxWindow* w = Control(id)) w->Enable(enable);
}

void COrnvisDlg::SetPausePlayBitmap(int bitmap) {
  if (auto* button = dynamic_cast<wxBitmapButton*>(Control(IDC_PAUSE_PLAY))) button->SetBitmap(LoadButtonBitmap(bitmap));
}

int COrnvisDlg::ChoiceSelection(int id) const {
  auto* list = dynamic_cast<wxChoice*>(Control(id));
  return list != nullptr ? list->GetSelection() : -1;
}

void COrnvisDlg::SetChoiceItems(int id, const std::vector<std::string>& items, int selection) {
  auto* list = dynamic_cast<wxChoice*>(Control(id));
  if (list == nullptr) return;
  list->Clear();
  for (const std::string& item : items) list->Append(wxString::FromUTF8(item));
  if (!items.empty() && selection >= 0 && static_cast<size_t>(selection) < items.size()) list->SetSelection(selection);
}

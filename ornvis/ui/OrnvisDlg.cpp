#include "ornvis/ui/OrnvisDlg.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/DesktopCapture.h"
#include "ornvis/engine/ImageCapture.h"
#include "ornvis/engine/ListenSound.h"
#include "ornvis/engine/VideoClipCapture.h"
#include "ornvis/engine/PiPEngine.h"
#include "ornvis/engine/WebcamCapture.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/Broadcasting.h"
#include "ornvis/ui/Record.h"
#include "ornvis/ui/TrayStates.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/ErrorText.h"
#include "ornvis/ui/HandlerScope.h"
#include "ornvis/ui/LanguageTable.h"
#include "ornvis/ui/MainWindowLayout.h"
#include "ornvis/ui/MenuBuilder.h"
#include "ornvis/ui/MySlider.h"
#include "ornvis/ui/Pictures.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowBus.h"

std::atomic<COrnvisDlg*> g_pDlg{nullptr};

namespace {

// The maker's contact page; only its path is fixed.
constexpr const char* kContactPage = "https://www.tennvale.com/contacts";

wxWindow* MakeControl(wxWindow* parent, const ControlTemplate& t) {
  wxPoint at(t.x, t.y);
  wxSize size(t.width, t.height);
  wxString text = wxString::FromUTF8(t.text);
  switch (t.kind) {
    case ControlKind::ComboBox: return new wxChoice(parent, t.id, at, size);
    case ControlKind::Button: return new wxButton(parent, t.id, text, at, size);
    case ControlKind::BitmapButton: return new wxBitmapButton(parent, t.id, wxBitmap(18, 18), at, size);
    case ControlKind::Slider: return new CMySlider(parent, t.id, at, size);
    case ControlKind::Edit: return new wxTextCtrl(parent, t.id, text, at, size);
    case ControlKind::ReadOnlyEdit: return new wxTextCtrl(parent, t.id, text, at, size, wxTE_READONLY);
    case ControlKind::CheckBox: return new wxCheckBox(parent, t.id, text, at, size);
    case ControlKind::Label: return new wxStaticText(parent, t.id, text, at, size);
  }
  return nullptr;
}

}  // namespace

COrnvisDlg::COrnvisDlg()
    : wxFrame(nullptr, wxID_ANY, "Ornvis", wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE & ~wxRESIZE_BORDER) {
  SetIcon(LoadProgramIcon());
  g_pDlg = this;
  m_nid.uFlags = NIF_MESSAGE;
  m_nid.uCallbackMessage = WM_TRAY_NOTIFY;
  CreateControls();
  // The window exists from here on: a second instance must be able to find it by its caption.
  m_hWnd = RegisterWindow(this);
  RegisterWindowCaption(m_hWnd, "Ornvis");
  Bind(wxEVT_CLOSE_WINDOW, &COrnvisDlg::OnCloseWindow, this);
  Bind(wxEVT_CHAR_HOOK, &COrnvisDlg::OnCharHook, this);
  Bind(wxEVT_MENU, &COrnvisDlg::OnMenuEvent, this);
  Bind(wxEVT_CHOICE, &COrnvisDlg::OnControlEvent, this);
  Bind(wxEVT_BUTTON, &COrnvisDlg::OnControlEvent, this);
  Bind(wxEVT_CHECKBOX, &COrnvisDlg::OnControlEvent, this);
  // Dragging the clip's thumb seeks as it goes; a click on the bar seeks through the bar itself.
  Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent& event) {
    if (event.GetId() != IDC_CLIP_POSITION) return event.Skip();
    HandlerScope scope(this);
    OnSetSliderByClick(event.GetPosition());
    event.Skip();
  });
}

void COrnvisDlg::OnControlEvent(wxCommandEvent& event) {
  HandlerScope scope(this);
  switch (event.GetId()) {
    case IDC_WEBCAM_LIST: OnCbnSelchangeWebcam(); return;
    case IDC_RESOLUTION_LIST: OnCbnSelchangeResolution(); return;
    case IDC_FRAMERATE_LIST: OnCbnSelchangeFrameRate(); return;
    case IDC_PAUSE_PLAY: OnBnClickedPausePlay(); return;
    case IDC_OPEN_FILE: OnBnClickedOpenFile(); return;
    case IDC_SELECT_AREA: OnBnClickedSelectArea(); return;
    case IDC_FULL_AREA: OnBnClickedFullArea(); return;
    case IDC_ROTATE_LEFT: OnBnClickedRotateLeft(); return;
    case IDC_ROTATE_RIGHT: OnBnClickedRotateRight(); return;
    case IDC_CONFIG: OnBnClickedConfig(); return;
    case IDC_RECORD: OnBnClickedRecord(); return;
    case IDC_RECORD_PAUSE: OnBnClickedRecordPause(); return;
    case IDC_AUDIOTRACK_LIST: OnCbnSelchangeAudioTrack(); return;
    case IDC_LISTEN: OnBnClickedListen(); return;
    default: event.Skip(); return;
  }
}

COrnvisDlg::~COrnvisDlg() {
  UnregisterWindow(m_hWnd);
  COrnvisDlg* self = this;
  g_pDlg.compare_exchange_strong(self, nullptr);
}

void COrnvisDlg::CreateControls() {
  auto* client = new wxPanel(this, wxID_ANY);
  for (const ControlTemplate& t : MainWindowControls()) {
    m_controls[t.id] = MakeControl(client, t);
    m_controlRects[t.id] = ControlRect{t.x, t.y, t.width, t.height};
  }
  // A click on the clip's bar seeks there at once, before the thumb moves.
  if (auto* slider = dynamic_cast<CMySlider*>(Control(IDC_CLIP_POSITION))) {
    slider->SetClickHandler([this](int place) { OnSetSliderByClick(place); });
  }
  SetClientSize(kMainClientWidth, kMainClientHeight);
  m_rcInitialClient = ControlRect{0, 0, kMainClientWidth, kMainClientHeight};
}

wxWindow* COrnvisDlg::Control(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

void COrnvisDlg::ShowControl(int id, bool show) {
  if (wxWindow* w = Control(id)) w->Show(show);
}

void COrnvisDlg::SetControlText(int id, const std::string& text) {
  wxWindow* w = Control(id);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) {
    edit->ChangeValue(wxString::FromUTF8(text));
  } else if (w != nullptr) {
    w->SetLabel(wxString::FromUTF8(text));
  }
}

void COrnvisDlg::UpdateData() {
  SetControlText(IDC_STATUS, m_strStatus);
  if (auto* listen = dynamic_cast<wxCheckBox*>(Control(IDC_LISTEN))) listen->SetValue(m_bListen != 0);
}

void COrnvisDlg::Log(const std::string& text) {
  if (!text.empty() && m_pLog) m_pLog->Write(text, TRUE);
}

void COrnvisDlg::ShowError(const std::string& text, int arg, bool contact) {
  ErrorBoxTexts box = ComposeErrorBox(text, arg, contact);
  Log(box.logged);
  // Safe from any thread: away from the UI thread the box comes from a process of its own.
  MessageBox(m_hWnd, box.shown, "Ornvis", MB_OK | MB_ICONEXCLAMATION);
}

LRESULT COrnvisDlg::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  HandlerScope scope(this);
  switch (msg) {
    case WM_CLOSE:
      Close();
      return 0;
    case WM_COMMAND:
      // Another process's command counts only where a click could give it now: the toolkit refuses a
      // click on a disabled control or menu (a recording and a broadcast must never share the library).
      if (IsCommandAvailable(static_cast<int>(wParam & 0xFFFF))) OnMenuCommand(static_cast<int>(wParam & 0xFFFF));
      return 0;
    case WM_RESTORE_INSTANCE:
      OnRestoreInstance();
      return 1;
    case WM_DESKTOP_AREA_CHANGED:
      return OnDesktopAreaChanged();
    case WM_PIP_CLIP_GRAPH_EVENT:
      // The inset's clip ended: it is rebuilt and played again.
      return m_pPiPEngine != nullptr ? m_pPiPEngine->CheckPiPVideoEnd() : 0;
    case WM_SYSCOMMAND:
      return OnSysCommand(wParam);
    case WM_TRAY_NOTIFY:
      return OnTrayNotify(wParam, lParam);
    case WM_RECORD_STOPPED:
      return OnRecordStopped(wParam);
    case WM_CLIP_GRAPH_EVENT:
      return OnClipGraphEvent();
    case WM_SLIDER_POSITION:
      return OnSetSliderByClick(static_cast<int>(wParam));
    default:
      return 0;
  }
}

void COrnvisDlg::OnRestoreInstance() {
  if (RestoreInstanceThroughTray()) return;
  Log("Ornvis was restored by other process.");
  PresentMainWindow();
}

void COrnvisDlg::OnCharHook(wxKeyEvent& event) {
  // Enter and Escape never close the main window, whatever control has the focus.
  int key = event.GetKeyCode();
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE) return;
  event.Skip();
}

void COrnvisDlg::OnMenuEvent(wxCommandEvent& event) {
  HandlerScope scope(this);
  int id = CommandOfWxMenuId(event.GetId());
  switch (id) {
    case ID_PIP_MODE:
      // The toolkit has toggled the mark already; the command decides from the mark as it was.
      CheckMenuItem(id, !IsMenuItemChecked(id));
      OnPiPMode();
      return;
    case ID_MODE_WEBCAM: case ID_MODE_VIDEOCLIP: case ID_MODE_DESKTOP: case ID_MODE_IMAGE:
      // The mode command sets the marks itself (and keeps them when the mode stays).
      CheckModeMenuItem();
      OnMenuCommand(id);
      return;
    case ID_TWITCH: case ID_YOUTUBE: case ID_FACEBOOK: case ID_CUSTOM_SERVER:
      // The command sets the mark itself: the one the toolkit toggled goes back first.
      CheckMenuItem(id, !IsMenuItemChecked(id));
      OnMenuCommand(id);
      return;
    default:
      OnMenuCommand(id);
  }
}

void COrnvisDlg::OnMenuCommand(int id) {
  switch (id) {
    case ID_LANGUAGE_ENGLISH: OnLanguageEnglish(); return;
    case ID_LANGUAGE_RUSSIAN: OnLanguageRussian(); return;
    case ID_LANGUAGE_GERMAN: OnLanguageGerman(); return;
    case ID_LANGUAGE_PORTUGUESE: OnLanguagePortuguese(); return;
    case ID_LANGUAGE_UKRAINIAN: OnLanguageUkrainian(); return;
    case ID_EXIT: case ID_TRAY_EXIT: OnExit(); return;
    case ID_ADD_FEATURE: case ID_ADD_LANGUAGE: case ID_ADD_TV_SERVER: OnContactPage(); return;
    case ID_ABOUT: case IDM_ABOUTBOX: OnAbout(); return;
    case ID_SETTINGS: OnSettings(); return;
    case ID_MODE_WEBCAM: OnModeWebcam(); return;
    case ID_MODE_VIDEOCLIP: OnModeVideoClip(); return;
    case ID_MODE_DESKTOP: OnModeDesktop(); return;
    case ID_MODE_IMAGE: OnModeImage(); return;
    case ID_PIP_MODE: OnPiPMode(); return;
    case ID_TWITCH: OnTwitch(); return;
    case ID_FACEBOOK: OnFacebook(); return;
    case ID_YOUTUBE: OnYouTube(); return;
    case ID_CUSTOM_SERVER: OnCustomServer(); return;
    case IDC_RECORD: OnBnClickedRecord(); return;
    case IDC_RECORD_PAUSE: OnBnClickedRecordPause(); return;
    case ID_TRAY_OPEN: case ID_TRAY_WINDOW: OnTrayCommand(id); return;
    // Buttons' clicks as another process sends them (checked against the button's state on the way in).
    case IDC_PAUSE_PLAY: OnBnClickedPausePlay(); return;
    case IDC_SELECT_AREA: OnBnClickedSelectArea(); return;
    default:
      return;
  }
}

bool COrnvisDlg::IsCommandAvailable(int id) const {
  if (wxWindow* control = Control(id)) return control->IsShown() && control->IsEnabled();
  if (m_pMainMenu == nullptr) return true;
  for (size_t i = 0; i < m_pMainMenu->GetMenuCount(); ++i) {
    if (wxMenuItem* item = m_pMainMenu->GetMenu(i)->FindItem(WxMenuId(id))) {
      return m_pMainMenu->IsEnabledTop(i) && item->IsEnabled();
    }
  }
  // The system menu's and the tray menu's commands, which nothing disables.
  return true;
}

void COrnvisDlg::OnExit() { PostMessage(m_hWnd, WM_CLOSE, 0, 0); }

void COrnvisDlg::OnContactPage() { wxLaunchDefaultBrowser(kContactPage); }

void COrnvisDlg::OnCloseWindow(wxCloseEvent& event) {
  if (m_bClosing) return;  // a second WM_CLOSE while the first close runs (its boxes pump messages)
  if (m_nHandlerDepth > 0) {
    m_bCloseDeferred = true;
    if (event.CanVeto()) event.Veto();
    return;
  }
  m_bClosing = true;
  OnClose();
  Destroy();
}

void COrnvisDlg::CheckMenuItem(int id, bool check) {
  if (m_pMainMenu == nullptr) return;
  if (wxMenuItem* item = m_pMainMenu->FindItem(WxMenuId(id)); item != nullptr && item->IsCheckable()) item->Check(check);
}

bool COrnvisDlg::IsMenuItemChecked(int id) const {
  if (m_pMainMenu == nullptr) return false;
  wxMenuItem* item = m_pMainMenu->FindItem(WxMenuId(id));
  return item != nullptr && item->IsCheckable() && item->IsChecked();
}

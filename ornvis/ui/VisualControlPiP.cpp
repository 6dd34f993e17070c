/*
 * Lets the user choose a webcam or a video clip as the second picture and place it over a live
 * preview. Every choice leads to StartPreview, which replaces the running capture; the capture's
 * frames come back through DrawPiPFrame into m_picture, which the position dialog paints. OK is
 * enabled only once a preview has started. OnOK copies the inset rectangle and the source name
 * before Finish tears the preview down, because the teardown clears both origins. Frames arrive on
 * a streaming thread, while the controls belong to the UI thread.
 */
#include "ornvis/ui/VisualControlPiP.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ornvis/engine/PiPVideoClipCapture.h"
#include "ornvis/engine/PiPWebcamCapture.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/PositionDialog.h"
#include "ornvis/ui/SourceRules.h"

namespace {
constexpr int kIdType = 1007;
constexpr int kIdWebcam = 1009;
constexpr int kIdPath = 1022;
constexpr int kIdLoad = 1027;
constexpr int kIdSettings = 1035;
constexpr int kStartDelayMs = 10;  // the first preview starts once the dialog is up
constexpr char kVideoFilter[] =
    "Video files|*.avi;*.mpg;*.mpeg;*.mkv;*.ogm;*.mp4;*.vob;*.ts;*.wmv;*.asf;*.mov;*.qt;*.rm;*.m2ts;*.m2t;*.flv;"
    "*.divx|All files (*.*)|*.*|";

wxString Lang(const char* key) { return wxString::FromUTF8(GetLangStringByKey(key)); }
}  // namespace

CVisualControlPiP::CVisualControlPiP(wxWindow* parent, PiPDialogContext context)
    : wxDialog(parent, wxID_ANY, ""), m_context(std::move(context)), m_timer(this) {
  // The controls must exist before SetTexts labels them, and SetTexts fits the dialog to its
  // labels before PlaceOverMainBottom uses its height.
  CreateControls();
  SetTexts();
  PlaceOverMainBottom(parent);
  m_btnOK->Disable();
  if (m_context.preview != nullptr) {
    m_pPositionDialog = std::make_unique<CPositionDialog>(this, m_context.preview, &m_picture);
  }
  // The order of the entries matters: OnTypeChanged compares the selected index directly with
  // kWebcam and kVideoClip.
  m_cbType->Append("Webcam");
  m_cbType->Append("Video clip");
  m_cbType->SetSelection(m_typeMode);
  m_edPath->Hide();
  m_btnLoad->Hide();
  if (m_context.webcamNames) {
    for (const std::string& name : m_context.webcamNames()) m_cbWebcam->Append(wxString::FromUTF8(name));
  }
  if (m_cbWebcam->GetCount() > 0) m_cbWebcam->SetSelection(0);
  Layout();
  // The empty name makes StartPreview take the first webcam of the list.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { StartPreview(""); }, m_timer.GetId());
  m_timer.StartOnce(kStartDelayMs);
}

// The captures go before the position dialog, so no new frame can come in while the dialog that
// shows them is being destroyed.
CVisualControlPiP::~CVisualControlPiP() {
  m_timer.Stop();
  StopPreview();
  m_pPositionDialog.reset();
}

// Runs an event loop of its own while the other top-level windows are disabled. The inner block
// ends before Hide, so those windows take input again before this one disappears. m_pModalLoop
// points to a local object and is reset as soon as the loop has ended.
int CVisualControlPiP::ShowModal() {
  Show();
  {
    wxWindowDisabler others(this);
    wxGUIEventLoop loop;
    m_pModalLoop = &loop;
    loop.Run();
    m_pModalLoop = nullptr;
  }
  Hide();
  return GetReturnCode();
}

void CVisualControlPiP::EndModal(int code) {
  // Set before the loop is left, because ShowModal returns this stored code rather than the loop's
  // result.
  SetReturnCode(code);
  if (m_pModalLoop != nullptr) m_pModalLoop->Exit(code);
}

void CVisualControlPiP::CreateControls() {
  auto* box = new wxStaticBoxSizer(new wxStaticBox(this, kIdSettings, ""), wxVERTICAL);
  // The source controls are children of the static box, not of the dialog; SetTexts finds the
  // unnamed label by walking the box's children.
  wxWindow* inBox = box->GetStaticBox();
  m_cbType = new wxChoice(inBox, kIdType);
  m_cbWebcam = new wxChoice(inBox, kIdWebcam, wxDefaultPosition, wxSize(260, -1));
  m_edPath = new wxTextCtrl(inBox, kIdPath, "", wxDefaultPosition, wxSize(260, -1));
  m_btnLoad = new wxButton(inBox, kIdLoad, "");
  m_btnOK = new wxButton(this, wxID_OK, "");
  m_btnCancel = new wxButton(this, wxID_CANCEL, "");
  box->Add(new wxStaticText(inBox, wxID_ANY, ""), 0, wxALL, 4);
  box->Add(m_cbType, 0, wxALL | wxEXPAND, 4);
  box->Add(m_cbWebcam, 0, wxALL | wxEXPAND, 4);
  auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
  pathRow->Add(m_edPath, 1, wxRIGHT, 4);
  pathRow->Add(m_btnLoad);
  box->Add(pathRow, 0, wxALL | wxEXPAND, 4);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(m_btnOK, 0, wxRIGHT, 8);
  buttons->Add(m_btnCancel);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(box, 1, wxALL | wxEXPAND, 8);
  top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 8);
  SetSizerAndFit(top);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLoadFile(); }, kIdLoad);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnTypeChanged(); }, kIdType);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnWebcamChanged(); }, kIdWebcam);
}

void CVisualControlPiP::SetTexts() {
  if (auto* box = dynamic_cast<wxStaticBox*>(FindWindow(kIdSettings))) {
    box->SetLabel(Lang("IDS_TEXT_PIPSETTINGS"));
    // Every static text in the box gets this same label, so a second one added there would need
    // its own handling.
    for (wxWindow* child : box->GetChildren()) {
      if (auto* label = dynamic_cast<wxStaticText*>(child)) label->SetLabel(Lang("IDS_TEXT_STATIC_SECONDSOURCEPIP"));
    }
  }
  m_btnLoad->SetLabel(Lang("IDS_TEXT_LOADFILE"));
  m_btnOK->SetLabel(Lang("IDS_TEXT_SETPIP"));
  m_btnCancel->SetLabel(Lang("IDS_CANCEL_RECORDPARAMETER"));
  m_cbType->SetToolTip(Lang("IDS_TT_SECONDSOURCEPIP"));
  m_btnOK->SetToolTip(Lang("IDS_TT_TURNONPIP"));
  m_btnCancel->SetToolTip(Lang("IDS_TT_TURNOFFPIP"));
  m_cbWebcam->SetToolTip(Lang("IDS_TT_SELECTWEBCAMPIP"));
  m_edPath->SetToolTip(Lang("IDS_TT_ADDPATHVIDEOPIP"));
  m_btnLoad->SetToolTip(Lang("IDS_TT_ADDPATHVIDEOIMAGEPIP"));
  // The controls were created with empty labels, so the size is worked out again for the
  // translated texts.
  GetSizer()->Fit(this);
}

void CVisualControlPiP::PlaceOverMainBottom(wxWindow* mainWindow) {
  if (mainWindow == nullptr) return;
  // The dialog keeps its left and its size; its bottom lies on the main window's bottom, so that it
  // covers as little of the preview as it can.
  const wxRect main = mainWindow->GetScreenRect();
  const wxRect own = GetScreenRect();
  // GetBottom is the last row inside the rectangle, hence the 1. With a main window at y 100 and
  // 600 high it is 699; a dialog 250 high moves to 700 - 250 = 450 and ends on row 699 too.
  Move(own.x, main.GetBottom() + 1 - own.height);
}

bool CVisualControlPiP::PreviewRunning() const {
  return (m_pWebcamPreview && m_pWebcamPreview->State() == CPiPWebcamCapture::kRunning) ||
         (m_pClipPreview && m_pClipPreview->State() == CPiPVideoClipCapture::kRunning);
}

void CVisualControlPiP::StopPreview() {
  // Deleting a preview stops its graph: no frame arrives after this.
  m_pWebcamPreview.reset();
  m_pClipPreview.reset();
  m_strPreviewed.clear();
}

// Shows the requested webcam or clip, according to m_typeMode. The old preview is closed first, so
// two captures are not open at once. On each early return OK stays disabled and m_strPreviewed
// empty; both are set only after the new capture has been created and is playing.
void CVisualControlPiP::StartPreview(const std::string& requested) {
  m_btnOK->Disable();
  StopPreview();
  std::string name = requested;
  if (m_typeMode == kWebcam) {
    if (m_cbWebcam->GetCount() == 0) {
      if (m_context.owner != nullptr) m_context.owner->Log("Your PC doesn't have the second webcam for PiP mode.");
      return;
    }
    // An empty request means the first webcam; the name is resolved here so that m_strPreviewed
    // holds the real one.
    if (name.empty()) name = FirstPiPWebcam();
    m_pWebcamPreview = std::make_unique<CPiPWebcamCapture>(m_context.owner, this, name);
    if (!m_pWebcamPreview->Ready() || !m_pWebcamPreview->PlayVideo()) {
      m_pWebcamPreview.reset();
      return;
    }
  } else {
    m_pClipPreview = std::make_unique<CPiPVideoClipCapture>(m_context.owner, this, name);
    if (!m_pClipPreview->Ready() || !m_pClipPreview->PlayVideo()) {
      m_pClipPreview.reset();
      return;
    }
  }
  m_strPreviewed = name;
  m_btnOK->Enable();
}

void CVisualControlPiP::SelectType(int typeMode) {
  // SetSelection sends no wxEVT_CHOICE, so the handler is called by hand.
  m_cbType->SetSelection(typeMode);
  OnTypeChanged();
}

void CVisualControlPiP::SelectWebcam(int index) {
  m_cbWebcam->SetSelection(index);
  OnWebcamChanged();
}

void CVisualControlPiP::OnTypeChanged() {
  const int selection = m_cbType->GetSelection();
  // No selection at all counts as webcam, and the empty name passed below then picks the first
  // one.
  m_typeMode = selection == kVideoClip ? kVideoClip : kWebcam;
  m_cbWebcam->Show(m_typeMode == kWebcam);
  m_edPath->Show(m_typeMode == kVideoClip);
  m_btnLoad->Show(m_typeMode == kVideoClip);
  Layout();
  if (m_typeMode == kWebcam) {
    const int webcam = m_cbWebcam->GetSelection();
    StartPreview(selection == kWebcam && webcam != wxNOT_FOUND ? m_cbWebcam->GetString(webcam).utf8_string() : "");
    return;
  }
  const std::string path = m_edPath->GetValue().utf8_string();
  if (!path.empty()) {
    StartPreview(path);
  } else {
    // Nothing to show: the webcam preview must not stay open behind a clip the user has not chosen yet.
    StopPreview();
    m_btnOK->Disable();
  }
}

void CVisualControlPiP::OnWebcamChanged() {
  const int webcam = m_cbWebcam->GetSelection();
  if (m_cbWebcam->GetCount() > 0 && webcam != wxNOT_FOUND) StartPreview(m_cbWebcam->GetString(webcam).utf8_string());
}

void CVisualControlPiP::OnLoadFile() {
  if (m_typeMode != kVideoClip) return;
  std::optional<std::string> chosen;
  if (m_fnChooseFile) {
    // A set chooser stands in for the file dialog; an empty result from it means cancelled.
    chosen = m_fnChooseFile();
  } else {
    const std::string folder = FileDialogFolder(m_edPath->GetValue().utf8_string(), UserMediaFolder::Videos);
    wxFileDialog dialog(this, wxFileSelectorPromptStr, wxString::FromUTF8(folder), "",
                        wxString::FromUTF8(FileDialogWildcard(kVideoFilter)), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) chosen = dialog.GetPath().utf8_string();
  }
  // A cancelled choice leaves the path and any running preview as they were.
  if (!chosen) return;
  // ChangeValue sets the text without sending a text event.
  m_edPath->ChangeValue(wxString::FromUTF8(*chosen));
  StartPreview(*chosen);
}

void CVisualControlPiP::OnOK() {
  // The button may still be enabled after a capture has left its running state, so the state is
  // asked again.
  if (!PreviewRunning()) return;
  // Read now, since Finish destroys the position dialog. Without one, m_rcInset keeps its earlier
  // value.
  if (m_pPositionDialog) m_rcInset = m_pPositionDialog->FrameRect();
  // The source the user saw, even when the path was edited after it was previewed.
  m_strSource = m_strPreviewed;
  Finish(wxID_OK);
}

void CVisualControlPiP::OnCancel() { Finish(wxID_CANCEL); }

void CVisualControlPiP::Finish(int code) {
  m_timer.Stop();
  // The preview goes first: it draws into the frame, and the main window may open its webcam next.
  StopPreview();
  m_pPositionDialog.reset();
  // Outside a modal run there is no loop to leave, so the code is stored and the dialog only
  // hidden.
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}

// Called for each frame of the running capture. The picture is stored at once, but repainting is
// left to the UI thread; a frame that Store turns down causes no refresh.
void CVisualControlPiP::DrawPiPFrame(const PiPPreviewFrame& frame) {
  if (!m_picture.Store(frame)) return;
  // One refresh waits at a time; the streaming thread only posts, it never waits for the UI thread.
  if (m_bRefreshPosted.exchange(true)) return;
  // The flag is cleared before the repaint, so a frame stored while painting can post the next
  // refresh. The position dialog is tested again because Finish may have destroyed it since the
  // post.
  CallAfter([this] {
    m_bRefreshPosted = false;
    if (m_pPositionDialog) m_pPositionDialog->RefreshPicture();
  });
}

std::string CVisualControlPiP::FirstPiPWebcam() {
  return m_cbWebcam->GetCount() > 0 ? m_cbWebcam->GetString(0).utf8_string() : std::string();
}

void CVisualControlPiP::ShowPiPError(const std::string& text) {
  if (m_context.owner != nullptr) m_context.owner->ShowError(text, 0, true);
}

#include "ornvis/ui/DesktopSelectArea.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/region.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>

#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/SourceRules.h"
#include "ornvis/ui/StringTable.h"

namespace {
// The desktop shows through: 150 of 255.
constexpr int kAlpha = 150;
// The margin of the solid block around the buttons and the caption.
constexpr int kBlockMargin = 4;
// Where the whole screen is captured: the top left corner, 400 x 300.
constexpr RECT kFirstArea{0, 0, 400, 300};
}  // namespace

CDesktopSelectArea::CDesktopSelectArea(COrnvisDlg* owner)
    : wxFrame(owner, wxID_ANY, wxString::FromUTF8(GetLangString(IDS_TEXT_CAPTUREAREA)), wxDefaultPosition,
              wxDefaultSize, wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT | wxFRAME_SHAPED),
      m_pOwner(owner) {
  const RECT stored = owner->DesktopArea();
  const RECT area = (stored.right == -1 || stored.bottom == -1) ? kFirstArea : stored;
  // Blended where a compositor runs (the toolkit asks the screen); else only the frame and the buttons.
  m_look = CanSetTransparent() ? SelectAreaLook::Blended : SelectAreaLook::FrameOnly;
  auto* panel = new wxPanel(this);
  auto* capture = new wxButton(panel, wxID_OK, wxString::FromUTF8(GetLangString(IDS_TEXT_CAPTUREAREA)));
  auto* cancel = new wxButton(panel, wxID_CANCEL, wxString::FromUTF8(GetLangString(IDS_CANCEL_RECORDPARAMETER)));
  m_pCaption = new wxStaticText(panel, 1022, wxEmptyString);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(capture, 0, wxALL, 4);
  buttons->Add(cancel, 0, wxALL, 4);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(buttons, 0, wxALIGN_CENTER);
  column->Add(m_pCaption, 0, wxALIGN_CENTER | wxALL, 4);
  panel->SetSizer(column);
  capture->SetDefault();
  capture->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
  // A press anywhere on the window takes it along, as a press on a title bar would; on the frame it pulls
  // the edge (SelectAreaEdgesAt).
  for (wxWindow* w : {static_cast<wxWindow*>(panel), static_cast<wxWindow*>(m_pCaption)}) {
    w->Bind(wxEVT_LEFT_DOWN, &CDesktopSelectArea::OnLeftDown, this);
    w->Bind(wxEVT_MOTION, &CDesktopSelectArea::OnMouseMove, this);
    w->Bind(wxEVT_LEFT_UP, &CDesktopSelectArea::OnLeftUp, this);
    w->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_bDragging = false; });
  }
  Bind(wxEVT_MOVE, &CDesktopSelectArea::OnMoved, this);
  Bind(wxEVT_SIZE, &CDesktopSelectArea::OnSized, this);
  SetMinSize(wxSize(kSelectAreaMinWidth, kSelectAreaMinHeight));
  SetSize(area.left, area.top, area.right - area.left, area.bottom - area.top);
  // A window manager may place and size a new window its own way (openbox gave it the controls' least size
  // at the top left): the area is asked for again once the window is on the screen.
  Bind(wxEVT_SHOW, [this, area](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown() || m_bPlaced) return;
    m_bPlaced = true;
    CallAfter([this, area] { SetSize(area.left, area.top, area.right - area.left, area.bottom - area.top); });
  });
  OnInitDialog();
  Show();
}

void CDesktopSelectArea::OnInitDialog() {
  if (m_look == SelectAreaLook::Blended) SetTransparent(kAlpha);
  ReadArea();
  UpdateCaption();
  m_bInitialized = true;
}

void CDesktopSelectArea::UpdateShape() {
  // Where nothing blends windows, only the frame and the block of buttons and caption are the window's: the
  // area inside shows what the desktop source will take. Presses there reach what lies below.
  if (m_look != SelectAreaLook::FrameOnly) return;
  const wxSize size = GetClientSize();
  wxRegion shape(0, 0, size.GetWidth(), size.GetHeight());
  shape.Subtract(wxRect(kSelectAreaGrip, kSelectAreaGrip, size.GetWidth() - 2 * kSelectAreaGrip,
                        size.GetHeight() - 2 * kSelectAreaGrip));
  wxRect block;
  for (wxWindow* child : m_pCaption->GetParent()->GetChildren()) block.Union(child->GetRect());
  shape.Union(block.Inflate(kBlockMargin));
  SetShape(shape);
}

void CDesktopSelectArea::ReadArea() {
  const wxRect r = GetScreenRect();
  m_rcArea = RECT{r.GetLeft(), r.GetTop(), r.GetLeft() + r.GetWidth(), r.GetTop() + r.GetHeight()};
}

void CDesktopSelectArea::UpdateCaption() {
  m_strCaption = SelectAreaCaption(m_rcArea.right - m_rcArea.left, m_rcArea.bottom - m_rcArea.top,
                                   GetLangString(IDS_TEXT_PICTURE), GetLangString(IDS_TEXT_FRAME));
  if (m_pCaption == nullptr) return;
  m_pCaption->SetLabel(wxString::FromUTF8(m_strCaption));
  // The panel takes the new size first (the frame gives it only after this size event): the block's place
  // in it is what the shape follows.
  m_pCaption->GetParent()->SetSize(GetClientSize());
  m_pCaption->GetParent()->Layout();
  UpdateShape();
}

void CDesktopSelectArea::OnMoved(wxMoveEvent& event) {
  event.Skip();
  ReadArea();
  if (m_bInitialized) UpdateCaption();
}

void CDesktopSelectArea::OnSized(wxSizeEvent& event) {
  event.Skip();
  const wxSize size = GetSize();
  const wxSize fitted(std::max(size.GetWidth(), kSelectAreaMinWidth), std::max(size.GetHeight(), kSelectAreaMinHeight));
  if (fitted != size) SetSize(fitted);
  ReadArea();
  if (m_bInitialized) UpdateCaption();
}

void CDesktopSelectArea::OnLeftDown(wxMouseEvent& event) {
  event.Skip();
  auto* source = static_cast<wxWindow*>(event.GetEventObject());
  const wxPoint inWindow = source->ClientToScreen(event.GetPosition()) - GetScreenPosition();
  const wxSize size = GetSize();
  m_dragEdges = SelectAreaEdgesAt(inWindow.x, inWindow.y, size.GetWidth(), size.GetHeight(), m_look);
  const wxRect r = GetScreenRect();
  m_rcAtPress = RECT{r.GetLeft(), r.GetTop(), r.GetLeft() + r.GetWidth(), r.GetTop() + r.GetHeight()};
  // The press point from the event: the window stands still until the pull starts, so the event's place
  // in it is where the press was. The pointer as the server has it now may be far on already when the
  // press is handled late (a busy program takes in a whole quick drag at once), and the pull measured from
  // there would not move the window at all.
  m_pointerAtPress = source->ClientToScreen(event.GetPosition());
  m_bDragging = true;
  m_bPulled = false;
  // The panel holds the pointer for the pull, also when the press was on the caption: the toolkit's label
  // has no window of its own to hold it, and a capture it kept would take the next click from the buttons.
  wxWindow* panel = m_pCaption->GetParent();
  if (!panel->HasCapture()) panel->CaptureMouse();
}

void CDesktopSelectArea::OnMouseMove(wxMouseEvent& event) {
  event.Skip();
  auto* source = static_cast<wxWindow*>(event.GetEventObject());
  if (!m_bDragging || !event.LeftIsDown()) {
    const wxPoint inWindow = source->ClientToScreen(event.GetPosition()) - GetScreenPosition();
    const wxSize size = GetSize();
    ShowPullCursor(source, SelectAreaEdgesAt(inWindow.x, inWindow.y, size.GetWidth(), size.GetHeight(), m_look));
    return;
  }
  // The pointer as the server has it, not from the event: the window moves under the pointer while it is
  // pulled, and an event's coordinates are relative to where the window was when it was sent.
  PullTo(wxGetMousePosition());
}

void CDesktopSelectArea::PullTo(const wxPoint& pointer) {
  const wxPoint moved = pointer - m_pointerAtPress;
  const RECT r = PullSelectArea(m_rcAtPress, m_dragEdges, moved.x, moved.y);
  if (m_dragEdges == kSelectAreaMove) {
    Move(r.left, r.top);
  } else {
    SetSize(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  m_bPulled = true;
}

void CDesktopSelectArea::ShowPullCursor(wxWindow* source, unsigned edges) {
  const bool horizontal = (edges & (kSelectAreaLeft | kSelectAreaRight)) != 0;
  const bool vertical = (edges & (kSelectAreaTop | kSelectAreaBottom)) != 0;
  const bool falling = edges == (kSelectAreaLeft | kSelectAreaTop) || edges == (kSelectAreaRight | kSelectAreaBottom);
  wxStockCursor cursor = wxCURSOR_SIZING;
  if (horizontal && vertical) {
    cursor = falling ? wxCURSOR_SIZENWSE : wxCURSOR_SIZENESW;
  } else if (horizontal) {
    cursor = wxCURSOR_SIZEWE;
  } else if (vertical) {
    cursor = wxCURSOR_SIZENS;
  }
  source->SetCursor(wxCursor(cursor));
}

void CDesktopSelectArea::OnLeftUp(wxMouseEvent& event) {
  event.Skip();
  auto* source = static_cast<wxWindow*>(event.GetEventObject());
  // When a busy program takes a whole quick drag in at once, the toolkit can drop motions between the press
  // and the release, the last ones too. If none came, the window still stands where it was at the press,
  // and the release's place in it is where the pointer was let go; if some did, the window has moved since
  // the release was sent, so the pointer as the server has it is the place. Either way the pull ends where
  // the pointer was let go, not at the last motion that arrived.
  if (m_bDragging) PullTo(m_bPulled ? wxGetMousePosition() : source->ClientToScreen(event.GetPosition()));
  if (wxWindow* panel = m_pCaption->GetParent(); panel->HasCapture()) panel->ReleaseMouse();
  m_bDragging = false;
}

void CDesktopSelectArea::OnOK() {
  ReadArea();
  m_pOwner->SetDesktopArea(m_rcArea);
  char text[160];
  std::snprintf(text, sizeof text, "Selected area: left=%i right=%i top=%i bottom=%i", static_cast<int>(m_rcArea.left),
                static_cast<int>(m_rcArea.right), static_cast<int>(m_rcArea.top), static_cast<int>(m_rcArea.bottom));
  m_pOwner->Log(text);
  PostMessage(m_pOwner->GetSafeHwnd(), WM_DESKTOP_AREA_CHANGED, 0, 0);
  Finish();
}

void CDesktopSelectArea::OnCancel() {
  m_pOwner->Log("Selected area canceled");
  Finish();
}

void CDesktopSelectArea::Finish() {
  // The owner forgets this window and gives the button and the menu back; the toolkit deletes the window
  // once this event is over.
  m_pOwner->OnDesktopSelectAreaClosed(this);
  Destroy();
}

/*
 * Turns the frame window's mouse events into a new inset rectangle. A hover picks the zone, a
 * press stores the starting rectangle and point, each motion computes the next rectangle from
 * those, and the release settles it. Every change of rectangle goes through Apply, which keeps
 * m_rcFrame, the picture's target size and the frame window in step.
 */
#include "ornvis/ui/PositionDialog.h"

#include <wx/cursor.h>
#include <wx/window.h>

#include "ornvis/ui/InsetPicture.h"
#include "ornvis/ui/SecondFrame.h"

namespace {
wxStockCursor CursorOfZone(int zone, bool dragging) {
  switch (zone) {
    case kZoneNone: return wxCURSOR_ARROW;
    case kZoneTopLeft: case kZoneBottomRight: return wxCURSOR_SIZENWSE;
    case kZoneBottomLeft: case kZoneTopRight: return wxCURSOR_SIZENESW;
    case kZoneLeft: case kZoneRight: return wxCURSOR_SIZEWE;
    case kZoneTop: case kZoneBottom: return wxCURSOR_SIZENS;
    // Reached for the zone that is no edge or corner; only there does dragging change the cursor.
    default: return dragging ? wxCURSOR_SIZING : wxCURSOR_HAND;
  }
}
}  // namespace

CPositionDialog::CPositionDialog(wxWindow* dialog, wxWindow* preview, CInsetPicture* picture) : m_pPicture(picture) {
  const wxSize client = preview->GetClientSize();
  // Origin and size are read once and stay fixed for this object's life; Apply needs both them and
  // the frame window.
  m_overlayOrigin = preview->ClientToScreen(wxPoint(0, 0));
  m_overlay = SIZE{client.x, client.y};
  m_pSecondFrame = new CSecondFrame(dialog, this, picture);
  Apply(InitialInsetFrame(client.x, client.y));
  m_pSecondFrame->Show();
}

CPositionDialog::~CPositionDialog() {
  // Nothing may draw for a frame that is going.
  m_pPicture->SetTarget(SIZE{0, 0});
  // ReleaseMouse may only be called by the window that holds the capture.
  if (m_pSecondFrame->HasCapture()) m_pSecondFrame->ReleaseMouse();
  m_pSecondFrame->Destroy();
}

wxRect CPositionDialog::FrameScreenRect() const {
  return wxRect(m_overlayOrigin.x + m_rcFrame.left, m_overlayOrigin.y + m_rcFrame.top, m_rcFrame.right - m_rcFrame.left,
                m_rcFrame.bottom - m_rcFrame.top);
}

void CPositionDialog::RefreshPicture() { m_pSecondFrame->Refresh(false); }

void CPositionDialog::Apply(const RECT& frame) {
  m_rcFrame = frame;
  // The picture is scaled for the new client size from the next frame on; one made for the old size is
  // never drawn into the new one.
  m_pPicture->SetTarget(
      SIZE{frame.right - frame.left - 2 * kInsetBorder, frame.bottom - frame.top - 2 * kInsetBorder});
  m_pSecondFrame->SetSize(FrameScreenRect());
  m_pSecondFrame->Refresh(false);
}

void CPositionDialog::SetZoneCursor(bool dragging) { m_pSecondFrame->SetCursor(wxCursor(CursorOfZone(m_nZone, dragging))); }

void CPositionDialog::OnHover(POINT p) {
  if (m_bDragging) return;
  // Shifts p from frame-window to preview pixels: with the frame's left at 40, x 5 becomes 45.
  const POINT inOverlay{m_rcFrame.left + p.x, m_rcFrame.top + p.y};
  // The window ends one pixel before its right and bottom edges; those edges are grabbed from inside.
  const RECT edges{m_rcFrame.left, m_rcFrame.top, m_rcFrame.right - 1, m_rcFrame.bottom - 1};
  m_nZone = InsetZoneAt(inOverlay, edges);
  SetZoneCursor(false);
}

void CPositionDialog::OnButtonDown(POINT p, POINT screen) {
  // Picks the zone under the press itself. It must precede m_bDragging = true, since OnHover does
  // nothing during a drag.
  OnHover(p);
  m_rcDragStart = m_rcFrame;
  m_ptPress = screen;
  m_bDragging = true;
  SetZoneCursor(true);
}

void CPositionDialog::OnDrag(POINT screen) {
  if (!m_bDragging) return;
  // Measured from the press, so limits hit on the way don't add up. Screen pixels are needed
  // because the frame window moves under the pointer.
  const RECT next = DragInsetFrame(m_rcDragStart, m_nZone, screen.x - m_ptPress.x, screen.y - m_ptPress.y, m_overlay);
  if (next.left != m_rcFrame.left || next.top != m_rcFrame.top || next.right != m_rcFrame.right ||
      next.bottom != m_rcFrame.bottom) {
    Apply(next);
  }
}

void CPositionDialog::OnButtonUp() {
  if (!m_bDragging) return;
  m_bDragging = false;
  Apply(SettleInsetFrame(m_rcFrame, m_overlay));
  SetZoneCursor(false);
}

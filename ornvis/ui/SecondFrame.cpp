/*
 * Paints the second source's picture inside a border and passes pointer events to the overlay,
 * keeping no drag state beyond the mouse capture. A press takes the capture, so motion and release
 * still arrive once the pointer has left the window. Drags are reported in screen coordinates,
 * hovering in window coordinates.
 */
#include "ornvis/ui/SecondFrame.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <cstring>
#include <vector>

#include "ornvis/ui/InsetGeometry.h"
#include "ornvis/ui/InsetPicture.h"
#include "ornvis/ui/PositionDialog.h"

CSecondFrame::CSecondFrame(wxWindow* parent, CPositionDialog* overlay, const CInsetPicture* picture)
    : wxPopupWindow(parent, wxBORDER_NONE), m_pOverlay(overlay), m_pPicture(picture) {
  // OnPaint covers the whole client area itself, so wxWidgets need not erase the background first,
  // which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CSecondFrame::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CSecondFrame::OnLeftDown, this);
  Bind(wxEVT_MOTION, &CSecondFrame::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CSecondFrame::OnLeftUp, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CSecondFrame::OnCaptureLost, this);
}

void CSecondFrame::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.DrawRectangle(0, 0, size.x, size.y);
  const SIZE client{size.x - 2 * kInsetBorder, size.y - 2 * kInsetBorder};
  std::vector<BYTE> rgb;
  if (client.cx <= 0 || client.cy <= 0 || !m_pPicture->CopyFor(client, &rgb)) return;
  wxImage image(client.cx, client.cy, false);
  // The image holds cx * cy * 3 bytes, but the length copied is rgb's own: CopyFor has to fill
  // exactly that many, rows unpadded.
  std::memcpy(image.GetData(), rgb.data(), rgb.size());
  dc.DrawBitmap(wxBitmap(image), kInsetBorder, kInsetBorder);
}

void CSecondFrame::OnLeftDown(wxMouseEvent& event) {
  const wxPoint screen = wxGetMousePosition();
  m_pOverlay->OnButtonDown(POINT{event.GetX(), event.GetY()}, POINT{screen.x, screen.y});
  if (!HasCapture()) CaptureMouse();
}

void CSecondFrame::OnMotion(wxMouseEvent& event) {
  // The pointer is read from the server during a drag: the event's coordinates are relative to a window
  // that the drag itself keeps moving.
  if (event.LeftIsDown() && HasCapture()) {
    const wxPoint screen = wxGetMousePosition();
    m_pOverlay->OnDrag(POINT{screen.x, screen.y});
    return;
  }
  m_pOverlay->OnHover(POINT{event.GetX(), event.GetY()});
}

void CSecondFrame::OnLeftUp(wxMouseEvent&) {
  if (HasCapture()) ReleaseMouse();
  m_pOverlay->OnButtonUp();
}

// The capture is already gone here, so there is nothing to release; the drag just ends as on a
// button release.
void CSecondFrame::OnCaptureLost(wxMouseCaptureLostEvent&) { m_pOverlay->OnButtonUp(); }

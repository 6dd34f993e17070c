#pragma once
// CPositionDialog: places the inset over the main window's preview while the picture-in-picture dialog is
// open. It keeps the inset frame's rectangle in preview-window pixels (the frame's 1-pixel border
// included), starts it at the preview's lower right quarter, and moves or resizes it as the user drags its
// inside or its edges and corners; the frame window (CSecondFrame) shows the second source's live picture.
// Every step keeps the frame inside the preview and at least its minimum size, and the client width
// settles on a multiple of 4 when the button is released. UI thread only.
#include <wx/gdicmn.h>

#include "ornvis/ui/InsetGeometry.h"
#include "platform/base/WinTypes.h"

class wxWindow;
class CInsetPicture;
class CSecondFrame;

class CPositionDialog {
 public:
  // Lays the frame over preview's client area; the frame window is owned by dialog.
  CPositionDialog(wxWindow* dialog, wxWindow* preview, CInsetPicture* picture);
  ~CPositionDialog();
  CPositionDialog(const CPositionDialog&) = delete;
  CPositionDialog& operator=(const CPositionDialog&) = delete;

  // The frame's window rectangle in preview-window pixels (what OK reports).
  RECT FrameRect() const { return m_rcFrame; }
  SIZE OverlaySize() const { return m_overlay; }
  // The frame's window rectangle on the screen.
  wxRect FrameScreenRect() const;
  int Zone() const { return m_nZone; }
  // A new picture is waiting: paint it.
  void RefreshPicture();

  // From the frame window: a hover at p (frame-window pixels) picks the zone and its cursor; a press at
  // screen starts a drag of that zone, each motion applies the whole way from the press, the release
  // settles the width.
  void OnHover(POINT p);
  void OnButtonDown(POINT p, POINT screen);
  void OnDrag(POINT screen);
  void OnButtonUp();

 private:
  void Apply(const RECT& frame);
  void SetZoneCursor(bool dragging);

  CInsetPicture* m_pPicture;
  CSecondFrame* m_pSecondFrame = nullptr;
  wxPoint m_overlayOrigin;  // the preview's client origin on the screen
  SIZE m_overlay{0, 0};
  RECT m_rcFrame{0, 0, 0, 0};
  RECT m_rcDragStart{0, 0, 0, 0};
  POINT m_ptPress{0, 0};  // screen pixels
  int m_nZone = kZoneNone;
  bool m_bDragging = false;
};

#pragma once
// CSecondFrame: the inset as the user sees it while placing it, a bordered borderless window laid over
// the main window's preview that shows the second source's live picture. It paints and hands the pointer
// to its CPositionDialog, which decides what a press, a drag and a release do. A window of its own (not a
// child of the preview) because the preview's window is disabled while the picture-in-picture dialog runs.
#include <wx/popupwin.h>

class CPositionDialog;
class CInsetPicture;

class CSecondFrame : public wxPopupWindow {
 public:
  CSecondFrame(wxWindow* parent, CPositionDialog* overlay, const CInsetPicture* picture);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);

  CPositionDialog* m_pOverlay;
  const CInsetPicture* m_pPicture;
};

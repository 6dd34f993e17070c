#pragma once
// CDesktopSelectArea: the see-through, resizable window the user lays over the part of the desktop the
// desktop source should capture; only its frame and the block of its buttons are drawn. Its own screen
// rectangle is the area: "Capture area" hands it to the main window, which rebuilds the desktop source with
// it; "Cancel" leaves the source as it is. There is no title bar: a press on the block takes the whole window
// along, a press on the frame pulls that edge or corner, with or without a window manager. UI thread only;
// it destroys itself when it closes.
#include <wx/frame.h>

#include <string>

#include "platform/base/WinTypes.h"

class COrnvisDlg;
class wxStaticText;

class CDesktopSelectArea : public wxFrame {
 public:
  explicit CDesktopSelectArea(COrnvisDlg* owner);

  // Button 1 and button 2.
  void OnOK();
  void OnCancel();

  RECT Area() const { return m_rcArea; }
  const std::string& Caption() const { return m_strCaption; }

 private:
  void OnInitDialog();
  void ReadArea();
  void UpdateCaption();
  // The window's shape: its frame and the block of its controls.
  void UpdateShape();
  void OnMoved(class wxMoveEvent& event);
  void OnSized(class wxSizeEvent& event);
  void OnLeftDown(class wxMouseEvent& event);
  void OnMouseMove(class wxMouseEvent& event);
  void OnLeftUp(class wxMouseEvent& event);
  // Moves or sizes the window for the pointer at this screen point in the pull under way.
  void PullTo(const wxPoint& pointer);
  void ShowPullCursor(wxWindow* source, unsigned edges);
  void Finish();

  COrnvisDlg* m_pOwner;
  RECT m_rcArea{0, 0, 0, 0};
  std::string m_strCaption;
  bool m_bInitialized = false;
  bool m_bPlaced = false;  // the area was asked for again after the first show
  wxStaticText* m_pCaption = nullptr;
  // The pull in progress: the edges taken (none: the whole window), and the window and the pointer (screen
  // coordinates) at the press; whether the window was moved or sized since.
  bool m_bDragging = false;
  bool m_bPulled = false;
  unsigned m_dragEdges = 0;
  RECT m_rcAtPress{0, 0, 0, 0};
  wxPoint m_pointerAtPress;
};

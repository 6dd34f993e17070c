#pragma once
// CDesktopSelectArea: the see-through, resizable window the user lays over the part of the desktop the
// desktop source should capture. Its own screen rectangle is the area: "Capture area" hands it to the main
// window, which rebuilds the desktop source with it; "Cancel" leaves the source as it is. There is no title
// bar: a press anywhere inside takes the whole window along, a press on its frame pulls that edge or corner,
// with or without a window manager. Where a compositor blends windows it is drawn whole at alpha 150, so
// the desktop shows through; where none runs it is shaped to its frame and the block of its buttons, so the
// area inside shows the desktop as it is, and its frame's sides take the window along (SelectAreaDrag.h).
// UI thread only; it destroys itself when it closes.
#include <wx/frame.h>

#include <string>

#include "ornvis/ui/SelectAreaDrag.h"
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
  SelectAreaLook Look() const { return m_look; }

 private:
  void OnInitDialog();
  void ReadArea();
  void UpdateCaption();
  // The frame-only window's shape: its frame and the block of its controls.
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
  SelectAreaLook m_look = SelectAreaLook::Blended;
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

#pragma once
// The preview's mouse control, apart from any window: the wheel zooms (every second notch of one
// direction), a drag pans the zoomed picture. The main window feeds it the preview's mouse events and
// gets back the zoom and pan calls for the current capture object.
//
// Pan convention: the shown part of the zoomed picture follows the pointer, in every direction (a drag
// right and down shows more of the right and lower part). The frame road counts the zoom window's rows in
// buffer order, bottom row first, so a window moving down the shown picture goes to lower rows (y - step).
// Its straight codes (0 down, 4 up) already move that way; its diagonal codes are sent by the way they
// really move, so a slanted drag moves vertically as a straight one does. A drag is measured from the
// press point, so a press never pans by itself.
#include <functional>

#include "platform/base/WinTypes.h"

// The codes of IFramecatch::Pan, by the way the zoom window moves over the shown picture (buffer rows
// bottom first: y + step is up).
enum PanCode {
  PanDown = 0,       // y - step
  PanLeftUp = 1,     // x - step, y + step
  PanLeft = 2,       // x - step
  PanLeftDown = 3,   // x - step, y - step
  PanUp = 4,         // y + step
  PanRightDown = 5,  // x + step, y - step
  PanRight = 6,      // x + step
  PanRightUp = 7,    // x + step, y + step
};

// The pan code for a pointer move from `from` to `to` (y grows downward); -1 when it did not move.
int PanCodeForMove(POINT from, POINT to);

// The preview's window rectangle in its own client coordinates, with a negative left or top taken to 0 and
// the opposite edge moved out by one: for the preview's one-pixel border, (0, 0) to the window's width and
// height.
RECT PreviewRectFromWindow(const RECT& windowInClient);

// Only a preview wider than this takes the mouse.
inline constexpr int kPreviewMouseMinWidth = 600;

class CPreviewMouse {
 public:
  struct Actions {
    std::function<void(bool zoomIn, int x, int y)> zoom;  // x, y relative to the preview's top-left
    std::function<void(int code)> pan;
    std::function<void()> pressed;  // a click on the preview (hides a shown banner)
  };
  explicit CPreviewMouse(Actions actions) : m_actions(std::move(actions)) {}

  // The preview's rectangle in the coordinates the events come in; outside it, or when it is not wider
  // than kPreviewMouseMinWidth, the mouse is not the preview's.
  void SetPreviewRect(const RECT& rect) { m_rcPreview = rect; }
  bool TakesPoint(POINT p) const;

  // wheelSteps: whole notches (positive away from the user). Returns whether the preview took the event.
  bool OnMouseWheel(int wheelSteps, POINT p);
  bool OnLButtonDown(POINT p);
  bool OnMouseMove(POINT p);
  void OnLButtonUp();
  bool Dragging() const { return m_bDragging; }

 private:
  Actions m_actions;
  RECT m_rcPreview{0, 0, 0, 0};
  int m_nWheelDown = 0;
  int m_nWheelUp = 0;
  POINT m_ptLast{0, 0};
  bool m_bDragging = false;
};

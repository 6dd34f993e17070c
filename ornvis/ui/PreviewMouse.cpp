/*
 * Filters the preview's mouse events and turns them into zoom and pan callbacks. A press inside
 * the rectangle starts a drag, moves pan until the button is released or the pointer leaves, and
 * wheel notches are counted across events.
 */
#include "ornvis/ui/PreviewMouse.h"

int PanCodeForMove(POINT from, POINT to) {
  // Each difference is reduced to -1, 0 or 1, so distance is lost: (10,10) to (14,7) gives dx 1,
  // dy -1 and PanRightUp.
  const int dx = (to.x > from.x) - (to.x < from.x);
  const int dy = (to.y > from.y) - (to.y < from.y);
  // [dy + 1][dx + 1]: rows pointer up, level, down (y grows downward on the screen); columns left,
  // straight, right.
  static constexpr int kCodes[3][3] = {
      {PanLeftUp, PanUp, PanRightUp},
      {PanLeft, -1, PanRight},
      {PanLeftDown, PanDown, PanRightDown},
  };
  return kCodes[dy + 1][dx + 1];
}

RECT PreviewRectFromWindow(const RECT& w) {
  RECT r = w;
  // For example, {-1, -1, 641, 481} becomes {0, 0, 642, 482}.
  if (r.left < 0) r.left = 0, r.right += 1;
  if (r.top < 0) r.top = 0, r.bottom += 1;
  return r;
}

bool CPreviewMouse::TakesPoint(POINT p) const {
  const RECT& r = m_rcPreview;
  if (r.right - r.left <= kPreviewMouseMinWidth) return false;
  // Borders included.
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

bool CPreviewMouse::OnMouseWheel(int wheelSteps, POINT p) {
  if (!TakesPoint(p) || wheelSteps == 0) return false;
  const bool zoomIn = wheelSteps > 0;
  const int notches = zoomIn ? wheelSteps : -wheelSteps;
  for (int i = 0; i < notches; ++i) {
    // Each direction keeps its own count: three notches up from zero zoom once and leave 1, so the
    // next notch up zooms again.
    int& count = zoomIn ? m_nWheelUp : m_nWheelDown;
    if (++count < 2) continue;
    count = 0;
    if (m_actions.zoom) m_actions.zoom(zoomIn, p.x - m_rcPreview.left, p.y - m_rcPreview.top);
  }
  return true;
}

bool CPreviewMouse::OnLButtonDown(POINT p) {
  if (!TakesPoint(p)) return false;
  m_ptLast = p;
  m_bDragging = true;
  if (m_actions.pressed) m_actions.pressed();
  return true;
}

bool CPreviewMouse::OnMouseMove(POINT p) {
  if (!m_bDragging) return false;
  if (!TakesPoint(p)) {
    // Coming back with the button still held does not resume the drag; a new press is needed.
    m_bDragging = false;
    return false;
  }
  const int code = PanCodeForMove(m_ptLast, p);
  if (code < 0) return true;
  m_ptLast = p;
  if (m_actions.pan) m_actions.pan(code);
  return true;
}

void CPreviewMouse::OnLButtonUp() {
  m_ptLast = POINT{0, 0};
  m_bDragging = false;
}

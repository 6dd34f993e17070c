#include "ornvis/ui/InsetGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kMinWidth = kInsetMinClientWidth + 2 * kInsetBorder;
constexpr int kMinHeight = kInsetMinClientHeight + 2 * kInsetBorder;

bool Near(LONG a, LONG b) { return std::abs(static_cast<long long>(a) - b) <= kInsetGrabDistance; }

// The part of the overlay a frame can use: all of it, or the minimum where the overlay is smaller.
LONG Room(LONG overlaySide, int minimum) { return std::max<LONG>(overlaySide, minimum); }

// Keeps a moved low edge (left or top) between the overlay's start and the minimum distance from high.
LONG ClampLowEdge(LONG edge, LONG high, int minimum) { return std::clamp<LONG>(edge, 0, std::max<LONG>(0, high - minimum)); }
// Keeps a moved high edge (right or bottom) between the minimum distance from low and the overlay's end.
LONG ClampHighEdge(LONG edge, LONG low, int minimum, LONG side) {
  return std::clamp<LONG>(edge, low + minimum, std::max<LONG>(low + minimum, side));
}
}  // namespace

RECT InitialInsetFrame(int overlayWidth, int overlayHeight) {
  RECT r{overlayWidth / 2 + 10, overlayHeight / 2 + 10, overlayWidth - 10, overlayHeight - 10};
  while ((static_cast<long long>(r.right) - r.left) * 3 % 4 != 0) ++r.right;
  r.right += 2 * kInsetBorder;
  // A tiny overlay leaves no room for that: the frame takes its minimum size at the overlay's far corner.
  if (r.right - r.left < kMinWidth || r.right > overlayWidth) {
    r.right = Room(overlayWidth, kMinWidth);
    r.left = r.right - kMinWidth;
  }
  if (r.bottom - r.top < kMinHeight || r.bottom > overlayHeight) {
    r.bottom = Room(overlayHeight, kMinHeight);
    r.top = r.bottom - kMinHeight;
  }
  return r;
}

int InsetZoneAt(POINT p, const RECT& r) {
  const bool left = Near(p.x, r.left), right = Near(p.x, r.right);
  const bool top = Near(p.y, r.top), bottom = Near(p.y, r.bottom);
  if (left && top) return kZoneTopLeft;
  if (right && bottom) return kZoneBottomRight;
  if (left && bottom) return kZoneBottomLeft;
  if (right && top) return kZoneTopRight;
  const bool withinHeight = r.top < p.y && p.y < r.bottom;
  const bool withinWidth = r.left < p.x && p.x < r.right;
  if (left && withinHeight) return kZoneLeft;
  if (right && withinHeight) return kZoneRight;
  if (top && withinWidth) return kZoneTop;
  if (bottom && withinWidth) return kZoneBottom;
  return kZoneMove;
}

RECT DragInsetFrame(const RECT& s, int zone, int dx, int dy, SIZE overlay) {
  RECT r = s;
  const LONG width = Room(overlay.cx, kMinWidth), height = Room(overlay.cy, kMinHeight);
  const bool movesLeft = zone == kZoneTopLeft || zone == kZoneBottomLeft || zone == kZoneLeft;
  const bool movesRight = zone == kZoneBottomRight || zone == kZoneTopRight || zone == kZoneRight;
  const bool movesTop = zone == kZoneTopLeft || zone == kZoneTopRight || zone == kZoneTop;
  const bool movesBottom = zone == kZoneBottomRight || zone == kZoneBottomLeft || zone == kZoneBottom;
  if (zone == kZoneMove) {
    const LONG w = s.right - s.left, h = s.bottom - s.top;
    r.left = std::clamp<LONG>(s.left + dx, 0, std::max<LONG>(0, width - w));
    r.top = std::clamp<LONG>(s.top + dy, 0, std::max<LONG>(0, height - h));
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
  }
  if (movesLeft) r.left = ClampLowEdge(s.left + dx, s.right, kMinWidth);
  if (movesRight) r.right = ClampHighEdge(s.right + dx, s.left, kMinWidth, width);
  if (movesTop) r.top = ClampLowEdge(s.top + dy, s.bottom, kMinHeight);
  if (movesBottom) r.bottom = ClampHighEdge(s.bottom + dy, s.top, kMinHeight, height);
  return r;
}

RECT SettleInsetFrame(const RECT& frame, SIZE overlay) {
  RECT r = frame;
  const LONG room = Room(overlay.cx, kMinWidth) - r.left - 2 * kInsetBorder;
  LONG client = std::max<LONG>(r.right - r.left - 2 * kInsetBorder, kInsetMinClientWidth);
  LONG up = (client + 3) / 4 * 4;
  client = up <= room ? up : std::max<LONG>(kInsetMinClientWidth, client / 4 * 4);
  r.right = r.left + client + 2 * kInsetBorder;
  return r;
}

#pragma once
// The geometry of the inset frame that the picture-in-picture overlay lets the user move and resize over
// the main preview, kept apart from the window so that it is tested without a display. Rectangles are the
// frame's window rectangle (its 1-pixel border included) in overlay pixels, which are preview-window
// pixels; the frame's client area is 2 pixels narrower and lower than its window.
#include "platform/base/WinTypes.h"

// The smallest client area a drag leaves: a smaller inset could neither be grabbed nor seen, and an empty
// one would reach the mixer. The width is a multiple of 4, like every width the frame settles on.
inline constexpr int kInsetMinClientWidth = 16;
inline constexpr int kInsetMinClientHeight = 16;
inline constexpr int kInsetBorder = 1;
// How close to an edge (in pixels) the pointer grabs the edge instead of the whole frame.
inline constexpr int kInsetGrabDistance = 3;

// Pointer zones: which edges a drag moves.
enum InsetZone : int {
  kZoneNone = 0,
  kZoneTopLeft = 1,
  kZoneBottomRight = 2,
  kZoneBottomLeft = 3,
  kZoneTopRight = 4,
  kZoneLeft = 5,
  kZoneRight = 6,
  kZoneTop = 7,
  kZoneBottom = 8,
  kZoneMove = 10,
};

// The first frame in a W x H overlay: the lower right quarter less 10 pixels, its client width a multiple
// of 4 (640 x 360 gives (330, 190)-(632, 350)); kept inside the overlay and at least the minimum size
// where the overlay allows.
RECT InitialInsetFrame(int overlayWidth, int overlayHeight);

// The zone of point p (the same coordinates as frame): corners first, then edges, else the move zone.
int InsetZoneAt(POINT p, const RECT& frame);

// The frame after dragging zone by (dx, dy) pixels from where the drag started (start: the frame at the
// button press). Only the edges the zone names move; each stays inside the overlay, and the client area
// never gets smaller than the minimum. A move keeps the size and stops at the overlay's sides.
RECT DragInsetFrame(const RECT& start, int zone, int dx, int dy, SIZE overlay);

// The frame as it settles when the button is released: the client width rounded up to a multiple of 4
// (down when the overlay has no room for that), the left and top edges kept.
RECT SettleInsetFrame(const RECT& frame, SIZE overlay);

#pragma once
// How a press and a pull of the pointer change the desktop area selector. The selector has no title bar
// and, on a desktop without a window manager, no frame to pull either: a press near one of its edges takes
// that edge (near a corner, both of its edges), a press anywhere else takes the whole window. Where nothing
// blends windows the selector is only its frame and its buttons (the area inside shows the desktop as it
// is, and presses there reach what lies below): its frame's sides then take the whole window and only its
// corners size it. Kept apart from the window so that the geometry is tested without a display.
#include "platform/base/WinTypes.h"

// Which edges a press takes, as bits; none means the whole window moves.
enum SelectAreaEdges : unsigned {
  kSelectAreaMove = 0,
  kSelectAreaLeft = 1,
  kSelectAreaTop = 2,
  kSelectAreaRight = 4,
  kSelectAreaBottom = 8,
};

// How near an edge (in pixels, inside the window) a press takes that edge: the width of the frame.
inline constexpr int kSelectAreaGrip = 8;
// Where the selector is only its frame: how far along a side from a corner a press on the frame takes that
// corner.
inline constexpr int kSelectAreaCornerReach = 24;

// What the selector is on the screen: a see-through window, or only its frame and its buttons.
enum class SelectAreaLook { Blended, FrameOnly };

// The edges a press at (x, y) takes, in the window's own coordinates, for a window of that size.
unsigned SelectAreaEdgesAt(int x, int y, int width, int height, SelectAreaLook look);

// The window's rectangle (screen coordinates) after the pointer moved by (dx, dy) from the press, with
// the window as it was at the press. A pulled edge stops where the window would become smaller than the
// selector's least size; the opposite edge stays.
RECT PullSelectArea(const RECT& atPress, unsigned edges, int dx, int dy);

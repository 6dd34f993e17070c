/*
 * Maps a press to a mask of edges, then applies that mask and the pointer's offset to the window's
 * rectangle. Neither step keeps state: the caller holds the mask and the rectangle from the press,
 * and passes the whole offset since then, not the last step.
 */
#include "ornvis/ui/SelectAreaDrag.h"

#include <algorithm>

#include "ornvis/ui/SourceRules.h"

namespace {

// On the frame-only selector a side moves the window; near a corner, it takes the crossing edge too.
unsigned FrameSideEdges(unsigned edges, int x, int y, int width, int height) {
  // Equality rather than a bit test: a mask that already names two edges, or none, passes through
  // unchanged.
  const bool horizontalSide = edges == kSelectAreaTop || edges == kSelectAreaBottom;
  const bool verticalSide = edges == kSelectAreaLeft || edges == kSelectAreaRight;
  if (horizontalSide) {
    // With width 200, a press on the top side takes top and left at x = 10, moves the window at x
    // = 100, and takes top and right from x = 176.
    if (x < kSelectAreaCornerReach) return edges | kSelectAreaLeft;
    if (x >= width - kSelectAreaCornerReach) return edges | kSelectAreaRight;
    return kSelectAreaMove;
  }
  if (verticalSide) {
    if (y < kSelectAreaCornerReach) return edges | kSelectAreaTop;
    if (y >= height - kSelectAreaCornerReach) return edges | kSelectAreaBottom;
    return kSelectAreaMove;
  }
  return edges;
}

}  // namespace

unsigned SelectAreaEdgesAt(int x, int y, int width, int height, SelectAreaLook look) {
  unsigned edges = kSelectAreaMove;
  if (x < kSelectAreaGrip) edges |= kSelectAreaLeft;
  if (x >= width - kSelectAreaGrip) edges |= kSelectAreaRight;
  if (y < kSelectAreaGrip) edges |= kSelectAreaTop;
  if (y >= height - kSelectAreaGrip) edges |= kSelectAreaBottom;
  // A window too narrow for two grips takes the nearer edge only.
  if ((edges & kSelectAreaLeft) && (edges & kSelectAreaRight)) {
    // At width 10, x = 4 lies in both grips; 4 < 5 drops the right edge.
    edges &= ~(x < width / 2 ? kSelectAreaRight : kSelectAreaLeft);
  }
  if ((edges & kSelectAreaTop) && (edges & kSelectAreaBottom)) {
    edges &= ~(y < height / 2 ? kSelectAreaBottom : kSelectAreaTop);
  }
  return look == SelectAreaLook::FrameOnly ? FrameSideEdges(edges, x, y, width, height) : edges;
}

RECT PullSelectArea(const RECT& atPress, unsigned edges, int dx, int dy) {
  RECT r = atPress;
  if (edges == kSelectAreaMove) {
    r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
    return r;
  }
  // The limit is measured from the opposite edge at the press, so an edge held at the least size
  // follows again once the pointer comes back.
  if (edges & kSelectAreaLeft) r.left = std::min(atPress.left + dx, atPress.right - kSelectAreaMinWidth);
  if (edges & kSelectAreaRight) r.right = std::max(atPress.right + dx, atPress.left + kSelectAreaMinWidth);
  if (edges & kSelectAreaTop) r.top = std::min(atPress.top + dy, atPress.bottom - kSelectAreaMinHeight);
  if (edges & kSelectAreaBottom) r.bottom = std::max(atPress.bottom + dy, atPress.top + kSelectAreaMinHeight);
  return r;
}

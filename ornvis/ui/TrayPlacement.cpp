/*
 * Computes the tray preview's rectangle and picture size with plain arithmetic and no window
 * calls. PlaceTrayPopup chooses the path: known taskbar geometry leads through FindTaskbarSide to
 * a place next to the notification area, otherwise the work area's corner is used. Both paths
 * round the width down to a multiple of 4 and take the height from the picture's aspect ratio, so
 * picture.cx must not be 0.
 */
#include "ornvis/ui/TrayPlacement.h"

#include "ornvis/engine/StandardSizeHolding.h"

namespace {

int LowerToMultipleOf4(int value) { return value > 0 ? value - value % 4 : 0; }

int ScaledHeight(int unit, SIZE picture) {
  const float aspect = static_cast<float>(picture.cy) / static_cast<float>(picture.cx);
  return static_cast<int>(static_cast<float>(unit) * aspect);
}

}  // namespace

int FindTaskbarSide(const RECT& taskbar, int screenWidth) {
  if (taskbar.left > 0) return TaskbarRight;
  if (taskbar.left < 0) return TaskbarLeft;
  // With left at 0, a right edge that reaches the screen's width means a horizontal bar; a left
  // bar ends earlier.
  if (taskbar.right == screenWidth) return taskbar.top <= 0 ? TaskbarTop : TaskbarBottom;
  return TaskbarLeft;
}

SIZE TrayPictureSize(int width, int height) {
  if (width == 0 || height == 0) return SIZE{0, 0};
  if (width % 4 == 0 && height % 4 == 0) return SIZE{width, height};
  return SmallestStandardSizeHolding(width, height);
}

// A bottom bar with top 1040, a notify area from x 1700 to 1900 and a 640x480 picture give s =
// 100, h = 75 and the popup {1800, 963, 1900, 1038}.
RECT TrayPopupBesideTaskbar(int side, const TaskbarGeometry& g, SIZE picture) {
  const RECT& n = g.notify;
  const RECT& t = g.taskbar;
  const bool horizontal = side == TaskbarTop || side == TaskbarBottom;
  const int s = LowerToMultipleOf4(horizontal ? (n.right - n.left) / 2 : (n.bottom - n.top) / 2);
  const int h = ScaledHeight(s, picture);
  switch (side) {
    case TaskbarBottom: return RECT{n.left + s, t.top - 2 - h, n.left + 2 * s, t.top - 2};
    case TaskbarTop: return RECT{n.left + s, t.bottom + 2, n.left + 2 * s, t.bottom + 2 + h};
    case TaskbarRight: return RECT{t.left - 2 - s, n.top + s, t.left - 2, n.top + s + h};
    default: return RECT{t.right + 2, n.top + s, t.right + 2 + s, n.top + s + h};
  }
}

RECT TrayPopupInWorkArea(const RECT& workArea, SIZE picture) {
  const int s = LowerToMultipleOf4((workArea.right - workArea.left) / 4);
  const int h = ScaledHeight(s, picture);
  return RECT{workArea.right - 2 - s, workArea.bottom - 2 - h, workArea.right - 2, workArea.bottom - 2};
}

RECT PlaceTrayPopup(const std::optional<TaskbarGeometry>& taskbar, int screenWidth, const RECT& workArea,
                    SIZE picture) {
  if (!taskbar) return TrayPopupInWorkArea(workArea, picture);
  return TrayPopupBesideTaskbar(FindTaskbarSide(taskbar->taskbar, screenWidth), *taskbar, picture);
}

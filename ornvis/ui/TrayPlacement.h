#pragma once
// Where the tray preview goes and how large its picture is: beside the taskbar's notification area when
// the desktop tells where that is, else in the corner of the work area.
#include <optional>

#include "platform/base/WinTypes.h"

enum TaskbarSide { TaskbarLeft = 0, TaskbarTop = 1, TaskbarRight = 2, TaskbarBottom = 3 };

struct TaskbarGeometry {
  RECT taskbar;  // the panel
  RECT notify;   // its notification area
};

// The side of the screen the taskbar sits on, from its rectangle and the screen's width.
int FindTaskbarSide(const RECT& taskbar, int screenWidth);
// The graph's picture size for a frame of w x h: as it is when both are multiples of 4, else the first
// standard size that holds it; {0, 0} when either is 0.
SIZE TrayPictureSize(int width, int height);
// The popup beside the notification area, for a picture of that size.
RECT TrayPopupBesideTaskbar(int side, const TaskbarGeometry& geometry, SIZE picture);
// The popup in the bottom-right corner of the work area, when no taskbar is known: a quarter of the work
// area's width (a multiple of 4) wide, 2 pixels in from its edges.
RECT TrayPopupInWorkArea(const RECT& workArea, SIZE picture);
// The one the desktop allows: beside the taskbar when its geometry is known, else in the work area.
RECT PlaceTrayPopup(const std::optional<TaskbarGeometry>& taskbar, int screenWidth, const RECT& workArea,
                    SIZE picture);

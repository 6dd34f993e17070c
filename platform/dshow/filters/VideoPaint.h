#pragma once
// Pictures for windows: the video renderer composes a picture on its streaming thread and hands it to the
// window's painter on the UI thread. The toolkit side (platform/ui/wx) installs the painter that draws into
// its windows; without one (headless programs, unit tests) nothing is drawn and the renderer keeps its
// picture for whoever reads it.
#include <functional>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/base/WindowHandles.h"

// 32-bit pixels (blue, green, red, unused), top row first, rows packed: width * height * 4 bytes.
struct VideoPicture {
  LONG width = 0;
  LONG height = 0;
  std::vector<BYTE> bgrx;
};

// Draws the picture into the window with its top-left corner at (at.x, at.y) of the client area, and keeps
// it for the window's own repaints. Runs on the UI thread.
using VideoPainter = std::function<void(HWND hwnd, const VideoPicture& picture, POINT at)>;

// Installs the painter; an empty one uninstalls it.
void InstallVideoPainter(VideoPainter painter);
// On the UI thread: draws with the installed painter. False when none is installed.
bool PaintVideoPicture(HWND hwnd, const VideoPicture& picture, POINT at);

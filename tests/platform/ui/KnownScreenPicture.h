#pragma once
// A known picture on a test X server's screen, for the tests that read the screen back: red top half, blue
// bottom half and a green 16 x 8 block at the top-left corner, so that where a pixel came from and which
// way up a frame is can both be seen.
// Include after gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>

#include "platform/base/WinTypes.h"

struct Bgr {
  BYTE b, g, r;
  bool operator==(const Bgr&) const = default;
};
inline constexpr Bgr kBlack{0, 0, 0};
inline constexpr Bgr kRed{0, 0, 255};
inline constexpr Bgr kBlue{255, 0, 0};
inline constexpr Bgr kGreen{0, 255, 0};

// Paints the root window with the known picture.
inline void PaintKnownPicture(Display* display) {
  const Window root = DefaultRootWindow(display);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  GC gc = XCreateGC(display, root, 0, nullptr);
  XSetSubwindowMode(display, gc, IncludeInferiors);
  auto fill = [&](unsigned long rgb, int x, int y, int w, int h) {
    XSetForeground(display, gc, rgb);
    XFillRectangle(display, root, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  };
  fill(0xFF0000, 0, 0, width, height / 2);
  fill(0x0000FF, 0, height / 2, width, height - height / 2);
  fill(0x00FF00, 0, 0, 16, 8);
  XFreeGC(display, gc);
  XSync(display, False);
}

/*
 * Opens its own connection to the default display on each call, grabs the rectangle from the root
 * window in one request and unpacks it pixel by pixel, closing the connection before it returns.
 */
#include "tests/ornvis/ui/ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool CaptureScreenRect(int x, int y, int width, int height, std::vector<std::uint8_t>& rgb) {
  if (width <= 0 || height <= 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image != nullptr) {
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    std::size_t i = 0;
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        unsigned long pixel = XGetPixel(image, col, row);
        rgb[i++] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
        rgb[i++] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
        rgb[i++] = static_cast<std::uint8_t>(pixel & 0xFF);
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  // Only the pointer's value is tested, since the image was destroyed above. On failure rgb keeps
  // its old contents.
  return image != nullptr;
}

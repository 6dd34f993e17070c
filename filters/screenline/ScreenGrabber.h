#pragma once
// CScreenGrabber: where the desktop source's pictures come from. The pin makes one on its streaming thread
// for each run (a display connection belongs to the thread that uses it) and one briefly at creation to
// learn the screen's size. Tests put a fake screen behind it.
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/base/WinTypes.h"

class CScreenGrabber {
 public:
  virtual ~CScreenGrabber() = default;

  // The primary screen's size; {0, 0} when there is no screen to be had.
  virtual SIZE ScreenSize() = 0;
  // The area (screen coordinates) as 32-bit B, G, R, X pixels, bottom row first, into dst of at least
  // width * height * 4 bytes; black outside the screen. False (a black picture when dst is long enough)
  // when nothing could be read.
  virtual bool Capture(const RECT& area, BYTE* dst, std::size_t dstBytes) = 0;
};

// Makes a grabber connected to its screen; NULL when none can be had.
using ScreenGrabberFactory = std::function<std::unique_ptr<CScreenGrabber>()>;

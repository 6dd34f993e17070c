#pragma once
// CScreenCapture: the picture of the primary screen, or of a rectangle of it, as 32-bit B, G, R, X pixels
// (X = 0), bottom row first as bitmaps are, for the desktop source. It keeps a display connection of its own
// (the UI toolkit's connection belongs to the UI thread; capture runs on a streaming thread).
//
// A rectangle may reach beyond the screen: what lies outside is black. X errors never end the process: a
// failed request, or a lost server, makes the capture answer false with a black picture.
// The mouse cursor is not part of the picture. Not thread-safe: one capture object per streaming thread.
#include <cstddef>
#include <string>

#include "platform/base/WinTypes.h"

struct _XDisplay;

// The primary screen's size as the capture sees it ({0, 0} when no display can be reached): what the
// program's screen metrics answer, so that the desktop graph and its source agree on the size.
SIZE GetPrimaryScreenSize(const char* displayName = nullptr);

class CScreenCapture {
 public:
  CScreenCapture() = default;
  ~CScreenCapture();
  CScreenCapture(const CScreenCapture&) = delete;
  CScreenCapture& operator=(const CScreenCapture&) = delete;

  // Connects to the display (NULL or empty: $DISPLAY). False when no display can be reached.
  bool Open(const char* displayName = nullptr);
  bool IsOpen() const { return m_display != nullptr; }

  // The primary screen's size in pixels, as found by Open ({0, 0} before).
  SIZE ScreenSize() const { return m_screen; }

  // Fills dst with the area's width * height * 4 bytes. False when the area is empty, dst is shorter, the
  // display is not open, or the server refused; the picture is black then (when dst is long enough).
  bool Capture(const RECT& area, BYTE* dst, size_t dstBytes);
  // The whole primary screen.
  bool CaptureScreen(BYTE* dst, size_t dstBytes);

 private:
  // Copies the visible part (screen coordinates, inside the screen) into the area's picture.
  bool CopyVisible(const RECT& area, const RECT& visible, BYTE* dst);
  // The visible part read through shared memory (no copy through the socket); NULL when that is not to
  // be had, and the caller asks over the socket instead.
  struct _XImage* GetShmImage(const RECT& visible);
  // A shared segment the size of the screen, attached to the server; false on a display without MIT-SHM
  // (a remote one) or when the server refuses it.
  bool AttachSharedMemory();
  void DetachSharedMemory();

  _XDisplay* m_display = nullptr;
  SIZE m_screen{0, 0};
  int m_shmId = -1;
  BYTE* m_shmAddr = nullptr;
  unsigned long m_shmSeg = 0;  // the server's segment id (0: none attached)
};

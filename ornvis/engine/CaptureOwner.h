#pragma once
// What a capture graph needs of the window that owns it: the log, the error box, the preview window and its
// layout, the saved video format, and the pause/play command. The main window implements it; tests fake it.
#include <string>

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowMessages.h"

struct FeedState;

class ICaptureOwner {
 public:
  // The text as it stands (already formatted).
  virtual void Log(const std::string& text) = 0;
  // The error box: text formatted with code when code is non-zero, logged with the error prefix and shown.
  virtual void ShowError(const std::string& text, int code, bool contact) = 0;
  // The window the preview renderer draws into.
  virtual HWND PreviewWindow() = 0;
  // The preview window's client rectangle.
  virtual RECT PreviewClientRect() = 0;
  // Lays the main window out for a video of this size.
  virtual void ResizeToVideo(int width, int height) = 0;
  // Remembers the format a graph was built with (height first, as the settings keep it).
  virtual void SaveVideoFormat(int height, int width, int fps) = 0;
  // What the frame sinks at the end of the main picture's road take as their context.
  virtual FeedState* Feed() = 0;
  // The pause/play button's command, so that a picture changed while paused is shown.
  virtual void OnBnClickedPausePlay() = 0;

 protected:
  ~ICaptureOwner() = default;
};

#pragma once
// What the recorder and the broadcaster need of the main window. The block's pParent points at it, so the
// streaming library's callbacks, which may come on any of its threads, reach the window only through here.
#include <string>

#include "platform/ui/WindowMessages.h"

class IStreamHost {
 public:
  // The main log; any thread.
  virtual void LogFromAnyThread(const std::string& text) = 0;
  // Shows the error box on the UI thread (never on the calling library thread, which a Stop may be
  // waiting for) and, once the box is closed, arms the window's timer `timerId` with periodMs; any thread.
  virtual void ShowErrorThenArmTimer(const std::string& text, bool contact, UINT_PTR timerId, UINT periodMs) = 0;
  // The error box alone, on the UI thread; any thread.
  virtual void ShowErrorFromAnyThread(const std::string& text, bool contact) = 0;

 protected:
  ~IStreamHost() = default;
};

#pragma once
// What the program's side windows (About, settings, tray preview, update check, banners) need of the main
// window: its log, its error box, the settings record and the flags the frame sinks read. The main window
// implements it; tests give a fake that records what it was told.
#include <string>

struct ArchSettings;
struct FeedState;

class IDialogOwner {
 public:
  // The text as it stands (already formatted).
  virtual void Log(const std::string& text) = 0;
  // The error box: text formatted with code when code is non-zero, logged with the error prefix and shown.
  virtual void ShowError(const std::string& text, int code, bool contact) = 0;
  // The settings record; never null while the main window lives (the settings are deleted by its close only).
  virtual ArchSettings* Settings() = 0;
  // Writes the settings file now; false when it could not be written.
  virtual bool SaveSettings() = 0;
  // The flags the streaming threads read (renaming in progress, tray preview alive).
  virtual FeedState* Feed() = 0;

 protected:
  ~IDialogOwner() = default;
};

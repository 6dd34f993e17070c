#pragma once
// Renaming the virtual camera from the settings window, apart from the window: the new name is checked,
// the user asked, and the renaming tool started; its answer stores the name and offers a reboot. The device
// is the user's own (it lives in the user's runtime folder), so the tool runs as the user, with no
// elevation: run as root it would look for the device in root's runtime folder. The name travels to the tool as one program argument each (never through a command
// interpreter), so quotes and backslashes in a name reach it as they were typed.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowMessages.h"

class IDialogOwner;

inline constexpr DWORD kErrorCancelled = 1223;  // the user refused the administrator prompt
inline constexpr const char* kDefaultVirtualName = "Ornvis Video Driver";

// Leading, then trailing spaces removed (spaces only; inner ones stay).
std::string TrimBlanks(const std::string& name);
// Not empty and every byte from 0x20 to 0x7A: letters, digits, the space and that range's punctuation.
bool IsValidDeviceName(const std::string& name);
// 1 when a video input device has exactly this friendly name, 0 when none has, -1 (after the error box)
// when the devices cannot be listed.
int CheckDeviceNameInUse(const std::string& name, IDialogOwner& owner);

struct RenameHooks {
  // 1 / 0 / -1 as CheckDeviceNameInUse.
  std::function<int(const std::string& name)> nameInUse;
  // Starts the tool with these arguments (after the tool's path) and returns at once: 0 when it was
  // started, kErrorCancelled when the user refused, another error code otherwise.
  std::function<DWORD(const std::vector<std::string>& arguments)> startTool;
  // Restarts the machine a few seconds later. Tests give one that only counts.
  std::function<void()> reboot;
  // The device's current name; nothing when there is no device (or no such hook).
  std::function<std::optional<std::string>()> deviceName = {};
};

// The real hooks: the device enumerator, "<program folder>/Tagshift" run as the user, a delayed reboot,
// and the device's own name.
RenameHooks SystemRenameHooks(IDialogOwner& owner);

class CVirtualNameChange {
 public:
  // caption: the settings window's caption, by which the tool finds the window to answer.
  CVirtualNameChange(IDialogOwner& owner, RenameHooks hooks, std::string caption);

  // Change (the field's text) and Restore (the default name). Returns the text the name field should show.
  std::string RenameVirtualCamera(const std::string& typed);
  // The tool's answer. Returns the text the field should show; *rebootChosen tells whether the user chose
  // to reboot (the settings are then saved and the windows should close).
  std::string OnRenameResult(WPARAM wParam, LPARAM lParam, bool* rebootChosen);

  const std::string& NewName() const { return m_strNewName; }
  // The name the field shows when the window opens: the device's own, which the settings then keep (it may
  // have been renamed from outside the program); the stored name when there is no device.
  std::string TakeDeviceName();

 private:
  std::string CurrentName() const;

  IDialogOwner& m_owner;
  RenameHooks m_hooks;
  std::string m_strCaption;
  std::string m_strNewName;  // handed to the tool, kept until its answer
};

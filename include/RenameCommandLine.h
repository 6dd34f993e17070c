#pragma once
// The renaming tool's two formats, shared by the tool and the settings window that starts it.
//
// The command line: exactly three program arguments, taken as they arrive (no unquoting of its own):
//   1. the device's current friendly name, 2. the new friendly name, 3. the caption of the window to answer.
//
// The answer: one window message to the window found by that caption. wParam: kRenameSucceeded or
// kRenameFailed. lParam: the last error code of the tool's steps as a 32-bit value (zero-extended): 0 when
// no step failed, kRenameNoSuchDevice when no device has the old name, the failing result of the device
// enumeration or of the name's write, or the system error of the administrator check. A failure with
// lParam 0 means the tool did not run as an administrator.
#include "platform/base/WinTypes.h"

inline constexpr unsigned kRenameResultMessage = 0x8000 + 6;  // WM_APP + 6
inline constexpr unsigned kRenameSucceeded = 0;
inline constexpr unsigned kRenameFailed = 1;
inline constexpr HRESULT kRenameNoSuchDevice = static_cast<HRESULT>(0xFFFFFFFF);
inline constexpr int kRenameArgumentCount = 3;

#pragma once
// Window messages between processes, addressed by window caption: a top-level window that other
// processes must reach (the main window for a second instance, the settings dialog for the renaming
// tool) registers its caption; FindWindow gives a handle for it, and PostMessage to that handle crosses
// over a Unix socket in the user's runtime folder, to be posted again to the window on its UI thread.
#include <string>

#include "platform/ui/WindowMessages.h"

// Makes a local window reachable under the caption. FALSE when it is no local window or the socket
// cannot be made. A window has at most one registration; registering again replaces it.
BOOL RegisterWindowCaption(HWND hwnd, const std::string& caption);
// Ends the registration (the window's close, or before its caption changes).
void UnregisterWindowCaption(HWND hwnd);

// The first reachable window whose caption is exactly this one (case-sensitive), of this or another
// process, other than the window except names; NULL when there is none. Sockets left by processes
// that died are removed on the way.
HWND FindWindowExcept(const std::string& caption, HWND except);
inline HWND FindWindow(const std::string& caption) { return FindWindowExcept(caption, nullptr); }

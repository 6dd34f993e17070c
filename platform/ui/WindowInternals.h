#pragma once
// What the pieces of platform/ui tell each other, not part of its interface.
#include "platform/ui/WindowMessages.h"

// The handler of a live local window, or null. Call on the UI thread (where windows go away).
IWindowHandler* FindWindowHandler(HWND hwnd);
// Stops every timer of the window (it is being unregistered).
void KillWindowTimers(HWND hwnd);
// Handles of windows in other processes (WindowBus.cpp).
bool IsRemoteWindow(HWND hwnd);
BOOL PostRemoteMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

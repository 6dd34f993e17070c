#pragma once
// Video windows over wxWidgets: a wx window given to the video renderer as its clipping window. Pictures
// the renderer paints to the window's handle are kept and drawn by the window's paint handler (so an
// exposed window shows its picture again), never from another thread. Call on the UI thread.
#include "platform/ui/WindowMessages.h"

class wxWindow;

// The handle for the window, to pass to SetVideoClippingWindow. The window is forgotten when it is
// destroyed, or by DetachVideoWindow.
HWND AttachVideoWindow(wxWindow* window);
void DetachVideoWindow(HWND hwnd);
// Forgets the kept picture and repaints the window empty (when its renderer is gone, the window would
// otherwise go on showing the last picture).
void ClearVideoWindow(HWND hwnd);

#pragma once
// What the desktop's window manager holds of a toolkit window, read from the X server rather than from the
// toolkit: where the window manager reports no hidden state of its own, the toolkit takes any unmap of a
// shown window for a minimise, whoever unmapped it.
class wxTopLevelWindow;

// True when the window manager holds the window minimised (ICCCM's WM_STATE says IconicState). Where the
// display is not X11, the toolkit's own word is taken (true); a window never shown is not minimised.
bool DesktopHoldsIconic(wxTopLevelWindow& window);

#pragma once
// The property frame shown with wxWidgets: a modal dialog with a tab per page the toolkit knows (the
// picture-controls page for now) for the first object that has what the page shows, with OK and Cancel.
// Pages change the objects as the user works; Cancel puts back what they found. The frame sits at the
// request's position in the application's main window (its top window), or on the screen without one.
// Installed for the UI thread by InstallWxUiThread.
#include "platform/ui/PropertyFrame.h"

// The dialog's window name, by which scripts and tests find it.
inline constexpr const char* kPropertyFrameName = "PropertyFrame";

HRESULT ShowWxPropertyFrame(const PropertyFrameRequest& request);

#pragma once
// A message box shown with wxWidgets, modal, on the calling thread (which must be the toolkit's thread).
// ORNVIS_MSGBOX_AUTOCLOSE_MS closes it by itself after that many milliseconds as if OK (or Yes) had been
// pressed: unattended runs (tests, screenshots) must not hang on a box nobody will close.
#include "platform/ui/MessageBox.h"

int ShowWxMessageBox(const MessageBoxRequest& request);

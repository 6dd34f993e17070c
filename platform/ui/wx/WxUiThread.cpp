/*
 * Routes UI tasks, message boxes and property frames to wxWidgets. A task posted while there is no
 * wxTheApp is dropped. Uninstalling puts empty functions back, in reverse order.
 */
#include "platform/ui/wx/WxUiThread.h"

#include <wx/app.h>

#include "platform/base/UiThread.h"
#include "platform/ui/wx/WxMessageBox.h"
#include "platform/ui/wx/WxPropertyFrame.h"

void InstallWxUiThread() {
  InstallUiThread([](UiTask task) {
    // CallAfter queues an event: safe from any thread.
    if (wxTheApp != nullptr) wxTheApp->CallAfter([task = std::move(task)] { task(); });
  });
  InstallUiMessageBox(&ShowWxMessageBox);
  InstallUiPropertyFrame(&ShowWxPropertyFrame);
}

void UninstallWxUiThread() {
  InstallUiPropertyFrame({});
  InstallUiMessageBox({});
  InstallUiThread({});
}

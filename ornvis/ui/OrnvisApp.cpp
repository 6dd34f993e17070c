#include "ornvis/ui/OrnvisApp.h"

#include "ornvis/ui/OrnvisDlg.h"
#include "platform/ui/wx/WxUiThread.h"

bool COrnvisApp::OnInit() {
  // The common controls, the control container, the shell and visual managers and the registry key of
  // the original toolkit have nothing to set up here: wxWidgets brings its controls, and settings go to
  // the program's own files.
  InstallWxUiThread();
  auto* dlg = new COrnvisDlg();
  SetTopWindow(dlg);
  dlg->OnInitDialog();
  dlg->Show();
  // The program ends with its last window.
  return true;
}

int COrnvisApp::OnExit() {
  UninstallWxUiThread();
  return wxApp::OnExit();
}

// ornvis-msgbox --caption TEXT --type N --text TEXT: shows one message box in a process of its own and
// exits with the button that closed it (IDOK, IDCANCEL, IDYES, IDNO), or 0 when no box could be shown
// (no display). Threads other than the UI thread show their boxes through it, so that a box never waits
// for a UI thread that may be waiting for them.
#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/wx/WxMessageBox.h"

namespace {

bool ParseArguments(int argc, char** argv, MessageBoxRequest& request) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--caption") == 0) {
      request.caption = argv[i + 1];
    } else if (std::strcmp(argv[i], "--text") == 0) {
      request.text = argv[i + 1];
    } else if (std::strcmp(argv[i], "--type") == 0) {
      request.type = static_cast<UINT>(std::strtoul(argv[i + 1], nullptr, 10));
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  MessageBoxRequest request;
  if (!ParseArguments(argc, argv, request)) return 0;
  // A plain application object: the box needs the toolkit, nothing of the program.
  wxApp::SetInstance(new wxApp());
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  if (!wxEntryStart(wxArgc, wxArgv)) return 0;
  int answer = 0;
  if (wxTheApp != nullptr && wxTheApp->CallOnInit()) answer = ShowWxMessageBox(request);
  if (wxTheApp != nullptr) wxTheApp->OnExit();
  wxEntryCleanup();
  return answer;
}

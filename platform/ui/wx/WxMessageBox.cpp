#include "platform/ui/wx/WxMessageBox.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
// After the native box's header, whose base class the generic one shares.
#include <wx/generic/msgdlgg.h>
#include <wx/timer.h>

#include <cstdlib>

namespace {

long StyleOf(UINT type) {
  long style = wxCENTRE;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: style |= wxOK | wxCANCEL; break;
    case MB_YESNO: style |= wxYES_NO; break;
    default: style |= wxOK; break;
  }
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: style |= wxICON_ERROR; break;
    case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
    case MB_ICONEXCLAMATION: style |= wxICON_EXCLAMATION; break;
    case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
    default: break;
  }
  return style;
}

int ButtonOf(int wxResult) {
  switch (wxResult) {
    case wxID_OK: return IDOK;
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    default: return IDCANCEL;
  }
}

int AutoCloseMs() {
  const char* text = std::getenv("ORNVIS_MSGBOX_AUTOCLOSE_MS");
  return text == nullptr ? 0 : std::atoi(text);
}

}  // namespace

int ShowWxMessageBox(const MessageBoxRequest& request) {
  long style = StyleOf(request.type);
  wxString text = wxString::FromUTF8(request.text);
  wxString caption = wxString::FromUTF8(request.caption);
  int ms = AutoCloseMs();
  if (ms <= 0) {
    wxMessageDialog dialog(nullptr, text, caption, style);
    return ButtonOf(dialog.ShowModal());
  }
  // The toolkit's native box cannot be ended from the program: the unattended one is wx's own.
  wxGenericMessageDialog dialog(nullptr, text, caption, style);
  wxTimer closer;
  int answer = (style & wxYES_NO) ? wxID_YES : wxID_OK;
  // It ticks until the box is closed: a tick that comes before the box is modal must not leave it open.
  closer.Bind(wxEVT_TIMER, [&dialog, &closer, answer](wxTimerEvent&) {
    if (!dialog.IsModal()) return;
    closer.Stop();
    dialog.EndModal(answer);
  });
  closer.Start(ms);
  return ButtonOf(dialog.ShowModal());
}

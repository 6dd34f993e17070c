#pragma once
// CAboutDlg: the About window: the program's name and version, its icon, and links to the maker's pages,
// the log file and the licence text beside the program.
#include <wx/dialog.h>

#include "ornvis/ui/ShellOpen.h"

class IDialogOwner;

class CAboutDlg : public wxDialog {
 public:
  // opener: what a link click starts (the desktop's opener; tests record).
  CAboutDlg(wxWindow* parent, IDialogOwner* owner, ShellOpener opener = &ShellOpen);

  void OnClickLicense();
  void OnClickLog();
  const wxString& VersionLine() const { return m_strVersion; }

 private:
  void AddLink(wxSizer* sizer, int id, unsigned textId, unsigned tipId, std::function<void()> click);

  ShellOpener m_open;
  wxString m_strVersion;
};

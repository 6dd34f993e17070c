/*
 * Builds the About window in its constructor: a row with the icon and version line, then link rows
 * and a close button stacked in one vertical sizer. Links are made by AddLink, which ties a click
 * to a callable, and the callables end in m_open, the opener given at construction. Page addresses
 * are joined from the site and a path at the click; OnClickLog and OnClickLicense work out their
 * file paths then too.
 */
#include "ornvis/ui/AboutDlg.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "ornvis/ui/AboutLinks.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/MakerSite.h"
#include "ornvis/ui/Pictures.h"
#include "ornvis/ui/ProgramVersion.h"
#include "ornvis/ui/StringTable.h"
#include "platform/base/ModuleLoader.h"

namespace {
wxString Text(unsigned id) { return wxString::FromUTF8(GetLangString(id)); }
}  // namespace

CAboutDlg::CAboutDlg(wxWindow* parent, IDialogOwner* /*owner*/, ShellOpener opener)
    : wxDialog(parent, wxID_ANY, Text(IDS_TEXT_ABOUTORNVIS)), m_open(std::move(opener)) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* head = new wxBoxSizer(wxHORIZONTAL);
  head->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(LoadProgramIcon())), 0, wxALL, 8);
  m_strVersion = wxString::FromUTF8(AboutVersionLine(GetLangString(IDS_TEXT_VERSION), GetProgramVersionText()));
  head->Add(new wxStaticText(this, 1005, m_strVersion), 0, wxALIGN_CENTER_VERTICAL | wxALL, 8);
  column->Add(head, 0, wxEXPAND);
  // Each handler captures its own copy of the site, because it runs long after this local is gone.
  const std::string site = kMakerSite;
  AddLink(column, 1015, IDS_TEXT_PROGRAMSSITE, IDS_TT_PROGRAMSSITE, [this, site] { m_open(site); });
  AddLink(column, 1016, IDS_TEXT_LINKCONTACT, IDS_TT_LINKCONTACT, [this, site] { m_open(site + kMakerContactPath); });
  AddLink(column, 1032, IDS_TEXT_LINK_NEWFEATURES, IDS_TT_LINK_NEWFEATURES,
          [this, site] { m_open(site + kMakerNewsPath); });
  AddLink(column, 1017, IDS_TEXT_LINKDONATION, IDS_IDS_TT_LINKDONATION,
          [this, site] { m_open(site + kMakerDonationPath); });
  AddLink(column, 1046, IDS_TEXT_LINKLOG, IDS_TT_LINKLOG, [this] { OnClickLog(); });
  AddLink(column, 1050, IDS_TEXT_LINKLICENSE, IDS_TT_LINKLICENSE, [this] { OnClickLicense(); });
  auto* close = new wxButton(this, wxID_CANCEL, Text(IDS_TEXT_CLOSE));
  close->SetToolTip(Text(IDS_TT_CLOSE));
  column->Add(close, 0, wxALIGN_RIGHT | wxALL, 8);
  // Escape then acts like the close button, since both use wxID_CANCEL.
  SetEscapeId(wxID_CANCEL);
  // Comes last, as the fit measures the rows added so far.
  SetSizerAndFit(column);
}

void CAboutDlg::AddLink(wxSizer* sizer, int id, unsigned textId, unsigned tipId, std::function<void()> click) {
  // The link is a command here: its target is chosen by the click handler, not by the control.
  auto* link = new wxHyperlinkCtrl(this, id, Text(textId), wxString(" "), wxDefaultPosition, wxDefaultSize,
                                   wxHL_ALIGN_LEFT | wxNO_BORDER);
  link->SetToolTip(Text(tipId));
  // The binding owns the callable. The event is not skipped, so wx does not go on to launch the
  // control's own address, which is just a blank.
  link->Bind(wxEVT_HYPERLINK, [click = std::move(click)](wxHyperlinkEvent&) { click(); });
  sizer->Add(link, 0, wxLEFT | wxRIGHT | wxTOP, 8);
}

void CAboutDlg::OnClickLicense() {
  // A missing licence file is refused by the opener; the dialog stays as it is.
  m_open(LicensePath(GetModuleFolder(), GetPrivateLibraryFolder()));
}

void CAboutDlg::OnClickLog() {
  const std::string path = LogFilePath();
  // Without a roaming folder the path is empty and the click does nothing.
  if (!path.empty()) m_open(path);
}

/*
 * Builds the settings window and applies each change as it is made, so there is no OK step and
 * Close has nothing to save. The quality list and the autorun box write into the owner's
 * ArchSettings, while the camera's name goes through m_pRename, whose returned text replaces the
 * content of the edit field. The constructor creates the controls, binds them, fills them through
 * OnInitDialog and registers the window last; from then on OnWindowMessage can receive the
 * renaming result. The destructor takes the registration back.
 */
#include "ornvis/ui/SettingsDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "include/RenameCommandLine.h"
#include "include/ResizeMethodTable.h"
#include "ornvis/engine/Arch.h"
#include "ornvis/ui/AutorunValue.h"
#include "ornvis/ui/DialogOwner.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/StringTable.h"
#include "platform/ui/WindowBus.h"

namespace {
wxString Text(unsigned id) { return wxString::FromUTF8(GetLangString(id)); }
// OnInitDialog walks both the label ids and ResizeMethodTable up to this count, so each needs at
// least five entries, in the same order.
constexpr int kQualityCount = 5;
}  // namespace

CSettings::CSettings(wxWindow* parent, IDialogOwner* owner, RenameHooks hooks, std::string programPath)
    : wxDialog(parent, wxID_ANY, Text(IDS_TEXT_SETTINGS)),
      m_pParent(owner),
      m_strProgramPath(std::move(programPath)) {
  // The renaming object and the caption registration at the end get this same string; they must
  // agree, or the tool's answer would not find the window.
  const std::string caption = GetLangString(IDS_TEXT_SETTINGS);
  // Has to exist before OnInitDialog runs, which asks it for the device name.
  m_pRename = std::make_unique<CVirtualNameChange>(*owner, std::move(hooks), caption);
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* quality = new wxBoxSizer(wxHORIZONTAL);
  quality->Add(new wxStaticText(this, 1011, Text(IDS_TEXT_RESIZEMETHOD)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  m_cbQuality = new wxChoice(this, 1010);
  m_cbQuality->SetToolTip(Text(IDS_TT_RESIZEMETHOD));
  quality->Add(m_cbQuality, 1);
  column->Add(quality, 0, wxEXPAND | wxALL, 8);
  m_pStartWithWindows = new wxCheckBox(this, 1018, Text(IDS_TEXT_STARTWINDOWS));
  m_pStartWithWindows->SetToolTip(Text(IDS_TT_STARTWINDOWS));
  column->Add(m_pStartWithWindows, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, Text(IDS_TEXT_VIRTUALNAME));
  m_edVirtualName = new wxTextCtrl(group->GetStaticBox(), 1022, wxEmptyString, wxDefaultPosition,
                                   wxSize(260, -1));
  m_edVirtualName->SetToolTip(Text(IDS_TT_VIRTUALNAME));
  group->Add(m_edVirtualName, 0, wxEXPAND | wxALL, 4);
  auto* nameButtons = new wxBoxSizer(wxHORIZONTAL);
  auto* restore = new wxButton(group->GetStaticBox(), 1048, Text(IDS_TEXT_RESTORE));
  restore->SetToolTip(Text(IDS_TT_RESTORE));
  auto* change = new wxButton(group->GetStaticBox(), 1049, Text(IDS_TEXT_CHANGE));
  change->SetToolTip(Text(IDS_TT_CHANGE));
  nameButtons->Add(restore, 0, wxRIGHT, 8);
  nameButtons->Add(change, 0);
  group->Add(nameButtons, 0, wxALIGN_RIGHT | wxALL, 4);
  column->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* close = new wxButton(this, wxID_CANCEL, Text(IDS_TEXT_CLOSE));
  close->SetToolTip(Text(IDS_TT_CLOSE));
  column->Add(close, 0, wxALIGN_RIGHT | wxALL, 8);
  SetEscapeId(wxID_CANCEL);
  SetSizerAndFit(column);

  m_cbQuality->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnCbnSelchangeQuality(); });
  m_pStartWithWindows->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnBnClickedStartWithWindows(); });
  change->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedChange(); });
  restore->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedRestore(); });
  // Comes after the controls are created, since it fills them. Setting a wxChoice selection or a
  // wxCheckBox value from code sends no event, so the handlers bound above do not run here.
  OnInitDialog();
  // The renaming tool finds this window by its caption and answers it.
  m_hWnd = RegisterWindow(this);
  RegisterWindowCaption(m_hWnd, caption);
}

CSettings::~CSettings() {
  if (m_hWnd != nullptr) UnregisterWindow(m_hWnd);
}

void CSettings::OnInitDialog() {
  const ArchSettings& s = *m_pParent->Settings();
  // The first entry stays selected when the stored method matches nothing in the table.
  int selected = 0;
  for (int i = 0; i < kQualityCount; ++i) {
    // Relies on the label ids being consecutive, starting at IDS_TEXT_RESIZEMETHOD_1.
    m_cbQuality->Append(Text(IDS_TEXT_RESIZEMETHOD_1 + i));
    if (ResizeMethodTable[i] == s.m_nResize.load()) selected = i;
  }
  m_cbQuality->SetSelection(selected);
  m_pStartWithWindows->SetValue(s.m_bAutorun == 1);
  m_edVirtualName->SetValue(wxString::FromUTF8(m_pRename->TakeDeviceName()));
}

void CSettings::OnCbnSelchangeQuality() {
  const int selection = m_cbQuality->GetSelection();
  // GetSelection gives -1 when nothing is selected; the check keeps the table index within range.
  if (selection < 0 || selection >= kQualityCount) return;
  m_pParent->Settings()->m_nResize = ResizeMethodTable[selection];
}

void CSettings::OnBnClickedStartWithWindows() {
  const bool on = m_pStartWithWindows->GetValue();
  ArchSettings& s = *m_pParent->Settings();
  // The flag follows the value only when it was written; otherwise the box shows what still holds.
  if (SetAutorunValue(on, m_strProgramPath)) {
    s.m_bAutorun = on ? 1 : 0;
  } else {
    // SetValue raises no checkbox event, so putting the box back does not enter this handler
    // again.
    m_pStartWithWindows->SetValue(s.m_bAutorun == 1);
  }
}

void CSettings::OnBnClickedChange() {
  const std::string typed = m_edVirtualName->GetValue().utf8_string();
  // The field takes whatever name the call returns, which need not be the one typed.
  m_edVirtualName->SetValue(wxString::FromUTF8(m_pRename->RenameVirtualCamera(typed)));
}

void CSettings::OnBnClickedRestore() {
  m_edVirtualName->SetValue(wxString::FromUTF8(m_pRename->RenameVirtualCamera(kDefaultVirtualName)));
}

LRESULT CSettings::OnRenameResult(WPARAM wParam, LPARAM lParam) {
  bool reboot = false;
  m_edVirtualName->SetValue(wxString::FromUTF8(m_pRename->OnRenameResult(wParam, lParam, &reboot)));
  if (reboot) {
    // Set before the dialog ends, so that the caller finds it as soon as the modal loop returns.
    m_bReboot = true;
    // EndModal is valid only for a dialog run with ShowModal; one shown without it is closed
    // instead.
    if (IsModal()) {
      EndModal(wxID_CANCEL);
    } else {
      Close();
    }
  }
  return 0;
}

LRESULT CSettings::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The only message handled here; others are answered with 0 and have no effect.
  if (msg == kRenameResultMessage) return OnRenameResult(wParam, lParam);
  return 0;
}

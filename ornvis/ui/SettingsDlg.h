#pragma once
// CSettings: the settings window: output quality, starting with the session, and the virtual camera's
// name (renamed through the renaming tool, which answers this window by its caption). It is a window of
// platform/ui while it is open, so the tool's answer arrives as a message on the UI thread.
#include <wx/dialog.h>

#include <memory>

#include "ornvis/ui/VirtualNameChange.h"
#include "platform/ui/WindowMessages.h"

class IDialogOwner;
class wxCheckBox;
class wxChoice;
class wxTextCtrl;

class CSettings : public wxDialog, public IWindowHandler {
 public:
  CSettings(wxWindow* parent, IDialogOwner* owner, RenameHooks hooks, std::string programPath);
  ~CSettings() override;

  void OnCbnSelchangeQuality();
  void OnBnClickedStartWithWindows();
  void OnBnClickedChange();
  void OnBnClickedRestore();
  LRESULT OnRenameResult(WPARAM wParam, LPARAM lParam);

  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnWindowTimer(UINT_PTR) override {}

  // The user chose to reboot: the main window closes itself after the dialog.
  bool m_bReboot = false;
  HWND GetSafeHwnd() const { return m_hWnd; }

 private:
  void OnInitDialog();

  IDialogOwner* m_pParent;
  std::string m_strProgramPath;
  std::unique_ptr<CVirtualNameChange> m_pRename;
  HWND m_hWnd = nullptr;
  wxChoice* m_cbQuality = nullptr;
  wxCheckBox* m_pStartWithWindows = nullptr;
  wxTextCtrl* m_edVirtualName = nullptr;
};

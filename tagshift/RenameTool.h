#pragma once
// The renaming tool's run: find the window to answer, check the rights, rename the virtual camera device,
// answer. Each step logs its own outcome; the last failing step's code is what the answer carries.
#include <functional>
#include <string>

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowMessages.h"
#include "tagshift/TagshiftLog.h"

// Whether this process may rename devices; on failure of the check itself, *error gets the system error
// and the answer is no.
using AdminCheck = std::function<BOOL(DWORD* error)>;

// The real check. The virtual camera device is the user's own, in the user's runtime folder: the user
// who owns that folder may rename it, and so may root. A folder that cannot be examined gives its error.
BOOL HasRightsOverTheDevice(DWORD* error);

class CRenameTool {
 public:
  CRenameTool(CTagshiftLog& log, AdminCheck adminCheck) : m_log(log), m_adminCheck(std::move(adminCheck)) {}

  // The whole run; the tool's exit code: 0 when the device was renamed, else 1.
  int ChangeName(const std::string& oldName, const std::string& newName, const std::string& caption);

  bool GetHwndParent(const std::string& caption);
  BOOL IsRunAsAdmin();
  bool ChangeDriverName(const std::string& oldName, const std::string& newName);
  // Posts the answer to the window found; the tool does not wait for the window's handler, which may ask
  // its user a question first.
  void InfoMessage(WPARAM wParam);

  HRESULT LastError() const { return m_hrLast; }

 private:
  CTagshiftLog& m_log;
  AdminCheck m_adminCheck;
  HWND m_hwndSettings = nullptr;
  HRESULT m_hrLast = S_OK;
};

/*
 * Runs a rename as a chain of steps that share two fields: the window to answer and the last error
 * code. The window search comes first because the answer needs its handle; the rights check and
 * the rename follow, each only if the step before it succeeded. The answer is posted on success
 * and failure alike and carries the stored code.
 */
#include "tagshift/RenameTool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "include/RenameCommandLine.h"
#include "platform/base/KnownFolders.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/ui/WindowBus.h"
#include "tagshift/DeviceNameWrite.h"

namespace {
// Formats in two passes: the first only measures, the second writes into a buffer with one char
// more for the NUL. For "abc" the length is 3 and the buffer 4. A formatting error or an empty
// result gives an empty string.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first pass uses up its argument list, so the second needs a copy taken beforehand.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

// HRESULT is signed while %X expects an unsigned value.
unsigned Code(HRESULT hr) { return static_cast<unsigned>(hr); }
}  // namespace

BOOL HasRightsOverTheDevice(DWORD* error) {
  if (::geteuid() == 0) return TRUE;
  const std::string folder = GetRuntimeFolder(false);
  struct stat status {};
  if (folder.empty() || ::stat(folder.c_str(), &status) != 0) {
    *error = folder.empty() ? static_cast<DWORD>(ENOENT) : static_cast<DWORD>(errno);
    return FALSE;
  }
  // A folder owned by someone else is a plain no: *error stays as the caller set it, so the caller
  // must zero it first.
  return status.st_uid == ::geteuid() ? TRUE : FALSE;
}

int CRenameTool::ChangeName(const std::string& oldName, const std::string& newName, const std::string& caption) {
  m_log.Write(Format("ChangeName(%s, %s, %s)", oldName.c_str(), newName.c_str(), caption.c_str()));
  int result = 1;
  // Short-circuiting keeps the device untouched unless a window was found and the rights were
  // confirmed.
  if (GetHwndParent(caption) && IsRunAsAdmin() == TRUE && ChangeDriverName(oldName, newName)) result = 0;
  InfoMessage(result == 0 ? kRenameSucceeded : kRenameFailed);
  return result;
}

bool CRenameTool::GetHwndParent(const std::string& caption) {
  m_hwndSettings = FindWindow(caption);
  m_log.Write(Format("GetHwndParent(%s) -%s", caption.c_str(), m_hwndSettings != nullptr ? "success!" : "error!"));
  return m_hwndSettings != nullptr;
}

BOOL CRenameTool::IsRunAsAdmin() {
  DWORD error = 0;
  BOOL admin = m_adminCheck ? m_adminCheck(&error) : FALSE;
  // An error overrides whatever the check answered. With ENOENT (2) the stored code becomes 2 and
  // the log shows "error: 0x2, Admin: No".
  if (error != 0) {
    m_hrLast = static_cast<HRESULT>(error);
    admin = FALSE;
  }
  m_log.Write(Format("IsRunAsAdmin() - error: 0x%X, Admin: %s", Code(m_hrLast), admin == TRUE ? "Yes" : "No"));
  return admin == TRUE ? TRUE : FALSE;
}

bool CRenameTool::ChangeDriverName(const std::string& oldName, const std::string& newName) {
  m_log.Write(Format("ChangeDriverName(%s, %s)", oldName.c_str(), newName.c_str()));
  // The virtual camera device is listed among the capture devices, the one category that holds it here.
  const DeviceRenameOutcome outcome = RenameFirstDeviceNamed(KSCATEGORY_CAPTURE, oldName, newName);
  switch (outcome.step) {
    case DeviceRenameStep::Renamed:
      return true;
    case DeviceRenameStep::CreateEnumerator:
      m_hrLast = outcome.hr;
      m_log.Write(Format("ChangeDriverName error - CoCreateInstance(): 0x%X", Code(m_hrLast)));
      return false;
    case DeviceRenameStep::EnumerateCategory:
      m_hrLast = outcome.hr;
      m_log.Write(Format("ChangeDriverName error - CreateClassEnumerator(): 0x%X", Code(m_hrLast)));
      return false;
    case DeviceRenameStep::WriteName:
      m_hrLast = outcome.hr;
      m_log.Write(Format("ChangeDriverName error - pPropBag->Write(FriendlyName): 0x%X", Code(m_hrLast)));
      return false;
    case DeviceRenameStep::NoSuchDevice:
      break;
  }
  // The outcome holds S_OK in this case, so a code of its own is stored; otherwise the answer
  // would report a failure without an error.
  m_hrLast = kRenameNoSuchDevice;
  m_log.Write(Format("ChangeDriverName error - no such driver: %s", oldName.c_str()));
  return false;
}

void CRenameTool::InfoMessage(WPARAM wParam) {
  if (m_hwndSettings == nullptr) {
    m_log.Write("InfoMessage() - Error: No HWND for Ornvis");
    return;
  }
  m_log.Write(Format("InfoMessage(%s, 0x%X)", wParam == kRenameFailed ? "ERROR_INFO_MSG" : "SUCCESS_INFO_MSG",
                     Code(m_hrLast)));
  // Going through DWORD keeps the code's upper half zero where LPARAM is 64 bits wide: 0x8007000E
  // stays 0x8007000E instead of being sign-extended.
  PostMessage(m_hwndSettings, kRenameResultMessage, wParam, static_cast<LPARAM>(static_cast<DWORD>(m_hrLast)));
}

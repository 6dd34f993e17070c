#pragma once
// Message boxes that any thread may ask for. On the UI thread the toolkit shows the box modally. Any other
// thread gets its box from a helper process ("ornvis-msgbox" beside the program) and waits for that
// process alone: the UI thread may be waiting for the very thread that asks (a close that joins a worker
// while the worker reports an error), so the box must never need the UI thread.
#include <atomic>
#include <functional>
#include <string>

#include "platform/ui/WindowMessages.h"

inline constexpr UINT MB_OK = 0x00;
inline constexpr UINT MB_OKCANCEL = 0x01;
inline constexpr UINT MB_YESNO = 0x04;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_TYPEMASK = 0x0F;
inline constexpr UINT MB_ICONMASK = 0xF0;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  UINT type = MB_OK;
};
using MessageBoxShower = std::function<int(const MessageBoxRequest&)>;

// Shows the box and returns the button that closed it; 0 when no box could be shown. A box from the helper
// process is closed, with 0, once *cancel becomes true (a worker's question while the program ends).
int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type,
               const std::atomic<bool>* cancel = nullptr);

// The toolkit's box for the UI thread (installed with the UI thread; empty uninstalls it).
void InstallUiMessageBox(MessageBoxShower shower);
// Tests: every box goes to this function on the calling thread instead (empty restores the normal path).
void SetMessageBoxOverride(MessageBoxShower shower);

// Runs the helper process for one box and waits for it. The helper is $ORNVIS_MSGBOX_HELPER when set,
// else "ornvis-msgbox" in the running program's folder. 0 when it cannot run or shows nothing.
int ShowMessageBoxInHelper(const MessageBoxRequest& request, const std::atomic<bool>* cancel = nullptr);

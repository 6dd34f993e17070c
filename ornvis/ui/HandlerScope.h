#pragma once
#include "ornvis/ui/OrnvisDlg.h"

// Marks a handler of the main window as running. The window must not be closed under it (its objects
// would go while it still uses them once its box returns), so a close that arrives meanwhile is carried
// out when the outermost handler has returned.
class HandlerScope {
 public:
  explicit HandlerScope(COrnvisDlg* dlg) : m_dlg(dlg) { ++m_dlg->m_nHandlerDepth; }
  ~HandlerScope() {
    if (--m_dlg->m_nHandlerDepth == 0 && m_dlg->m_bCloseDeferred) {
      m_dlg->m_bCloseDeferred = false;
      m_dlg->CallAfter([dlg = m_dlg] { dlg->Close(); });
    }
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  COrnvisDlg* m_dlg;
};

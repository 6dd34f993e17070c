// The main window's About and settings commands.
#include "ornvis/engine/Arch.h"
#include "ornvis/engine/CpuLoading.h"
#include "ornvis/engine/PiPEngine.h"
#include "ornvis/ui/AboutDlg.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/SettingsDlg.h"
#include "ornvis/ui/StringTable.h"
#include "ornvis/ui/VirtualNameChange.h"

ArchSettings* COrnvisDlg::Settings() { return m_pArch ? &m_pArch->m_Settings : nullptr; }

bool COrnvisDlg::SaveSettings() { return m_pArch && m_pArch->Save("Ornvis.arc"); }

void COrnvisDlg::OnAbout() {
  CAboutDlg dialog(this, this);
  RunDialog(dialog);
}

void COrnvisDlg::OnSettings() {
  if (!m_pArch) return;
  CSettings dialog(this, this, SystemRenameHooks(*this), GetModuleFilePath());
  RunDialog(dialog);
  if (dialog.m_bReboot) {
    // The machine restarts shortly: the program ends as at any close.
    PostMessage(m_hWnd, WM_CLOSE, 0, 0);
    return;
  }
  const ArchSettings& s = m_pArch->m_Settings;
  LogWithCpu("Called Settings\nResize: %d\nStart with Windows: %s\n%s: %d%%",
             static_cast<int>(s.m_nResize), std::string(s.m_bAutorun == 1 ? "Yes" : "No"));
  // The frame sinks read the interpolation from the feed, the inset's mixer from the engine.
  m_feed.m_nResize = s.m_nResize.load();
  if (m_pPiPEngine != nullptr) m_pPiPEngine->SetInterpolation(s.m_nResize.load());
}

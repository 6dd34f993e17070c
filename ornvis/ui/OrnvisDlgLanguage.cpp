// Language commands and the texts of the current language on the main window.
#include <wx/menu.h>

#include "ornvis/engine/Arch.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/LanguageTable.h"
#include "ornvis/ui/MenuBuilder.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/StatusLine.h"
#include "ornvis/ui/StringTable.h"

namespace {

// Items whose check mark a language change keeps: picture in picture and the broadcast services.
constexpr int kKeptMarks[] = {ID_PIP_MODE, ID_TWITCH, ID_YOUTUBE, ID_FACEBOOK, ID_CUSTOM_SERVER};

// One row ties a control to the string id of its tip. AddToolTips walks the rows and skips a
// control the window lacks, so a row without its control does no harm.
struct ToolTipKey {
  int control;
  UINT text;
};
constexpr ToolTipKey kToolTips[] = {
    {IDC_WEBCAM_LIST, IDS_TT_SELECTWEBCAM},   {IDC_PAUSE_PLAY, IDS_TT_PAUSEPLAY},
    {IDC_RECORD, IDS_TT_STARTSTOPRECORD},     {IDC_RECORD_PAUSE, IDS_TT_PAUSERUNRECORD},
    {IDC_CLIP_POSITION, IDS_TT_SLIDERVIDEOPOSITION}, {IDC_CLIP_PATH, IDS_TT_PATHTOVIDEOFILE},
    {IDC_CLIP_TIME, IDS_TT_VIDEOTIME},        {IDC_OPEN_FILE, IDS_TT_LOADFILE},
    {IDC_LISTEN, IDS_TT_LISTENTOSOUND},       {IDC_IMAGE_PATH, IDS_TT_PATHTOIMAGEFILE},
    {IDC_SELECT_AREA, IDS_TT_DESKTOP_SELECTAREA}, {IDC_FULL_AREA, IDS_TT_DESKTOP_FULLAREA},
    {IDC_ROTATE_LEFT, IDS_TT_LEFTROTATE},     {IDC_ROTATE_RIGHT, IDS_TT_RIGHTROTATE},
    {IDC_AUDIOTRACK_LIST, IDS_TT_AUDIOTRACK}, {IDC_RESOLUTION_LIST, IDS_TT_RESOLUTIONS},
    {IDC_FRAMERATE_LIST, IDS_TT_FRAMERATE},   {IDC_CONFIG, IDS_TT_CONFIG},
    {IDC_MODE, IDS_TT_MODE},
};

}  // namespace

// The name passed here goes to LoadLanguage and, for the other languages, is also what is stored
// as the setting. It is spelled as UTF-8 in the language itself, so changing a spelling changes
// both. English doubles as the fallback of OnLanguage.
void COrnvisDlg::OnLanguageEnglish() { OnLanguage("English", ID_LANGUAGE_ENGLISH); }
void COrnvisDlg::OnLanguageRussian() { OnLanguage("русский", ID_LANGUAGE_RUSSIAN); }
void COrnvisDlg::OnLanguageGerman() { OnLanguage("Deutsch", ID_LANGUAGE_GERMAN); }
void COrnvisDlg::OnLanguagePortuguese() { OnLanguage("Português", ID_LANGUAGE_PORTUGUESE); }
void COrnvisDlg::OnLanguageUkrainian() { OnLanguage("Українська", ID_LANGUAGE_UKRAINIAN); }

// Loads the strings first, then rebuilds the menu bar, the tips and the texts from them, and sets
// the check marks last because they belong to the new bar.
void COrnvisDlg::OnLanguage(const std::string& name, int id) {
  if (m_pMainMenu == nullptr) return;
  // The marks are read before the bar is replaced: the new one is built from its spec and knows
  // nothing of them. Only the checked items are remembered, to be set again at the end.
  std::vector<int> kept;
  for (int item : kKeptMarks) {
    if (IsMenuItemChecked(item)) kept.push_back(item);
  }
  // This branch ignores the result of the load, so the fallback below ends here after one step and
  // cannot call itself again.
  if (id == ID_LANGUAGE_ENGLISH) {
    if (m_pArch) m_pArch->m_Settings.m_strLanguage = "English";
    LoadLanguage("English");
  } else {
    if (FAILED(LoadLanguage(name))) {
      // The nested call does the whole change for English. Going on after it would put the check
      // mark on the language that failed to load.
      OnLanguageEnglish();
      return;
    }
    if (m_pArch) m_pArch->m_Settings.m_strLanguage = name;
  }
  // The menu is picked by g_nLanguageId, not by the id passed in, so the language has to be loaded
  // by now.
  m_pMainMenu = SetMainMenuForLanguage();
  AddToolTips();
  SetLanguageTexts();
  for (const LanguageEntry& e : LanguageTable) CheckMenuItem(e.id, e.id == id);
  for (int item : kept) CheckMenuItem(item, true);
  EnableServiceCommands();
}

wxMenuBar* COrnvisDlg::SetMainMenuForLanguage() {
  MenuSpec spec = LoadMenuSpec(GetMainMenuId(g_nLanguageId));
  if (spec.empty()) return nullptr;
  // Fetched before SetMenuBar, since GetMenuBar answers with the new bar afterwards.
  wxMenuBar* old = GetMenuBar();
  SetMenuBar(BuildMenuBar(spec));
  // The old bar may be the one whose item is being handled right now: it goes once that is over.
  if (old != nullptr) CallAfter([old] { delete old; });
  return GetMenuBar();
}

void COrnvisDlg::SetLanguageTexts() {
  // The second argument is the language's distance from English: 0 for English itself, 1 for the
  // id that follows it. The tray menu therefore depends on the numbering of the language ids.
  m_menuTray = LoadMenuSpec(GetTrayMenuId(IDR_TRAYMENU_ENGLISH, g_nLanguageId - ID_LANGUAGE_ENGLISH));
  // A language change can come in the middle of a recording, so the caption follows m_bRecording.
  SetControlText(IDC_RECORD, GetLangString(m_bRecording ? IDS_TXT_STOPRECORDBUTTON : IDS_TXT_RECORDBUTTON));
  SetControlText(IDC_OPEN_FILE, GetLangString(IDS_TEXT_LOADFILE));
  SetControlText(IDC_LISTEN, GetLangString(IDS_TEXT_LISTENTOSOUND));
  SetControlText(IDC_STATIC_AUDIOTRACK, GetLangString(IDS_TEXT_STATIC_AUDIOTRACK));
  SetControlText(IDC_SELECT_AREA, GetLangString(IDS_TEXT_DESKTOP_SELECTAREA));
  SetControlText(IDC_FULL_AREA, GetLangString(IDS_TEXT_DESKTOP_FULLAREA));
  SetControlText(IDC_STATIC_RESOLUTIONS, GetLangString(IDS_TEXT_STAT_RESOLUTIONS));
  SetControlText(IDC_STATIC_FRAMERATE, GetLangString(IDS_TEXT_STAT_FRAMERATE));
  SetControlText(IDC_CONFIG, GetLangString(IDS_TEXT_CONFIG));
  SetControlText(IDC_MODE, ModeName());
  SetControlText(IDC_HIDE_BANNER, GetLangString(IDS_TEXT_HIDEBANNER));
  // The mode marks are not among the kept ones; they are worked out again from m_nSourceMode.
  CheckModeMenuItem();
}

bool COrnvisDlg::AddToolTips() {
  // GTK wraps long tips itself; the 300-pixel width limit has no setting there.
  for (const ToolTipKey& t : kToolTips) {
    if (wxWindow* w = Control(t.control)) w->SetToolTip(wxString::FromUTF8(GetLangString(t.text)));
  }
  // The status line's tip is put together from several strings, so it has no row in the table.
  std::string status = ComposeStatusToolTip(GetLangString(IDS_TT_STATUSBAR_CPULOADING), GetLangString(IDS_TT_RECORDRESULT),
                                            GetLangString(IDS_TEXT_ON), GetLangString(IDS_TT_STATUSBAR_RTMP));
  if (wxWindow* w = Control(IDC_STATUS)) w->SetToolTip(wxString::FromUTF8(status));
  if (wxWindow* w = Control(IDC_HIDE_BANNER)) w->SetToolTip(wxString::FromUTF8(GetLangString(IDS_TT_HIDEBANNER)));
  return true;
}

// Mode 0 and a number outside 1 to 3 both read as the webcam, in step with CheckModeMenuItem.
std::string COrnvisDlg::ModeName() const {
  switch (m_nSourceMode) {
    case 1: return GetLangString(IDS_TEXT_VIDEOCLIP_MODE);
    case 2: return GetLangString(IDS_TEXT_DESKTOP_MODE);
    case 3: return GetLangString(IDS_TEXT_IMAGE_MODE);
    default: return GetLangString(IDS_TEXT_WEBCAM_MODE);
  }
}

void COrnvisDlg::CheckModeMenuItem() {
  constexpr int kModes[] = {ID_MODE_WEBCAM, ID_MODE_VIDEOCLIP, ID_MODE_DESKTOP, ID_MODE_IMAGE};
  // A mode out of range falls back to 0: with m_nSourceMode at 7 the webcam item gets the mark,
  // with 2 the desktop item. The order of kModes must follow the mode numbers.
  int current = m_nSourceMode >= 0 && m_nSourceMode <= 3 ? m_nSourceMode : 0;
  for (int mode = 0; mode < 4; ++mode) CheckMenuItem(kModes[mode], mode == current);
}

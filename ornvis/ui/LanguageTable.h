#pragma once
// The five interface languages: native name, language id (also the id of its "LNG" text and the command
// id of its menu item) and its main and tray menus.
#include <string>

#include "platform/base/WinTypes.h"

inline constexpr int ID_LANGUAGE_ENGLISH = 32776;
inline constexpr int ID_LANGUAGE_RUSSIAN = 32777;
inline constexpr int ID_LANGUAGE_GERMAN = 32812;
inline constexpr int ID_LANGUAGE_PORTUGUESE = 32820;
inline constexpr int ID_LANGUAGE_UKRAINIAN = 32825;

inline constexpr int IDR_MAINMENU_ENGLISH = 143;
inline constexpr int IDR_TRAYMENU_ENGLISH = 129;

struct LanguageEntry {
  const char* name;  // UTF-8, compared exactly
  int id;
  int mainMenu;
  int trayMenu;
};

inline constexpr LanguageEntry LanguageTable[] = {
    {"English", ID_LANGUAGE_ENGLISH, 143, 129},
    {"русский", ID_LANGUAGE_RUSSIAN, 144, 156},
    {"Deutsch", ID_LANGUAGE_GERMAN, 157, 158},
    {"Português", ID_LANGUAGE_PORTUGUESE, 161, 162},
    {"Українська", ID_LANGUAGE_UKRAINIAN, 163, 164},
};

// E_INVALIDARG for a null id pointer, an empty name or a name not in the table; else S_OK and the id.
HRESULT GetLanguageId(const std::string& name, int* id);
// The table's entry of the id; null for an id outside the table.
const LanguageEntry* FindLanguageEntry(int id);
// The main menu resource of the id; the English menu for an id outside the table.
int GetMainMenuId(int languageId);
// The tray menu resource of the table row (language id - 32776); defaultId when no row has that offset.
int GetTrayMenuId(int defaultId, int languageOffset);

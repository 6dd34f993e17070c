/*
 * Searches the language table row by row, by name or by id; the menu functions use the id search
 * and fall back when no row matches.
 */
#include "ornvis/ui/LanguageTable.h"

HRESULT GetLanguageId(const std::string& name, int* id) {
  if (id == nullptr || name.empty()) return E_INVALIDARG;
  for (const LanguageEntry& e : LanguageTable) {
    if (name == e.name) {
      *id = e.id;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

const LanguageEntry* FindLanguageEntry(int id) {
  for (const LanguageEntry& e : LanguageTable) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

int GetMainMenuId(int languageId) {
  const LanguageEntry* e = FindLanguageEntry(languageId);
  return e ? e->mainMenu : IDR_MAINMENU_ENGLISH;
}

int GetTrayMenuId(int defaultId, int languageOffset) {
  // Offset 36 gives 32812, the German row, so menu 158; offset 2 matches no row.
  const LanguageEntry* e = FindLanguageEntry(ID_LANGUAGE_ENGLISH + languageOffset);
  return e ? e->trayMenu : defaultId;
}

/*
 * Keeps the handle of each successful install so the destructor can pass it to the remove call;
 * both calls come in as function pointers, and a null one turns its step off.
 */
#include "splitter/FontInstaller.h"

#include "splitter/ApplicationFonts.h"

CFontInstaller::CFontInstaller() : CFontInstaller(AddApplicationFont, RemoveApplicationFont) {}

CFontInstaller::CFontInstaller(AddFontMemResourceExFn add, RemoveFontMemResourceExFn remove)
    : m_pAddFontMemResourceEx(add), m_pRemoveFontMemResourceEx(remove) {}

CFontInstaller::~CFontInstaller() {
  if (m_pRemoveFontMemResourceEx) {
    for (FontHandle font : m_fonts) m_pRemoveFontMemResourceEx(font);
  }
  m_fonts.clear();
}

bool CFontInstaller::InstallFont(const void* pData, UINT len) {
  if (m_pAddFontMemResourceEx == nullptr) return false;
  DWORD fonts = 0;
  // The add call takes a non-const pointer, hence the cast.
  FontHandle handle = m_pAddFontMemResourceEx(const_cast<void*>(pData), len, nullptr, &fonts);
  if (handle == nullptr || fonts == 0) return false;
  m_fonts.push_back(handle);
  return true;
}

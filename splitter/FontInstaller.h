#pragma once
// CFontInstaller: makes fonts attached to a file usable by subtitle renderers of the same process for as
// long as the demuxer lives, through a pair of calls shaped like the platform's private in-memory font calls.
// By default those are the application-font calls over fontconfig (ApplicationFonts.h); a test hands in its own.
#include <vector>

#include "platform/base/WinTypes.h"

using FontHandle = void*;
using AddFontMemResourceExFn = FontHandle (*)(void* pbFont, DWORD cbFont, void* pdv, DWORD* pcFonts);
using RemoveFontMemResourceExFn = BOOL (*)(FontHandle h);

class CFontInstaller {
 public:
  // Installs through fontconfig's application font set.
  CFontInstaller();
  CFontInstaller(AddFontMemResourceExFn add, RemoveFontMemResourceExFn remove);
  // Removes the installed fonts in the order they were installed.
  virtual ~CFontInstaller();
  CFontInstaller(const CFontInstaller&) = delete;
  CFontInstaller& operator=(const CFontInstaller&) = delete;

  // True when the platform took the data and reported at least one font.
  bool InstallFont(const void* pData, UINT len);

 private:
  AddFontMemResourceExFn m_pAddFontMemResourceEx = nullptr;
  RemoveFontMemResourceExFn m_pRemoveFontMemResourceEx = nullptr;
  std::vector<FontHandle> m_fonts;
};

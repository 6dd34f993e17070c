#pragma once
// CFontInstaller: makes fonts attached to a file usable by subtitle renderers of the same process for as
// long as the demuxer lives, through the platform's private in-memory font calls.
//
// Linux has no such pair: fontconfig can add an application font but only drop all of them at once, so a
// single file's fonts could not be taken back when its demuxer goes. Fonts are therefore reported as not
// installed here (InstallFont answers false); the attachments are still listed in the resource bag. A
// platform that has the calls (or a test) hands them to the constructor.
#include <vector>

#include "platform/base/WinTypes.h"

using FontHandle = void*;
using AddFontMemResourceExFn = FontHandle (*)(void* pbFont, DWORD cbFont, void* pdv, DWORD* pcFonts);
using RemoveFontMemResourceExFn = BOOL (*)(FontHandle h);

class CFontInstaller {
 public:
  // Looks the font calls up; there are none on this platform.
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

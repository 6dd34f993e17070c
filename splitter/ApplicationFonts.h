#pragma once
// Fonts made usable by every renderer of this process through fontconfig's application font set.
//
// Fontconfig takes fonts from files only, so each font is kept as a file in a private folder of the process
// (0700, in the user's runtime folder). The current configuration is never changed in place, which would pull
// its application set from under a thread matching fonts: each change builds a new configuration (the
// system's, the application fonts others in the process added, and ours still installed) and makes it
// current, and a matcher holding the old one keeps it until it lets go. The two calls have the shapes of the
// platform's private in-memory font calls, so that the font installer takes them as it would take those.
#include "splitter/FontInstaller.h"

// Writes the font data to a file of the private folder and makes a configuration with it current. Answers a
// handle for RemoveApplicationFont and the number of fonts found in the data; null (and nothing kept) when
// the data holds no font or cannot be stored.
FontHandle AddApplicationFont(void* pbFont, DWORD cbFont, void* pdv, DWORD* pcFonts);
// Takes one font back: a configuration without it becomes current, then its file is deleted; the folder goes
// with the last one. Other application fonts stay. FALSE for a handle that is not installed, and when no
// configuration could be made (the font then stays installed).
BOOL RemoveApplicationFont(FontHandle h);

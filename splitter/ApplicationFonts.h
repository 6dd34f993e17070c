#pragma once
// Fonts made usable by every renderer of this process through fontconfig's application font set.
//
// The set can only be added to or dropped whole, so each font is kept as a file in a private folder of the
// process (0700, in the user's runtime folder); removing one font drops the set and adds back the files still
// installed. The two calls have the shapes of the platform's private in-memory font calls, so that the font
// installer takes them as it would take those.
#include "splitter/FontInstaller.h"

// Writes the font data to a file of the private folder and adds it to the application set. Answers a handle
// for RemoveApplicationFont and the number of fonts found in the data; null (and nothing kept) when the data
// holds no font or cannot be stored.
FontHandle AddApplicationFont(void* pbFont, DWORD cbFont, void* pdv, DWORD* pcFonts);
// Takes one font back: its file is deleted and the application set rebuilt from the files still installed;
// the folder goes with the last one. FALSE for a handle that is not installed.
BOOL RemoveApplicationFont(FontHandle h);

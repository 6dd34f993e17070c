#pragma once
// The ISO 639 language table: one row per language, then an empty row, then the "No subtitles" row with the
// code "---". All codes are lower case.
#include <cstddef>

#include "platform/base/WinTypes.h"

struct Iso639Row {
  const char* name;         // English, alternatives separated by "; "
  const char* code;         // primary three-letter code (ISO 639-2 bibliographic)
  const char* twoLetter;    // ISO 639-1, empty when none
  const char* alternative;  // another three-letter code (mostly the terminology code), empty when none
  DWORD lcid;               // Windows locale identifier, 0 when none
};

extern const Iso639Row kIso639Rows[];
extern const std::size_t kIso639RowCount;

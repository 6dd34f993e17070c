#pragma once
// Language services over the ISO 639 table: normalising the language texts containers and users give to
// three-letter codes, and names and Windows locale identifiers of codes.
#include <string>

#include "platform/base/WinTypes.h"

// Two letters: the three-letter code of that ISO 639-1 code (else the text as it is). Three letters: the
// primary code of that primary or alternative code (else the text in lower case). Longer: the code of the
// language of that name, else the first bracketed three-letter tag ("Commentary [eng]") normalised, else the
// text as it is. Shorter texts stay as they are.
std::string NormalizeLanguage(const std::string& text);
// The English name up to its first ";" ("Asturian" for "ast"); empty when unknown.
std::string LanguageName(const std::string& code);
// 0 when unknown.
DWORD LanguageLCID(const std::string& code);
// The primary code of the language whose whole name field matches (case-insensitive); empty when none.
std::string LanguageCodeFromName(const std::string& name);

#pragma once
// The native name of the user's language, as the settings record keeps it and the language module
// compares it (exactly, case-sensitive). Only the five languages the program ships are told apart;
// every other locale gives "English", the language the program falls back to anyway.
#include <string>
#include <string_view>

// The native name for a POSIX locale name such as "ru_RU.UTF-8", "pt_BR", "de" or "C": the language
// code before any '_', '.' or '@' decides, without regard to case.
std::string NativeLanguageNameForLocale(std::string_view locale);

// The native name of the user's language from the environment: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG, as the C library picks the message language.
std::string GetUserDefaultLanguageName();

/*
 * Cuts a locale name, given or read from the environment, down to a lower-case language code and
 * looks that up in a fixed table of native names.
 */
#include "ornvis/engine/LocaleLanguage.h"

#include <cstdlib>

namespace {
struct LocaleLanguage {
  const char* code;
  const char* nativeName;
};

// The names must match the language table of the user interface byte for byte.
constexpr LocaleLanguage kLanguages[] = {
    {"en", "English"}, {"ru", "русский"}, {"de", "Deutsch"}, {"pt", "Português"}, {"uk", "Українська"},
};

constexpr const char* kFallbackName = "English";

// Lowers ASCII letters only, so "PT_br.UTF-8" gives "pt"; "C" gives "c", which no row holds.
std::string LanguageCode(std::string_view locale) {
  std::string code;
  for (char c : locale) {
    if (c == '_' || c == '.' || c == '@') break;
    code += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return code;
}
}  // namespace

std::string NativeLanguageNameForLocale(std::string_view locale) {
  const std::string code = LanguageCode(locale);
  for (const LocaleLanguage& language : kLanguages) {
    if (code == language.code) return language.nativeName;
  }
  return kFallbackName;
}

std::string GetUserDefaultLanguageName() {
  // The first non-empty variable decides even when the table lacks its language: LC_ALL=C gives
  // English whatever LANG says.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return NativeLanguageNameForLocale(value);
  }
  return kFallbackName;
}

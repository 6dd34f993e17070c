#include "ornvis/ui/ErrorText.h"

#include "ornvis/engine/MessageText.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/StringTable.h"

std::string FormatErrorText(const std::string& text, int arg) {
  if (arg == 0) return text;
  return FormatMessageText(text, {static_cast<long long>(arg)});
}

ErrorBoxTexts ComposeErrorBox(const std::string& text, int arg, bool contact) {
  ErrorBoxTexts box;
  box.logged = GetLangString(IDS_TEXT_ERROR) + FormatErrorText(text, arg);
  box.shown = box.logged;
  if (contact) box.shown += "\n" + GetLangString(IDS_TEXT_CONTACTDEVELOPER);
  return box;
}

/*
 * Builds message texts for the log and the error box, and separately shortens long outside text by
 * lines and bytes.
 */
#include "ornvis/ui/ErrorText.h"

#include <algorithm>

#include "ornvis/engine/MessageText.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/StringTable.h"

std::string FormatErrorText(const std::string& text, int arg) {
  // With 0 the text is not parsed at all, so even "%%" stays doubled.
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

std::string CutForBox(const std::string& text) {
  std::size_t end = std::min(text.size(), kBoxTextBytes);
  std::size_t lines = 0;
  for (std::size_t i = 0; i < end; ++i) {
    // The 20th newline ends the text and is itself dropped, leaving 20 full lines.
    if (text[i] == '\n' && ++lines == kBoxTextLines) {
      end = i;
      break;
    }
  }
  if (end == text.size()) return text;
  // Never inside a character: back off over continuation bytes (10xxxxxx) to the start of the one cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // The marker comes on top of the byte limit, so the result can be 1006 bytes long.
  return text.substr(0, end) + " [...]";
}

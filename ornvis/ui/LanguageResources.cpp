/*
 * Finds a language's text through a replaceable finder, or in the embedded bytes when none is set.
 */
#include "ornvis/ui/LanguageResources.h"

#include <mutex>

namespace {

std::mutex g_finderLock;
LanguageResourceFinder g_finder;

bool FindEmbedded(int id, std::u16string& text) {
  const unsigned char* bytes = nullptr;
  unsigned long size = 0;
  if (!FindEmbeddedLanguageText(id, &bytes, &size)) return false;
  text.clear();
  // Little-endian code units, whatever the host order; the text ends at its first NUL.
  for (unsigned long i = 0; i + 1 < size; i += 2) {
    // The bytes 0x41 0x04 give 0x0441; an odd last byte is left out by the loop's condition.
    char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return true;
}

}  // namespace

bool FindLanguageResource(int id, std::u16string& text) {
  LanguageResourceFinder finder;
  {
    std::lock_guard<std::mutex> guard(g_finderLock);
    // Copied so that the finder runs outside the lock and may itself call
    // SetLanguageResourceFinder without a deadlock.
    finder = g_finder;
  }
  return finder ? finder(id, text) : FindEmbedded(id, text);
}

void SetLanguageResourceFinder(LanguageResourceFinder finder) {
  std::lock_guard<std::mutex> guard(g_finderLock);
  g_finder = std::move(finder);
}

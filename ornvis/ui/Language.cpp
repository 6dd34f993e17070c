/*
 * Keeps the current texts in one map behind a shared mutex: lookups share it, and LoadLanguage
 * holds it alone to clear the map and later to replace it. A string id is first turned into a key.
 */
#include "ornvis/ui/Language.h"

#include <mutex>
#include <shared_mutex>

#include "ornvis/ui/LanguageResources.h"
#include "ornvis/ui/LanguageTable.h"
#include "ornvis/ui/LanguageText.h"
#include "ornvis/ui/StringTable.h"

std::atomic<int> g_nLanguageId{0};

namespace {

std::shared_mutex g_stringsLock;
LanguageStringMap g_strings;

}  // namespace

HRESULT LoadLanguage(const std::string& name) {
  // The text is parsed outside the lock: lookups wait only for the clearing and the swap.
  std::unique_lock<std::shared_mutex> lock(g_stringsLock);
  g_strings.clear();
  int id = 0;
  HRESULT hr = GetLanguageId(name, &id);
  if (FAILED(hr)) return hr;
  g_nLanguageId = id;
  // From here until the swap the id already names the new language while lookups give "#EMPTY".
  lock.unlock();
  std::u16string text;
  if (!FindLanguageResource(id, text)) return E_POINTER;
  LanguageStringMap strings;
  hr = ParseLanguageText(text.c_str(), strings);
  lock.lock();
  // Done even when parsing failed, so the entries read before the bad one can be looked up.
  g_strings = std::move(strings);
  return hr;
}

std::string GetLangStringByKey(const std::string& key) {
  std::shared_lock<std::shared_mutex> lock(g_stringsLock);
  auto it = key.empty() ? g_strings.end() : g_strings.find(key);
  return it == g_strings.end() ? std::string("#EMPTY") : it->second;
}

std::string GetLangString(UINT id) { return GetLangStringByKey(LoadStringKey(id)); }

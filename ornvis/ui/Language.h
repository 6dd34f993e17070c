#pragma once
// The language module: the texts of the current language by key, loaded from the program's "LNG"
// resources. Loading happens on the UI thread; lookups come from any thread (error boxes of streaming
// and library threads), so the texts are guarded and handed out by value.
#include <atomic>
#include <string>

#include "platform/base/WinTypes.h"

// Id of the current language; 0 before the first load.
extern std::atomic<int> g_nLanguageId;

// Empties the texts, then: E_INVALIDARG for a name not in the language table (texts stay empty);
// E_POINTER when the program holds no text for the language; else the result of parsing it.
HRESULT LoadLanguage(const std::string& name);
// The text of the key in the current language; "#EMPTY" for an empty key or one the language lacks.
std::string GetLangStringByKey(const std::string& key);
// The text of the string id's key; "#EMPTY" for an id without a key.
std::string GetLangString(UINT id);

#pragma once
// The language texts compiled into the program ("LNG" resources: UTF-16LE text with its byte-order mark,
// ended by a UTF-16 NUL), and the lookup the language module uses to find one by language id.
#include <functional>
#include <string>

// The embedded text of the id (generated from ornvis/res at build time); false when there is none.
bool FindEmbeddedLanguageText(int id, const unsigned char** bytes, unsigned long* size);

// The text of the "LNG" resource with that id, as UTF-16 code units up to (without) its NUL; false when
// the program holds no such resource.
using LanguageResourceFinder = std::function<bool(int id, std::u16string& text)>;
bool FindLanguageResource(int id, std::u16string& text);
// Tests: look resources up here instead (empty restores the embedded ones).
void SetLanguageResourceFinder(LanguageResourceFinder finder);

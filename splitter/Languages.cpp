#include "splitter/Languages.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "splitter/Iso639Table.h"

namespace {

std::string Lower(std::string text, std::size_t count) {
  text.resize(std::min(text.size(), count));
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The row of a code: three characters against the primary and alternative codes, two (or the first two of a
// longer text) against the two-letter codes. Null for fewer than two characters or no match.
const Iso639Row* FindRowByCode(const std::string& code) {
  if (code.size() < 2) return nullptr;
  const bool three = code.size() == 3;
  const std::string key = Lower(code, three ? 3 : 2);
  for (std::size_t i = 0; i < kIso639RowCount; ++i) {
    const Iso639Row& row = kIso639Rows[i];
    if (three ? (key == row.code || key == row.alternative) : key == row.twoLetter) return &row;
  }
  return nullptr;
}

const Iso639Row* FindRowByName(const std::string& name) {
  for (std::size_t i = 0; i < kIso639RowCount; ++i)
    if (kIso639Rows[i].name[0] && strcasecmp(kIso639Rows[i].name, name.c_str()) == 0) return &kIso639Rows[i];
  return nullptr;
}

std::string NormalizeThreeLetters(const std::string& text) {
  const Iso639Row* row = FindRowByCode(text);
  return row ? row->code : Lower(text, 3);
}

// The three letters of the first "[abc]" in the text (as the pattern \[([[:alpha:]]{3})\] finds it);
// empty when there is none. Written out by hand: std::regex draws false warnings from GCC 12.
std::string FirstBracketedTag(const std::string& text) {
  for (std::size_t i = 0; i + 5 <= text.size(); ++i) {
    if (text[i] != '[' || text[i + 4] != ']') continue;
    bool letters = true;
    for (std::size_t k = 1; k <= 3; ++k) letters &= std::isalpha(static_cast<unsigned char>(text[i + k])) != 0;
    if (letters) return text.substr(i + 1, 3);
  }
  return {};
}

}  // namespace

std::string NormalizeLanguage(const std::string& text) {
  if (text.size() == 2) {
    const Iso639Row* row = FindRowByCode(text);
    return row ? row->code : text;
  }
  if (text.size() == 3) return NormalizeThreeLetters(text);
  if (text.size() < 2) return text;
  if (const Iso639Row* row = FindRowByName(text)) return row->code;
  const std::string tag = FirstBracketedTag(text);
  return tag.empty() ? text : NormalizeThreeLetters(tag);
}

std::string LanguageName(const std::string& code) {
  const Iso639Row* row = FindRowByCode(code);
  if (row == nullptr) return {};
  const std::string name = row->name;
  return name.substr(0, name.find(';'));
}

DWORD LanguageLCID(const std::string& code) {
  const Iso639Row* row = FindRowByCode(code);
  return row ? row->lcid : 0;
}

std::string LanguageCodeFromName(const std::string& name) {
  const Iso639Row* row = FindRowByName(name);
  return row ? row->code : std::string();
}

#include "ornvis/ui/LanguageText.h"

#include "platform/base/Unicode.h"

namespace {

constexpr std::u16string_view kEndMarker = u"END_OF_RESOURCE";
constexpr std::u16string_view kCrLf = u"\r\n";
constexpr std::u16string_view kWrittenCrLf = u"\\r\\n";

// Where the value that starts at pos ends, and how many characters its terminator takes.
void FindValueEnd(std::u16string_view text, std::size_t pos, std::size_t& end, std::size_t& terminator) {
  std::size_t crlf = text.find(kCrLf, pos);
  std::size_t written = text.find(kWrittenCrLf, pos);
  if (written < crlf) {
    end = written;
    terminator = kWrittenCrLf.size();
  } else {
    end = crlf;
    terminator = crlf == std::u16string_view::npos ? 0 : kCrLf.size();
  }
}

}  // namespace

HRESULT ParseLanguageText(const char16_t* text, LanguageStringMap& strings) {
  if (text == nullptr) return E_INVALIDARG;
  std::u16string_view all(text);
  std::size_t endMarker = all.find(kEndMarker);
  if (endMarker == std::u16string_view::npos) return S_OK;
  std::size_t pos = 0;
  std::size_t eq = all.find(u'=', pos);
  while (eq != std::u16string_view::npos && eq <= endMarker) {
    std::u16string_view key = all.substr(pos, eq - pos).substr(0, kMaxLanguageKey);
    if (key.empty()) return E_FAIL;
    std::size_t valueEnd = 0;
    std::size_t terminator = 0;
    FindValueEnd(all, eq + 1, valueEnd, terminator);
    std::size_t valueLength = (valueEnd == std::u16string_view::npos ? all.size() : valueEnd) - (eq + 1);
    bool cut = valueLength > kMaxLanguageValue;
    std::u16string_view value = all.substr(eq + 1, cut ? kMaxLanguageValue : valueLength);
    if (value.empty()) return E_FAIL;
    strings[Utf16ToUtf8(key)] = Utf16ToUtf8(value);
    // A value cut at its limit is not followed to its line end: the next "=" is searched right after
    // this one, as the format has always been read.
    pos = cut || terminator == 0 ? eq + 1 : valueEnd + terminator;
    eq = all.find(u'=', pos);
  }
  return S_OK;
}

/*
 * Builds, measures and frees BSTRs by stepping between the text pointer callers hold and the block
 * start four bytes before it. SysAllocStringLen does the allocation for the other creating
 * functions, and the length functions trust the prefix it writes.
 */
#include "platform/com/Bstr.h"

#include <cstring>
#include <limits>

#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"

namespace {
constexpr std::size_t kPrefixBytes = sizeof(DWORD);
// The byte count must fit the 32-bit prefix, with room for the prefix and the terminator.
constexpr UINT kMaxLength = (std::numeric_limits<DWORD>::max() - kPrefixBytes - sizeof(OLECHAR)) / sizeof(OLECHAR);

// Valid only for a non-null pointer to the first character of a BSTR; callers test for null first.
BYTE* BlockOf(BSTR bstr) { return reinterpret_cast<BYTE*>(bstr) - kPrefixBytes; }
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* str, UINT len) {
  if (len > kMaxLength) return nullptr;
  // Cannot overflow after the check above. For "abc" this is 6, the block takes 4 + 6 + 2 = 12
  // bytes, and the caller gets its address plus 4.
  const DWORD bytes = len * static_cast<DWORD>(sizeof(OLECHAR));
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(kPrefixBytes + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, kPrefixBytes);
  auto* text = reinterpret_cast<OLECHAR*>(block + kPrefixBytes);
  if (str != nullptr) std::memcpy(text, str, bytes);
  else std::memset(text, 0, bytes);
  text[len] = 0;
  return text;
}

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(std::char_traits<char16_t>::length(psz)));
}

void SysFreeString(BSTR bstr) {
  if (bstr != nullptr) CoTaskMemFree(BlockOf(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  DWORD bytes;
  std::memcpy(&bytes, BlockOf(bstr), kPrefixBytes);
  return bytes;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

BSTR BstrFromUtf8(std::string_view utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  // Tested before the cast, which would otherwise cut an oversized length down to a wrong one.
  if (wide.size() > kMaxLength) return nullptr;
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string BstrToUtf8(BSTR bstr) {
  if (bstr == nullptr) return {};
  return Utf16ToUtf8(std::u16string_view(bstr, SysStringLen(bstr)));
}

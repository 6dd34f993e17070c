#pragma once
// BSTR: length-prefixed UTF-16 text in task memory, laid out as on the platform: a 4-byte byte count
// (without the terminator) just before the first character, and a zero code unit after the last, so a
// BSTR can be read both as a counted string and as a zero-terminated one. It may hold embedded zeros.
#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// Copies a zero-terminated string; NULL for a NULL argument or when memory runs out.
BSTR SysAllocString(const OLECHAR* psz);
// A string of len code units copied from str, or zero-filled when str is NULL; NULL when memory runs out.
BSTR SysAllocStringLen(const OLECHAR* str, UINT len);
// NULL is allowed.
void SysFreeString(BSTR bstr);
// Length in code units from the prefix (embedded zeros count); 0 for NULL.
UINT SysStringLen(BSTR bstr);
// Length in bytes from the prefix; 0 for NULL.
UINT SysStringByteLen(BSTR bstr);

// Conversions for code that keeps its text in UTF-8.
BSTR BstrFromUtf8(std::string_view utf8);
std::string BstrToUtf8(BSTR bstr);

#pragma once
// printf-like formatting of the program's fixed message texts, safe for any argument: each conversion
// (%d, %i, %u, %x, %X, %o for numbers, %s for text, with flags and up to three digits of width and of
// precision) takes the next argument, "%%" is "%", and a conversion without an argument, of the wrong kind
// or of another kind stays as written. A text argument is inserted as it stands, never read as a format.
#include <string>
#include <variant>
#include <vector>

using MessageArg = std::variant<long long, std::string>;

std::string FormatMessageText(const std::string& format, const std::vector<MessageArg>& args);

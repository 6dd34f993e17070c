#pragma once
// printf-like formatting of the capture classes' fixed message texts, safe for any argument: each
// conversion (%d, %i, %u, %x, %X, %o, %s, %c with flags, width, precision and length modifiers) takes the
// next argument, "%%" is "%", and a conversion without an argument (or of the wrong kind) stays as written.
// A text argument is inserted as it stands, never read as a format.
#include <string>
#include <variant>
#include <vector>

using MessageArg = std::variant<long long, std::string>;

std::string FormatMessageText(const std::string& format, const std::vector<MessageArg>& args);

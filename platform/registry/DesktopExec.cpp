#include "platform/registry/DesktopExec.h"

namespace {
bool IsReserved(char c) {
  static constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
  return kReserved.find(c) != std::string_view::npos;
}

// Inside a quoted argument these four are written with a backslash before them.
bool NeedsBackslashInQuotes(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (NeedsBackslashInQuotes(c)) quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// The end of the quoted argument that starts at text[0], or npos when it never closes.
std::size_t ClosingQuote(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i;
  }
  return std::string_view::npos;
}

std::string Unquote(std::string_view inner) {
  std::string plain;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
    plain += inner[i];
  }
  return plain;
}

// The desktop file's own string escapes (\s \n \t \r \\), which apply before the Exec quoting.
std::string UnescapeString(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': text += ' '; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      case '\\': text += '\\'; break;
      default: text += '\\'; text += value[i]; break;
    }
  }
  return text;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size()) {
    out.append(text.substr(start, at - start)).append(to);
  }
  return out.append(text.substr(start));
}
}  // namespace

std::optional<std::string> EncodeDesktopExec(std::string_view command) {
  bool reserved = false;
  for (char c : command) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    reserved = reserved || IsReserved(c);
  }
  // "%" starts a field code; a literal one is doubled, quoted or not.
  const std::string literal = ReplaceAll(command, "%", "%%");
  const std::string exec = reserved ? Quote(literal) : literal;
  return ReplaceAll(exec, "\\", "\\\\");
}

std::string DecodeDesktopExec(std::string_view value) {
  const std::string exec = UnescapeString(value);
  std::string command = exec;
  if (!exec.empty() && exec.front() == '"' && ClosingQuote(exec) == exec.size() - 1) {
    command = Unquote(std::string_view(exec).substr(1, exec.size() - 2));
  }
  return ReplaceAll(command, "%%", "%");
}

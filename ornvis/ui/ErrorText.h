#pragma once
// The texts of the main window's error path (COrnvisDlg::ShowError): what is logged and what the box shows.
#include <cstddef>
#include <string>

// text itself when arg is 0; otherwise text with its first integer conversion (%d, %i, %u, %x, %X, %o,
// with flags, width and precision) replaced by arg and "%%" read as "%". Every other '%' stays as it is
// written: a text that holds user data (a path, a device name) can never be read as a format.
std::string FormatErrorText(const std::string& text, int arg);

struct ErrorBoxTexts {
  std::string logged;  // the translated error prefix and the message
  std::string shown;   // the same, with the contact line when asked for (it is never logged)
};
// Uses the current language for the prefix (IDS_TEXT_ERROR) and the contact line
// (IDS_TEXT_CONTACTDEVELOPER).
ErrorBoxTexts ComposeErrorBox(const std::string& text, int arg, bool contact);

// What one box can show of a text that comes from outside (a server's answer): at most kBoxTextLines lines
// and kBoxTextBytes bytes, cut at a whole UTF-8 character, with " [...]" where it was cut.
inline constexpr std::size_t kBoxTextLines = 20;
inline constexpr std::size_t kBoxTextBytes = 1000;
std::string CutForBox(const std::string& text);

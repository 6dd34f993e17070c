#pragma once
// The command-line forms of frame sizes and requested-size masks: "640x480", "320x180,640x480", "0x41".
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

// The StandardFrameSizes row of "WxH"; nullopt for malformed text or a size outside the table.
std::optional<int> ParseFrameSize(std::string_view text);

// A mask given as "0x..." (any 32-bit value), "0" or "none", or a comma-separated list of standard sizes.
std::optional<DWORD> ParseSizeMask(std::string_view text);

// "0x00000041 (320x180, 640x480)"; "(none)" for 0; bits outside the table are shown as "other bits 0x...".
std::string FormatSizeMask(DWORD mask);

// "640x480".
std::string FrameSizeText(int row);

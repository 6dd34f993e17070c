#pragma once
// Writing a device frame as an image file.
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

// Writes a 24-bit frame (B, G, R, bottom row first, rows of width*3 bytes) as an image whose format follows
// the file's extension, top row first as image files have it. False when it cannot be written.
bool SaveFrameImage(const std::vector<BYTE>& pixels, int width, int height, const std::string& path);

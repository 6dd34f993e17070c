#pragma once
// How a captured V4L2 frame becomes the bytes of a sample of the type the capture pin announced: YUYV lines
// packed as YUY2 rows (drivers may pad their lines), BGR24 lines turned into bottom-up RGB24 rows padded to
// 4 bytes as bitmaps are, MJPG as the camera gave it.
#include <cstddef>

#include "platform/base/WinTypes.h"
#include "platform/devices/V4l2FormatList.h"

// The bytes written to out; 0 when the frame is shorter than its size needs or does not fit in outBytes
// (the caller drops it rather than deliver a torn picture). bytesPerLine 0 means lines without padding.
std::size_t CopyV4l2Frame(const V4l2FormatEntry& format, int bytesPerLine, const BYTE* frame, std::size_t frameBytes,
                          BYTE* out, std::size_t outBytes);

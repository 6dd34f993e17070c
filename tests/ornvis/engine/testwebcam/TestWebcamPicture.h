#pragma once
// The picture every test webcam shows: eight colour bars (white, yellow, cyan, green, magenta, red, blue,
// black, left to right) and an orange marker square in the top-left quarter, so that a flipped or mirrored
// picture shows. Drawn at any size and encoded in each format the webcams offer.
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "platform/base/WinTypes.h"

// Top row first, B, G, R.
cv::Mat TestWebcamPicture(int width, int height);

// The colour (B, G, R) the picture has at (x, y), y counted from the top.
cv::Vec3b TestWebcamColourAt(int width, int height, int x, int y);

// A frame of the picture in the format: bottom-up RGB24 (rows padded to 4 bytes), YUY2, YVYU, or a JPEG for
// MJPG.
// Empty for a code it cannot make (H264): such a camera sends black frames nobody can decode.
std::vector<std::uint8_t> TestWebcamFrame(DWORD code, int width, int height);

// The bytes a frame of that format and size may take at most.
DWORD TestWebcamFrameCapacity(DWORD code, int width, int height);

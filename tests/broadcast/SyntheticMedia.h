#pragma once
// Generated test media: pictures with a moving pattern and their own number drawn in as a row of black and
// white blocks (readable again after lossy coding), and a 1 kHz tone.
#include <cstdint>
#include <vector>

inline constexpr int kCounterBits = 10;
inline constexpr int kCounterBlock = 16;  // pixels per side of one bit's block

// A packed 24-bit picture, bottom row first (the host's BGR24 layout); top-down when bottomUp is false.
std::vector<std::uint8_t> MakePicture(int width, int height, int number, bool bottomUp = true);
// The same picture in the pixel format of a session block (PIXEL_RGB24 top-down, PIXEL_BGR24 bottom-up,
// PIXEL_YUV420 planar 4:2:0 made with the usual BT.601 integer formulas).
std::vector<std::uint8_t> MakePictureIn(int pixelFormat, int width, int height, int number);
// The number drawn into a decoded picture, from its luma plane (top row first).
int ReadPictureNumber(const std::uint8_t* luma, int linesize);
// Interleaved signed 16-bit samples of a 1 kHz tone, continuing from `firstSample`.
std::vector<std::uint8_t> MakeTone(int samples, int rate, int channels, std::int64_t firstSample);

#pragma once
// The media types of the camera source: 24-bit RGB frames, bottom row first, with bitmap rows rounded up
// to whole 32-bit words in the image size; and the UYVY type that consumers may propose and that the
// source refuses.
#include <cstdint>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaType.h"

// The bitmap size of a 24-bit frame: ((24 * width + 31) / 32) * 4 * height, in 64 bits.
std::int64_t Rgb24ImageSize(int width, int height);

// Positive, and small enough that the image size fits the 32-bit fields of the type and the buffers.
bool Rgb24SizeFits(int width, int height);

// The source's type for a frame of that size and frame interval: video, RGB24, FORMAT_VideoInfo, header
// 40, planes 1, BI_RGB, image size = sample size, empty rectangles, no temporal compression.
CMediaType MakeRgb24Type(int width, int height, REFERENCE_TIME frameInterval);

// The format block of a video-information type; null when it is shorter than a VIDEOINFOHEADER.
const VIDEOINFOHEADER* VideoInfoOf(const CMediaType& type);

// A video type of the subtype, FORMAT_VideoInfo, whose bitmap header has that bit count and compression,
// header size 40, planes 1, and an image size equal to the bitmap size of its width and height.
bool IsConsistentVideoType(const CMediaType& type, const GUID& subtype, WORD bitCount, DWORD compression);

// width * height * bitsPerSecondPerPixel in 64 bits, clamped to the 32-bit range of the capability record
// (2048 x 1536 at 24 bits and 30 frames per second is above 2^31).
LONG ClampedBitRate(int width, int height, int bitsPerSecondPerPixel);

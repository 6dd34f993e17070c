#pragma once
// Media for the decoder tests, made at test time with the ffmpeg command-line tool (about a second of a
// lavfi test picture or tone, tiny sizes), and ffmpeg's own decoding of the same files to compare with.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

// The picture size of every video fixture: 90 pixels make 270-byte rows of 24-bit pixels, so a writer that
// pads rows to whole words shows.
inline constexpr int kFixtureWidth = 90;
inline constexpr int kFixtureHeight = 60;

// The path of the fixture of that name (the recipe table in DecoderFixtures.cpp), made once per process;
// empty when ffmpeg cannot make it here.
std::string DecoderFixture(const std::string& name);

// The first video stream as ffmpeg decodes it: top-down B, G, R frames of width x height, in order (scaled
// to that size when the stream has another).
std::vector<std::vector<BYTE>> ReferenceFrames(const std::string& path, int width, int height);
// The first audio stream as ffmpeg decodes it: interleaved signed 16-bit samples, with the channels and rate
// changed by ffmpeg when asked (channels and rate 0: as the stream has them).
std::vector<std::int16_t> ReferencePcm(const std::string& path, int channels = 0, int rate = 0);
// Raw frames in a library pixel format, for camera input ("yuyv422", "yuv420p", ...), of the fixture size.
std::vector<BYTE> RawCameraFrames(const std::string& pixelFormat, int frames);
// ffmpeg's conversion of such raw frames to top-down B, G, R.
std::vector<std::vector<BYTE>> ReferenceFromRaw(const std::vector<BYTE>& raw, const std::string& pixelFormat,
                                                int frames);

#define ORN_REQUIRE_DECODER_FIXTURE(var, name)                             \
  const std::string var = DecoderFixture(name);                            \
  if (var.empty()) GTEST_SKIP() << "ffmpeg cannot make " << (name) << " here"

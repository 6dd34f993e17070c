/*
 * Makes test tones, moves them through headerless 16-bit files and measures what was heard.
 * ToneFrames and MeasureTone share the amplitude constant, so the loudness threshold follows the
 * generated level.
 */
#include "tests/platform/devices/PulseToneTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

std::vector<int16_t> ToneFrames(unsigned rate, unsigned channels, double seconds) {
  // A fractional frame is cut off; 1.0 s at 44100 Hz gives 44100 frames, or 88200 values in
  // stereo.
  const auto frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> samples(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (unsigned c = 0; c < channels; ++c) {
      const double hz = c == 0 ? kLeftHz : kRightHz;
      const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
      samples[i * channels + c] = static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(phase)));
    }
  return samples;
}

bool WriteRaw(const std::string& path, const std::vector<int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  return static_cast<bool>(out);
}

// An unreadable file gives an empty result, and an odd last byte is dropped. Bytes go through
// uint8_t so that a low byte of 0xFF does not sign-extend into the high one.
std::vector<int16_t> ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return samples;
}

HeardTone MeasureTone(const std::vector<int16_t>& samples, unsigned rate, unsigned channels, unsigned channel) {
  const size_t frames = samples.size() / channels;
  auto at = [&](size_t i) { return samples[i * channels + channel]; };
  const int loud = kToneAmplitude / 4;
  size_t first = frames;
  size_t last = 0;
  for (size_t i = 0; i < frames; ++i)
    if (std::abs(at(i)) > loud) {
      if (first == frames) first = i;
      last = i;
    }
  HeardTone tone;
  // Silence leaves first at frames and last at 0, so the default result is returned.
  if (first >= last) return tone;
  // Quiet stretches longer than a few periods of the tone are silence, not the tone passing zero.
  const size_t quietMin = rate / 100;
  size_t quietFrames = 0;
  size_t longestQuiet = 0;
  size_t lastLoud = first;
  int crossings = 0;
  for (size_t i = first + 1; i <= last; ++i) {
    // A rising zero crossing happens once per period.
    if (at(i - 1) < 0 && at(i) >= 0) ++crossings;
    if (std::abs(at(i)) <= loud) continue;
    const size_t quiet = i - lastLoud - 1;
    if (quiet >= quietMin) quietFrames += quiet;
    longestQuiet = std::max(longestQuiet, quiet);
    lastLoud = i;
  }
  tone.seconds = static_cast<double>(last - first) / rate;
  tone.gap = static_cast<double>(longestQuiet) / rate;
  // Silence is left out of the pitch but not of seconds: 440 crossings in 2 s with 1 s quiet give
  // 440 Hz.
  tone.hz = crossings / (static_cast<double>(last - first - quietFrames) / rate);
  return tone;
}

#pragma once
// Sound for the PulseAudio tests: a stereo test tone with a different pitch on each channel (so a swap or
// a mix of the channels shows), and what a recording of it measures: the pitch of one channel from its
// rising zero crossings, and how long the tone is heard.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr double kLeftHz = 440.0;
inline constexpr double kRightHz = 660.0;
inline constexpr int16_t kToneAmplitude = 8000;

// Interleaved 16-bit frames of `channels` channels (1 or 2): channel 0 at kLeftHz, channel 1 at kRightHz.
std::vector<int16_t> ToneFrames(unsigned rate, unsigned channels, double seconds);

// Writes the frames to a file as raw bytes (for the command-line tools).
bool WriteRaw(const std::string& path, const std::vector<int16_t>& samples);
std::vector<int16_t> ReadRaw(const std::string& path);

struct HeardTone {
  double seconds = 0;  // from the first to the last loud sample of the channel
  double gap = 0;      // the longest quiet stretch within that span
  double hz = 0;       // rising zero crossings over the span less its quiet stretches
};

// Measures one channel of interleaved 16-bit sound; a channel that is never loud gives zeros.
HeardTone MeasureTone(const std::vector<int16_t>& samples, unsigned rate, unsigned channels, unsigned channel);

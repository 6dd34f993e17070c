#pragma once
// What a recorded file holds, read back with libavformat and libavcodec.
#include <optional>
#include <string>
#include <vector>

struct RecordedMedia {
  bool opened = false;
  std::string videoCodec;
  int width = 0;
  int height = 0;
  int profile = -1;  // FFmpeg's H.264 profile number
  double frameRate = 0;
  std::string audioCodec;
  int sampleRate = 0;
  int channels = 0;
  double duration = 0;        // seconds, the container's
  double audioDuration = 0;   // seconds, the audio stream's (0 when unknown)
  // Seconds; empty when the file gives no start time, so that two missing starts never compare equal.
  std::optional<double> videoStart;
  std::optional<double> audioStart;
  std::vector<int> pictureNumbers;  // read from every decoded picture, in presentation order
  // The same read from a second row of blocks two block heights lower, where a picture has one (0 otherwise).
  std::vector<int> pictureNumbersBelow;
};

RecordedMedia ProbeRecording(const std::string& path);
// The ffprobe tool's "key=value" lines for the file's streams and format.
std::string RunFfprobe(const std::string& path);

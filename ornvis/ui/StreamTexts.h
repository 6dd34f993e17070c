#pragma once
// The recorder's and the broadcaster's numbers as the status line and the dialogs show them, and the
// default bit rates by frame height that both dialogs start from.
#include <cstdint>
#include <string>

struct BroadcastParameters;

// Kbit/s for the block's frame height (2500 when its width or height is 0).
int GetDefaultVideoBitrate(const BroadcastParameters& block);
// Bits per second for a frame size, by the same height steps (131072 when either side is 0).
int GetDefaultAudioBitrate(int width, int height);

// The audio bit-rate list of both dialogs: label (Kbit/s) and the block's value (bits/s).
struct AudioBitrateEntry {
  const char* label;
  int value;
};
inline constexpr AudioBitrateEntry kAudioBitrates[] = {{"64", 65536}, {"96", 98304}, {"128", 131072}, {"192", 196608}};
// The entry of a value; 0 when none matches.
int AudioBitrateIndex(int value);

// The video field shows half of the block's bit rate. The field's largest value keeps twice it within the
// block's signed 32-bit field; 0 is no bit rate.
inline constexpr std::uint32_t kMaxVideoBitrateField = 0x3FFFFFFF;
// The field's text as a bit rate for the block (twice the number); none for an empty, non-numeric, zero or
// too large text.
bool ParseVideoBitrateField(const std::string& text, int& blockValue);

// "12.40Sec, 3.57MB, 2": duration in seconds (minutes above 60), bytes written and the video backlog, with
// a decimal point whatever the locale says.
std::string FormatRecordStatus(double durationSeconds, std::int64_t bytes, int queueLength);

// 0 for a stream delay of 1 s or less, 1 up to 9 s, 2 up to 19 s, 3 from 20 s.
int StreamQualityOfDelay(int seconds);
// "exellent, 2500 Kb/s" (the word as the program has always shown it).
std::string FormatBroadcastStatus(int quality, int kbits);

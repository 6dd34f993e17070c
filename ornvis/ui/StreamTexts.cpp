/*
 * Converts between the streaming numbers and what the user sees: default bit rates from the frame
 * size, a typed bit rate into the block's value, and counters into status text. Both default
 * functions look up the same table through StepOf, so picture and sound change at the same
 * heights.
 */
#include "ornvis/ui/StreamTexts.h"

#include <charconv>
#include <cstdio>
#include <locale>
#include <sstream>
#include <iomanip>

#include "include/BroadcastParameters.h"

namespace {

struct HeightStep {
  int upTo;
  int videoKbits;
  int audioBits;
};
// Must stay sorted by upTo, because StepOf takes the first row that holds the height: 720 gets
// 4000, 721 already 6000. The INT32_MAX row catches everything above 1440.
constexpr HeightStep kHeightSteps[] = {
    {240, 700, 65536},     {360, 1000, 98304},    {480, 2000, 131072},  {720, 4000, 196608},
    {1080, 6000, 196608},  {1440, 13000, 196608}, {INT32_MAX, 34000, 196608},
};

const HeightStep* StepOf(int width, int height) {
  // The width matters only here; a null result makes the callers use their fixed defaults.
  if (width == 0 || height == 0) return nullptr;
  for (const HeightStep& step : kHeightSteps)
    if (height <= step.upTo) return &step;
  return nullptr;
}

// printf's "%.2f" with a decimal point: GTK sets LC_NUMERIC from the environment.
std::string Fixed2(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(2) << value;
  return out.str();
}

}  // namespace

int GetDefaultVideoBitrate(const BroadcastParameters& block) {
  const HeightStep* step = StepOf(block.iWidth, block.iHeight);
  return step == nullptr ? 2500 : step->videoKbits;
}

int GetDefaultAudioBitrate(int width, int height) {
  const HeightStep* step = StepOf(width, height);
  return step == nullptr ? 131072 : step->audioBits;
}

int AudioBitrateIndex(int value) {
  for (int i = 0; i < static_cast<int>(std::size(kAudioBitrates)); ++i)
    if (kAudioBitrates[i].value == value) return i;
  return 0;
}

bool ParseVideoBitrateField(const std::string& text, int& blockValue) {
  std::uint64_t number = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, number);
  // from_chars accepts no sign or leading blank and reports overflow as an error; the end check
  // rejects leftovers such as "2500k". On failure blockValue stays unchanged.
  if (text.empty() || error != std::errc() || at != end) return false;
  if (number == 0 || number > kMaxVideoBitrateField) return false;
  // 2500 becomes 5000; the largest accepted number becomes 0x7FFFFFFE, which still fits an int.
  blockValue = static_cast<int>(number * 2);
  return true;
}

std::string FormatRecordStatus(double durationSeconds, std::int64_t bytes, int queueLength) {
  double duration = durationSeconds;
  const char* durationUnit = "Sec";
  // Exactly 60 stays "60.00Sec", while 90 becomes "1.50Min".
  if (duration > 60) {
    duration /= 60;
    durationUnit = "Min";
  }
  double size = static_cast<double>(bytes);
  const char* sizeUnit = "B";
  if (bytes >= 1048576) {
    size /= 1048576;
    // Exactly 1024 bytes still shows as "1024.00B"; KB begins at 1025.
    sizeUnit = "MB";
  } else if (bytes >= 1025) {
    size /= 1024;
    sizeUnit = "KB";
  }
  return Fixed2(duration) + durationUnit + ", " + Fixed2(size) + sizeUnit + ", " + std::to_string(queueLength);
}

int StreamQualityOfDelay(int seconds) {
  if (seconds <= 1) return 0;
  if (seconds < 10) return 1;
  if (seconds < 20) return 2;
  return 3;
}

std::string FormatBroadcastStatus(int quality, int kbits) {
  static const char* const kWords[] = {"exellent", "good", "normal", "bad"};
  const char* word = quality >= 0 && quality <= 3 ? kWords[quality] : kWords[3];
  return std::string(word) + ", " + std::to_string(kbits) + " Kb/s";
}

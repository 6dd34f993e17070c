/*
 * Turns a session's setting values into fixed strings, by table or comparison, with a null pointer
 * for a number outside the known set.
 */
#include "broadcast/SessionNames.h"

#include <cstring>

#include "include/BroadcastParameters.h"

const char* H264ProfileName(int profile) {
  static const char* const kNames[] = {"baseline", "main", "high", "high10", "high422", "high444"};
  // The value is the index, so the table must keep the order of the PROFILE_ constants.
  return profile >= PROFILE_BASELINE && profile <= PROFILE_HIGH444 ? kNames[profile] : nullptr;
}

const char* PixelFormatLabel(int format) {
  static const char* const kLabels[] = {"RGB24->YUV420", "BGR24->YUV420", "YUV420"};
  return format >= PIXEL_RGB24 && format <= PIXEL_YUV420 ? kLabels[format] : nullptr;
}

const char* VideoEncoderName(int encoder) {
  if (encoder == ENCODER_OPENH264) return "libopenh264";
  if (encoder == ENCODER_NVENC) return "h264_nvenc";
  return nullptr;
}

const char* MuxerNameOf(const char* formatName) {
  // The recording dialog names Matroska "mkv", which libavformat knows only as "matroska".
  if (formatName != nullptr && std::strcmp(formatName, "mkv") == 0) return "matroska";
  // Null and all other names come back as the caller's own pointer, which must outlive the use of
  // the result.
  return formatName;
}

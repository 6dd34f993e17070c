#pragma once
// What the audio decoder reads from an input media type: the codec, channels, rate, block size and private
// data. Types come from the splitter: a wave header (FORMAT_WaveFormatEx, also the extensible form) whose
// tag or subtype names the codec, Vorbis with its three headers (FORMAT_XiphFormat), or the splitter's
// generic type carrying the library codec id in front of the header.
#include <cstdint>
#include <vector>

#include "platform/dshow/core/AmMediaType.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AudioInputFormat {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int channels = 0;
  int sampleRate = 0;
  int blockAlign = 0;
  int bitsPerSample = 0;
  std::int64_t bitRate = 0;  // bits per second, the library's width
  std::vector<std::uint8_t> extradata;
};

// False for other major types, unknown codecs, missing or short blocks, private data said to run past the
// block, and sound without channels or rate.
bool ParseAudioInputType(const AM_MEDIA_TYPE& mt, AudioInputFormat* pFormat);

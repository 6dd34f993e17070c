#pragma once
// What the video decoder reads from an input media type: the codec (or, for uncompressed camera frames, the
// pixel layout), the picture size, the frame time and the codec's private data. Compressed types come from
// the splitter (FORMAT_VideoInfo, FORMAT_VideoInfo2, FORMAT_MPEGVideo, FORMAT_MPEG2Video) and cameras
// (MJPG); uncompressed ones are camera YUV formats in FORMAT_VideoInfo.
#include <cstdint>
#include <vector>

#include "platform/dshow/core/AmMediaType.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

struct VideoInputFormat {
  AVCodecID codec = AV_CODEC_ID_NONE;          // NONE for uncompressed frames
  AVPixelFormat rawFormat = AV_PIX_FMT_NONE;   // the layout of uncompressed frames
  bool swapChroma = false;                     // YV12: the I420 planes with V before U
  int width = 0;
  int height = 0;                              // always positive
  REFERENCE_TIME frameTime = 0;                // 100 ns, 0 when unknown
  std::vector<std::uint8_t> extradata;

  bool IsRaw() const { return codec == AV_CODEC_ID_NONE; }
};

// False for types the decoder cannot take: other major types, unknown codecs, missing or short format
// blocks, private data said to run past the block, empty or absurd sizes.
bool ParseVideoInputType(const AM_MEDIA_TYPE& mt, VideoInputFormat* pFormat);

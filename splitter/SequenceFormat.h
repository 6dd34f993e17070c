#pragma once
// What a video stream's configuration says of its pictures: the size and the sample aspect that an H.264 or
// HEVC sequence parameter set or an MPEG-2 sequence header declares. Read where new configuration arrives in
// the middle of a stream, so that the new media type has the size and shape of the pictures that follow.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/WinTypes.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

struct PictureFormat {
  std::uint32_t width = 0, height = 0;
  // The sample aspect; 1:1 where the configuration declares none.
  std::uint32_t aspectNum = 1, aspectDen = 1;
};

// The format declared by the first sequence set (or header) of data: H.264 and HEVC as a configuration
// record or in start-code form, MPEG-2 video as its sequence header with its extension. The data comes from
// the file: false when it holds no such set, or one that is cut short or out of any real range.
bool ReadPictureFormat(AVCodecID codec, const BYTE* data, std::size_t size, PictureFormat* out);

// The parameter-change record (size and sample aspect) that gives a media type the pictures data declares;
// empty when ReadPictureFormat cannot read it.
std::vector<std::uint8_t> PictureChangeRecord(AVCodecID codec, const BYTE* data, std::size_t size);

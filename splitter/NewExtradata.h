#pragma once
// New codec private data met in the middle of a stream (a joined recording whose H.264 parameter sets or AAC
// configuration change, a live stream that restarts its encoder) applied to an output media type: the format
// block is rebuilt around the new bytes as each codec's decoders expect them.
#include <cstddef>
#include <cstdint>

#include "platform/dshow/core/AmMediaType.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

// Rebuilds *mt's block for a stream of that codec around data. The data comes from the file: false, with *mt
// untouched, when the type's block is not one that can carry it (too short for its format, or a format that
// carries no private data) or when the data does not fit the block's size fields.
bool ApplyNewExtradata(AVCodecID codec, const std::uint8_t* data, std::size_t size, AM_MEDIA_TYPE* mt);

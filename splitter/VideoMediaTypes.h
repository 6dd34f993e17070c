#pragma once
// The media types a video stream offers, best first.
#include <string>
#include <vector>

#include "platform/dshow/core/AmMediaType.h"

extern "C" {
#include <libavformat/avformat.h>
}

// E_FAIL for a stream without width or height.
HRESULT BuildVideoMediaTypes(const AVFormatContext* ctx, const AVStream* st, const std::string& container,
                             std::vector<AM_MEDIA_TYPE>* mtypes);

// The frame duration in 100 ns the video headers carry (see the .cpp for the preference order).
REFERENCE_TIME VideoFrameTime(const AVStream* st, const std::string& container);

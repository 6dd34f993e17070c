#pragma once
// The media types a subtitle stream offers.
#include <string>
#include <vector>

#include "platform/dshow/core/AmMediaType.h"

extern "C" {
#include <libavformat/avformat.h>
}

// E_FAIL for DVB teletext. An MP4 timed-text stream that marks itself forced gets the forced disposition.
HRESULT BuildSubtitleMediaTypes(const AVFormatContext* ctx, AVStream* st, const std::string& container,
                                std::vector<AM_MEDIA_TYPE>* mtypes);

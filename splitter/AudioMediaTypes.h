#pragma once
// The media types an audio stream offers, best first: the precise codec types its decoders know, the main
// type, and last a generic type carrying the library codec id for decoders built on the same library.
#include <string>
#include <vector>

#include "platform/dshow/core/AmMediaType.h"

extern "C" {
#include <libavformat/avformat.h>
}

// E_FAIL for a stream without channel count or sample rate (AAC with a known bit rate excepted).
HRESULT BuildAudioMediaTypes(const AVStream* st, const std::string& container, std::vector<AM_MEDIA_TYPE>* mtypes);

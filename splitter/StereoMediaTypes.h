#pragma once
// The media types of the base view of a stereoscopic (MVC) H.264 video in a transport stream: an MVC
// decoder is offered both views in one sample before the plain H.264 types every decoder takes.
#include <vector>

#include "platform/dshow/core/AmMediaType.h"

extern "C" {
#include <libavcodec/codec_par.h>
}

// Puts in front of the base's types a copy of its start-code "H264" type with the extension's parameter sets
// after its own (subtype "AMVC"; profile and level from the extension's subset sequence parameter set), and,
// when the extension's private data holds an "mvcC" record, a type "MVC1" with the MVC parameter sets in
// front of that. Nothing changes when the base has no "H264" type.
// The subset set's profile and level become the base stream's own (base): the stream is both views, and
// its description names the stereo profile. The base's plain types keep its one-view profile.
void PrependStereoTypes(const AVCodecParameters* extension, AVCodecParameters* base,
                        std::vector<AM_MEDIA_TYPE>* mtypes);

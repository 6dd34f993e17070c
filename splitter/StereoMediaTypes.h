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
void PrependStereoTypes(const AVCodecParameters* extension, std::vector<AM_MEDIA_TYPE>* mtypes);

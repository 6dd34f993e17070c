#pragma once
// The settings calls each graph makes on the outside decoders before connecting them. The callers query the
// settings interface themselves (each logs its own failure text) and hand it here; the results of the
// video calls are ignored by every caller.
#include "include/OrnDecoderSettings.h"

enum class VideoDecoderCaller {
  ClipGraph,         // the clip graph
  PiPClip,           // the second clip of picture in picture
  WebcamCompressed,  // a webcam whose formats need the decoder
  ClipPreview,       // the preview of the picture-in-picture dialog: no calls
};

// Makes that caller's calls, in order.
void ApplyVideoDecoderSettings(IOrnVideoSettings* pSettings, VideoDecoderCaller caller);

// The clip graph's audio calls: every input format found off is switched on, then the bitstream
// configuration is set. Returns SetBitstreamConfig's result, which the caller logs when it fails.
HRESULT ApplyAudioDecoderSettings(IOrnAudioSettings* pSettings);

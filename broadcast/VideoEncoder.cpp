// The name lookup of the H.264 encoders: the library's own adapter first, then libavcodec.
#include "broadcast/VideoEncoder.h"

#include <cstring>

#include "broadcast/LavcVideoEncoder.h"
#include "broadcast/OpenH264Encoder.h"

// Turns a codec name or id into a new encoder object owned by the caller, or null when the lookup
// fails or the libavcodec wrapper has no codec context.
std::unique_ptr<CVideoEncoder> FindVideoEncoderByName(const char* name) {
  if (name != nullptr && std::strcmp(name, COpenH264Encoder::kName) == 0) return std::make_unique<COpenH264Encoder>();
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  // The name may belong to an encoder of another media type, such as audio, which counts as not
  // found.
  if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) return nullptr;
  auto encoder = std::make_unique<CLavcVideoEncoder>(codec);
  return encoder->Context() ? std::move(encoder) : nullptr;
}

std::unique_ptr<CVideoEncoder> FindVideoEncoderById(AVCodecID id) {
  const AVCodec* codec = avcodec_find_encoder(id);
  if (codec == nullptr) return nullptr;
  auto encoder = std::make_unique<CLavcVideoEncoder>(codec);
  return encoder->Context() ? std::move(encoder) : nullptr;
}

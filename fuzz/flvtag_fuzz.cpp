// The FLV tag builder: the tag of one packet (with the encoder's private data deciding between start-code
// and length-prefixed H.264), and the default buffer (metadata, the AVC configuration made from the
// encoder's parameter sets, the AAC configuration).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/FlvTag.h"
#include "fuzz/FuzzSupport.h"

namespace {

// An encoder context carrying only what the builder reads; freed with its private data.
struct EncoderContext {
  EncoderContext(FuzzedDataProvider& in, bool video) : ctx(avcodec_alloc_context3(nullptr)) {
    ctx->codec_type = video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    // The codecs the builder writes (H.264, AAC), and others it must refuse.
    ctx->codec_id = video ? in.PickValueInArray({AV_CODEC_ID_H264, AV_CODEC_ID_FLV1, AV_CODEC_ID_HEVC})
                          : in.PickValueInArray({AV_CODEC_ID_AAC, AV_CODEC_ID_MP3, AV_CODEC_ID_OPUS});
    // Sizes, rates and the time base take any value, zero and negative included; only the channel
    // count is held to a range, 1 to 8.
    ctx->width = in.ConsumeIntegral<int>();
    ctx->height = in.ConsumeIntegral<int>();
    ctx->sample_rate = in.ConsumeIntegral<int>();
    av_channel_layout_default(&ctx->ch_layout, in.ConsumeIntegralInRange(1, 8));
    ctx->time_base = {in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()};
    ctx->bit_rate = in.ConsumeIntegral<std::int64_t>();
    const std::vector<std::uint8_t> extra = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 512));
    if (!extra.empty()) {
      // Comes from the library's allocator because avcodec_free_context frees it with the context.
      // The zeroed padding is left out of extradata_size: 10 input bytes give a size of 10.
      ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(ctx->extradata, extra.data(), extra.size());
      ctx->extradata_size = static_cast<int>(extra.size());
    }
  }
  ~EncoderContext() { avcodec_free_context(&ctx); }
  // A copy would free the same context twice.
  EncoderContext(const EncoderContext&) = delete;
  EncoderContext& operator=(const EncoderContext&) = delete;
  AVCodecContext* ctx;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzQuietMediaLibraries();
  g_flagMpegRun = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The order of the Consume calls decides which input bytes become which field, so moving or
  // adding one changes what saved inputs mean.
  FuzzedDataProvider in(data, size);
  EncoderContext video(in, true);
  EncoderContext audio(in, false);

  AVDictionary* metadata = nullptr;
  for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i) {
    const std::string key = in.ConsumeRandomLengthString(64), value = in.ConsumeRandomLengthString(256);
    // With flags 0 a repeated key replaces the earlier value, and c_str() ends both strings at
    // their first zero byte.
    av_dict_set(&metadata, key.c_str(), value.c_str(), 0);
  }
  FlvHeaderSource source;
  // A null context stands for an absent stream, so the defaults are built with video, audio, both
  // or neither.
  source.video = in.ConsumeBool() ? video.ctx : nullptr;
  source.videoFrameRate = {in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()};
  source.audio = in.ConsumeBool() ? audio.ctx : nullptr;
  source.durationUs = in.ConsumeIntegral<std::int64_t>();
  source.metadata = metadata;
  FLVSTRUCT defaults(source);
  // Freed only after the defaults are built; source.metadata still holds the old pointer, so
  // source must not be used from here on.
  av_dict_free(&metadata);

  // This global outlives a run, so it is set from each input; a value left by an earlier one would
  // make results depend on the order of inputs.
  g_nLastDTS = in.ConsumeIntegral<std::int64_t>();
  const bool isVideo = in.ConsumeBool();
  const bool keyAllowed = in.ConsumeBool();
  const std::int64_t pts = in.ConsumeIntegral<std::int64_t>(), dts = in.ConsumeIntegral<std::int64_t>();
  const bool keyFrame = in.ConsumeBool();
  const std::vector<std::uint8_t> payload = in.ConsumeRemainingBytes<std::uint8_t>();
  AVPacket* packet = av_packet_alloc();
  // An empty payload or a failed allocation builds no tag; otherwise the packet has room for
  // exactly the bytes copied next.
  if (!payload.empty() && av_new_packet(packet, static_cast<int>(payload.size())) == 0) {
    std::memcpy(packet->data, payload.data(), payload.size());
    packet->pts = pts;
    packet->dts = dts;
    packet->flags = keyFrame ? AV_PKT_FLAG_KEY : 0;
    FLVSTRUCT tag(isVideo ? video.ctx : audio.ctx, packet, keyAllowed);
  }
  av_packet_free(&packet);
  return 0;
}

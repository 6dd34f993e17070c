#pragma once
// One FLV tag in memory, as the RTMP sender hands it to librtmp: either the tag of one encoded packet, or the
// "default" buffer (onMetaData plus the AVC and AAC sequence headers) that goes out before the first packet.
// The stream is tags only: no file header is ever produced. Every multi-byte field is big-endian.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

// Offset added to every tag time (0 when the sender starts) and the time of the last video key tag built.
extern std::atomic<std::int64_t> g_nLastDTS;
extern std::atomic<std::int64_t> g_nCurrentLastDTS;

// What the default buffer is made of; NULL encoders are streams the session does not have.
struct FlvHeaderSource {
  const AVCodecContext* video = nullptr;
  AVRational videoFrameRate{0, 0};  // the stream's real frame rate; 0/0 falls back to 1 / the time base
  const AVCodecContext* audio = nullptr;
  std::int64_t durationUs = 0;
  const AVDictionary* metadata = nullptr;
};

struct FLVSTRUCT {
  std::vector<std::uint8_t> start;  // the tag bytes, the trailing size included; empty for an empty tag
  std::int32_t length = 0;
  bool key = false;
  bool isVideo = false;
  std::int64_t time = 0;  // the header's time stamp (ms)
  std::int64_t dts = 0;   // the packet's DTS as given: the tag queue's ordering key
  std::int64_t pts = 0;   // the corrected PTS (ms): the sender's lateness check

  FLVSTRUCT() = default;
  // The tag of one packet of the stream `encoder` encodes; its DTS and PTS are clamped at 0 in place.
  FLVSTRUCT(const AVCodecContext* encoder, AVPacket* packet, bool keyAllowed);
  // The default buffer from the given streams.
  explicit FLVSTRUCT(const FlvHeaderSource& source);

  // The first data byte of an audio tag; 0 for a codec FLV cannot carry.
  static int get_audio_flags(const AVCodecContext* encoder);
  // 16-bit length and the bytes, no terminator.
  static void put_amf_string(std::vector<std::uint8_t>& out, const char* text);
  // Start-code form to 4-byte length-prefixed form.
  static void ff_avc_parse_nal_units(std::vector<std::uint8_t>& out, const std::uint8_t* data, int size);
  // The AVC decoder configuration record of the encoder's header data (nothing when it cannot be made).
  static void ff_isom_write_avcc(std::vector<std::uint8_t>& out, const std::uint8_t* data, int size);

 private:
  bool BuildPacket(const AVCodecContext* encoder, const AVPacket* packet);
  bool BuildDefault(const FlvHeaderSource& source);
};

// The FLV codec id of a video codec; 0 when FLV cannot carry it.
int FlvVideoCodecId(AVCodecID codec);
// The first start code (00 00 01) at or after p, or end.
const std::uint8_t* ff_avc_find_startcode(const std::uint8_t* p, const std::uint8_t* end);
// The default buffer of the running encode pipeline; empty once the encoder was told to stop.
std::unique_ptr<FLVSTRUCT> MakeDefaultBuffer();

/*
 * Builds the FLV byte stream in memory: a default buffer with the metadata tag and the codec
 * sequence headers, or one tag for each encoded packet. Both paths append to the same byte vector
 * through small big-endian writers, and sizes known only at the end are patched in afterwards.
 * H.264 data with start codes is rewritten with length prefixes, in the headers as in the packets.
 * Two shared time values let the tags of a later encoder run continue from where the previous one
 * stood.
 */
#include "broadcast/FlvTag.h"

#include <cstring>

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/MessageRoute.h"

// Offset added to each packet's time. ThreadMpeg sets it from g_nCurrentLastDTS once Transcode has
// returned, so it stays constant while one encoder run produces packets.
std::atomic<std::int64_t> g_nLastDTS{0};
std::atomic<std::int64_t> g_nCurrentLastDTS{0};

namespace {
constexpr int kTagHeaderSize = 11;
constexpr int kFlvAacCodecId = 10;

using Bytes = std::vector<std::uint8_t>;

void Put8(Bytes& out, unsigned value) { out.push_back(static_cast<std::uint8_t>(value)); }
void Put16(Bytes& out, unsigned value) {
  Put8(out, value >> 8);
  Put8(out, value);
}
void Put24(Bytes& out, unsigned value) {
  Put8(out, value >> 16);
  Put16(out, value);
}
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value >> 16);
  Put16(out, value);
}
void Patch24(Bytes& out, std::size_t at, unsigned value) {
  out[at] = static_cast<std::uint8_t>(value >> 16);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
  out[at + 2] = static_cast<std::uint8_t>(value);
}
void Patch32(Bytes& out, std::size_t at, std::uint32_t value) {
  Patch24(out, at + 1, value);
  out[at] = static_cast<std::uint8_t>(value >> 24);
}

// Type, data size, time (24 bits and the 8-bit extension), stream id 0.
void PutTagHeader(Bytes& out, unsigned type, unsigned dataSize, std::uint32_t time) {
  Put8(out, type);
  Put24(out, dataSize);
  Put24(out, time & 0xFFFFFF);
  // The high byte of the time follows its low 24 bits: 0x01020304 goes out as 02 03 04 01. The
  // mask keeps the top bit clear because FLV reads the time as signed.
  Put8(out, (time >> 24) & 0x7F);
  Put24(out, 0);
}

void PutAmfDouble(Bytes& out, const char* name, double value) {
  FLVSTRUCT::put_amf_string(out, name);
  Put8(out, 0x00);
  // The double's bit pattern is copied and sent high word first, as AMF expects: 1.0 becomes 3F F0
  // and six zero bytes.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  Put32(out, static_cast<std::uint32_t>(bits >> 32));
  Put32(out, static_cast<std::uint32_t>(bits));
}

void PutAmfBool(Bytes& out, const char* name, bool value) {
  FLVSTRUCT::put_amf_string(out, name);
  Put8(out, 0x01);
  Put8(out, value ? 1 : 0);
}

// Each NAL unit between start codes, without the zero bytes that precede the next start code.
template <typename Visit>
void ForEachNalUnit(const std::uint8_t* data, int size, Visit visit) {
  const std::uint8_t* end = data + size;
  const std::uint8_t* code = ff_avc_find_startcode(data, end);
  while (code < end) {
    const std::uint8_t* unit = code + 3;
    const std::uint8_t* next = ff_avc_find_startcode(unit, end);
    // The search finds the three-byte code, so the extra zero of a following 00 00 00 01 still
    // hangs on this unit. Trimming is harmless to the content, as a NAL unit never ends in a zero
    // byte.
    const std::uint8_t* unitEnd = next;
    while (unitEnd > unit && unitEnd[-1] == 0) --unitEnd;
    if (unitEnd > unit) visit(unit, static_cast<int>(unitEnd - unit));
    code = next;
  }
}

bool StartsWithStartCode(const std::uint8_t* data, int size) {
  if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) return true;
  return size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1;
}

// The metadata keys the script tag writes itself; a container entry of the same name would be a duplicate.
bool IsOwnMetadataKey(const char* key) {
  static const char* const kOwn[] = {"width",        "height",          "videodatarate",   "framerate",
                                     "videocodecid", "audiodatarate",   "audiosamplerate", "audiosamplesize",
                                     "stereo",       "audiocodecid",    "duration",        "onMetaData"};
  for (const char* own : kOwn)
    if (std::strcmp(key, own) == 0) return true;
  return false;
}

void PutVideoProperties(Bytes& out, const AVCodecContext* video, AVRational rate) {
  // Without a usable stream rate the inverse of the encoder's time base stands in: 1/25 gives 25.
  const double frameRate = rate.num != 0 && rate.den != 0 ? av_q2d(rate) : 1.0 / av_q2d(video->time_base);
  PutAmfDouble(out, "width", video->width);
  PutAmfDouble(out, "height", video->height);
  PutAmfDouble(out, "videodatarate", static_cast<double>(video->bit_rate) / 1024.0);
  PutAmfDouble(out, "framerate", frameRate);
  PutAmfDouble(out, "videocodecid", FlvVideoCodecId(video->codec_id));
}

void PutAudioProperties(Bytes& out, const AVCodecContext* audio) {
  PutAmfDouble(out, "audiodatarate", static_cast<double>(audio->bit_rate) / 1024.0);
  PutAmfDouble(out, "audiosamplerate", audio->sample_rate);
  PutAmfDouble(out, "audiosamplesize", audio->sample_fmt == AV_SAMPLE_FMT_U8 ? 8 : 16);
  PutAmfBool(out, "stereo", audio->ch_layout.nb_channels == 2);
  // From the codec, not the context's tag: the audio encoder of the pipeline never gets one.
  PutAmfDouble(out, "audiocodecid", audio->codec_id == AV_CODEC_ID_AAC ? kFlvAacCodecId : 0);
}

// The script tag onMetaData, its trailing size included.
void PutScriptTag(Bytes& out, const FlvHeaderSource& s) {
  const std::size_t tagStart = out.size();
  // Size 0 is a placeholder, patched below once the tag's data is complete.
  PutTagHeader(out, 0x12, 0, 0);
  Put8(out, 0x02);
  FLVSTRUCT::put_amf_string(out, "onMetaData");
  Put8(out, 0x08);
  const std::size_t countAt = out.size();
  Put32(out, 0);
  // Must match the properties written below: duration and filesize, five for video, five for
  // audio, so 12 with both, plus one per container entry. A new property needs its count here, and
  // its key in IsOwnMetadataKey.
  std::uint32_t count = 2 + (s.video ? 5 : 0) + (s.audio ? 5 : 0);
  // Integer division keeps whole seconds: 2900000 microseconds become 2. An unknown duration is
  // negative in FFmpeg and becomes 0.
  PutAmfDouble(out, "duration", s.durationUs > 0 ? static_cast<double>(s.durationUs / 1000000) : 0.0);
  if (s.video) PutVideoProperties(out, s.video, s.videoFrameRate);
  if (s.audio) PutAudioProperties(out, s.audio);
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(s.metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    if (IsOwnMetadataKey(entry->key)) {
      AvLogMy(nullptr, AV_LOG_DEBUG, "ignoring metadata for %s\n", entry->key);
      continue;
    }
    FLVSTRUCT::put_amf_string(out, entry->key);
    Put8(out, 0x02);
    FLVSTRUCT::put_amf_string(out, entry->value);
    ++count;
  }
  PutAmfDouble(out, "filesize", 0.0);
  // The empty name and the end marker 9 that close the AMF array.
  Put24(out, 0x000009);
  const std::size_t dataSize = out.size() - tagStart - kTagHeaderSize;
  Patch24(out, tagStart + 1, static_cast<unsigned>(dataSize));
  Patch32(out, countAt, count);
  // The trailing size counts the tag header too: 300 bytes of data give 311.
  Put32(out, static_cast<std::uint32_t>(kTagHeaderSize + dataSize));
}

void PutSequenceHeader(Bytes& out, const AVCodecContext* encoder) {
  const std::size_t tagStart = out.size();
  const bool video = encoder->codec_type == AVMEDIA_TYPE_VIDEO;
  PutTagHeader(out, video ? 9 : 8, 0, 0);
  if (video) {
    // Key frame (1) with codec 7, then packet type 0 for a sequence header and a composition time
    // of zero.
    Put8(out, 0x17);
    Put8(out, 0x00);
    Put24(out, 0);
    FLVSTRUCT::ff_isom_write_avcc(out, encoder->extradata, encoder->extradata_size);
  } else {
    Put8(out, 0xAF);
    Put8(out, 0x00);
    if (encoder->extradata_size > 0) out.insert(out.end(), encoder->extradata, encoder->extradata + encoder->extradata_size);
  }
  const std::size_t dataSize = out.size() - tagStart - kTagHeaderSize;
  Patch24(out, tagStart + 1, static_cast<unsigned>(dataSize));
  Put32(out, static_cast<std::uint32_t>(kTagHeaderSize + dataSize));
}
}  // namespace

// 0 means the codec cannot go into these tags; both building paths refuse it.
int FlvVideoCodecId(AVCodecID codec) { return codec == AV_CODEC_ID_H264 ? 7 : 0; }

// Returns `end` when no code is left, which is what ends the loop in ForEachNalUnit.
const std::uint8_t* ff_avc_find_startcode(const std::uint8_t* p, const std::uint8_t* end) {
  for (; end - p >= 3; ++p)
    if (p[0] == 0 && p[1] == 0 && p[2] == 1) return p;
  return end;
}

int FLVSTRUCT::get_audio_flags(const AVCodecContext* encoder) {
  // AAC always says 44 kHz, 16 bits, stereo: the real values travel in the AudioSpecificConfig.
  return encoder->codec_id == AV_CODEC_ID_AAC ? 0xAF : 0;
}

void FLVSTRUCT::put_amf_string(std::vector<std::uint8_t>& out, const char* text) {
  const std::size_t length = std::strlen(text);
  // The length takes two bytes and no terminating zero follows: "filesize" is 00 08 and its eight
  // letters.
  Put16(out, static_cast<unsigned>(length));
  out.insert(out.end(), text, text + length);
}

// Swaps each start code for a four-byte length: 00 00 00 01 65 88 84 becomes 00 00 00 03 65 88 84.
void FLVSTRUCT::ff_avc_parse_nal_units(std::vector<std::uint8_t>& out, const std::uint8_t* data, int size) {
  ForEachNalUnit(data, size, [&](const std::uint8_t* unit, int bytes) {
    Put32(out, static_cast<std::uint32_t>(bytes));
    out.insert(out.end(), unit, unit + bytes);
  });
}

void FLVSTRUCT::ff_isom_write_avcc(std::vector<std::uint8_t>& out, const std::uint8_t* data, int size) {
  if (data == nullptr || size < 7) return;
  // Extradata without a start code is taken as a finished configuration record and copied
  // unchanged.
  if (!StartsWithStartCode(data, size)) {
    out.insert(out.end(), data, data + size);
    return;
  }
  const std::uint8_t* sps = nullptr;
  const std::uint8_t* pps = nullptr;
  int spsSize = 0, ppsSize = 0;
  ForEachNalUnit(data, size, [&](const std::uint8_t* unit, int bytes) {
    // The low five bits hold the NAL type: 7 is a sequence parameter set, 8 a picture parameter
    // set. If several come, the last one is used.
    const int type = unit[0] & 0x1F;
    if (type == 7 && bytes >= 4) sps = unit, spsSize = bytes;  // profile, compatibility and level follow
    if (type == 8) pps = unit, ppsSize = bytes;
  });
  // Both sets are required, and each size must fit its 16-bit field; otherwise nothing is
  // appended.
  if (sps == nullptr || pps == nullptr || spsSize > 0xFFFF || ppsSize > 0xFFFF) return;
  Put8(out, 0x01);
  out.insert(out.end(), sps + 1, sps + 4);
  // The low two bits hold the length size minus one. 3 announces four-byte lengths and must agree
  // with the Put32 in ff_avc_parse_nal_units.
  Put8(out, 0xFF);
  // The low five bits count the sequence parameter sets: one.
  Put8(out, 0xE1);
  Put16(out, static_cast<unsigned>(spsSize));
  out.insert(out.end(), sps, sps + spsSize);
  Put8(out, 0x01);
  Put16(out, static_cast<unsigned>(ppsSize));
  out.insert(out.end(), pps, pps + ppsSize);
}

FLVSTRUCT::FLVSTRUCT(const AVCodecContext* encoder, AVPacket* packet, bool keyAllowed) {
  if (!g_flagMpegRun.load() || encoder == nullptr || packet == nullptr || packet->data == nullptr || packet->size <= 0)
    return;
  // The member keeps the encoder's own value, even a negative one. The clamping below changes the
  // caller's packet, and the tag is built from the clamped times.
  dts = packet->dts;
  if (packet->dts < 0) packet->dts = 0;
  if (packet->pts < 0) packet->pts = 0;
  pts = packet->pts;
  key = keyAllowed && (packet->flags & AV_PKT_FLAG_KEY) != 0;
  if (!BuildPacket(encoder, packet)) {
    start.clear();
    length = 0;
  }
}

bool FLVSTRUCT::BuildPacket(const AVCodecContext* encoder, const AVPacket* packet) {
  int first = 0, type = 0;
  if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
    isVideo = true;
    const int id = FlvVideoCodecId(encoder->codec_id);
    if (id == 0) {
      AvLogMy(nullptr, AV_LOG_ERROR, "video codec %X not compatible with flv\n", static_cast<unsigned>(encoder->codec_id));
      return false;
    }
    // With H.264 this gives 0x17 for a key frame and 0x27 for any other.
    first = id | (key ? 0x10 : 0x20);
    type = 9;
  } else if (encoder->codec_type == AVMEDIA_TYPE_AUDIO) {
    first = get_audio_flags(encoder);
    if (first == 0) return false;
    type = 8;
  } else {
    AvLogMy(nullptr, AV_LOG_ERROR, "Unknow type of codec for flv\n");
    return false;
  }
  const bool h264 = encoder->codec_id == AV_CODEC_ID_H264;
  const bool aac = encoder->codec_id == AV_CODEC_ID_AAC;
  Bytes payload;
  // A configuration record starts with version 1, and its packets already carry length prefixes.
  // Any other extradata means start codes, which FLV does not allow, so the packet is converted.
  if (h264 && encoder->extradata_size > 0 && encoder->extradata[0] != 1) {
    ff_avc_parse_nal_units(payload, packet->data, packet->size);
  } else {
    // Twelve set bits are the ADTS sync word. FLV carries raw AAC, its configuration being in the
    // sequence header, so such a packet is refused.
    if (aac && packet->size > 2 && packet->data[0] == 0xFF && (packet->data[1] & 0xF0) == 0xF0) {
      AvLogMy(nullptr, AV_LOG_ERROR, "malformated aac bitstream, use -absf aac_adtstoasc\n");
      return false;
    }
    payload.assign(packet->data, packet->data + packet->size);
  }
  // H.264 adds a packet type byte and a three-byte composition time, AAC only the type byte. An
  // H.264 payload of 1000 bytes gives a data size of 1005, a trailing size of 1016 and 1020 bytes
  // in all.
  const int extra = h264 ? 4 : (aac ? 1 : 0);
  const auto dataSize = static_cast<unsigned>(1 + extra + payload.size());
  // With an offset of 60000, a packet at 40 is stamped 60040.
  const std::uint32_t t = static_cast<std::uint32_t>(g_nLastDTS.load()) + static_cast<std::uint32_t>(packet->dts);
  time = t;
  // Only key packets move the value the next encoder run continues from.
  if (key) g_nCurrentLastDTS = t;
  start.reserve(dataSize + kTagHeaderSize + 4);
  PutTagHeader(start, static_cast<unsigned>(type), dataSize, t);
  Put8(start, static_cast<unsigned>(first));
  if (h264 || aac) Put8(start, 1);
  // The composition time is how much later the picture is shown than decoded: pts 120 and dts 40
  // give 80.
  if (h264) Put24(start, static_cast<unsigned>(packet->pts - packet->dts) & 0xFFFFFF);
  start.insert(start.end(), payload.begin(), payload.end());
  Put32(start, kTagHeaderSize + dataSize);
  length = static_cast<std::int32_t>(start.size());
  return true;
}

FLVSTRUCT::FLVSTRUCT(const FlvHeaderSource& source) {
  // A refused source leaves an empty buffer with length 0, never a partial header.
  if (!BuildDefault(source)) start.clear();
  length = static_cast<std::int32_t>(start.size());
}

bool FLVSTRUCT::BuildDefault(const FlvHeaderSource& source) {
  if (source.video != nullptr && FlvVideoCodecId(source.video->codec_id) == 0) {
    AvLogMy(nullptr, AV_LOG_ERROR, "video codec not compatible with flv\n");
    return false;
  }
  if (source.audio != nullptr && get_audio_flags(source.audio) == 0) return false;
  // Grows as needed: large parameter sets or metadata must never overrun a fixed buffer.
  start.reserve(2048);
  PutScriptTag(start, source);
  if (source.video != nullptr) PutSequenceHeader(start, source.video);
  if (source.audio != nullptr) PutSequenceHeader(start, source.audio);
  return true;
}

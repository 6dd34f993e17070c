#include "outside/decoders/AudioInputFormat.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "include/SplitterMediaTypes.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr WORD kWaveFormatExtensible = 0xFFFE;
constexpr std::size_t kExtensibleSize = 40;  // wave header, 22 bytes of extension
constexpr std::size_t kSubFormatOffset = 24;
constexpr int kMaxChannels = 64;
constexpr std::size_t kCodecBlockSize = 24;  // FORMAT_WaveFormatExCodec without its private data

// Integer and float PCM by sample size; the library has a codec for each.
AVCodecID PcmCodec(WORD tag, int bits) {
  if (tag == WAVE_FORMAT_IEEE_FLOAT) return bits == 64 ? AV_CODEC_ID_PCM_F64LE : bits == 32 ? AV_CODEC_ID_PCM_F32LE
                                                                                             : AV_CODEC_ID_NONE;
  switch (bits) {
    case 8: return AV_CODEC_ID_PCM_U8;
    case 16: return AV_CODEC_ID_PCM_S16LE;
    case 24: return AV_CODEC_ID_PCM_S24LE;
    case 32: return AV_CODEC_ID_PCM_S32LE;
    default: return AV_CODEC_ID_NONE;
  }
}

// The codec of a wave header's tag: the extensible form names it by its subformat's tag.
AVCodecID CodecOfWave(const AM_MEDIA_TYPE& mt, const WAVEFORMATEX& wfx) {
  WORD tag = wfx.wFormatTag;
  if (tag == kWaveFormatExtensible && mt.cbFormat >= kExtensibleSize) {
    GUID subFormat{};
    std::memcpy(&subFormat, mt.pbFormat + kSubFormatOffset, sizeof subFormat);
    tag = static_cast<WORD>(FourccOf(subFormat));
  }
  if (mt.subtype == MEDIASUBTYPE_AAC_ADTS) return AV_CODEC_ID_AAC;
  if (mt.subtype == MEDIASUBTYPE_DOLBY_AC3) return AV_CODEC_ID_AC3;
  if (mt.subtype == MEDIASUBTYPE_MPEG2_AUDIO) return AV_CODEC_ID_MP2;
  if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT) return PcmCodec(tag, wfx.wBitsPerSample);
  const AVCodecTag* const riff[] = {avformat_get_riff_audio_tags(), nullptr};
  AVCodecID id = av_codec_get_id(riff, tag);
  // Subtypes beyond the tag ("twos", "alac", ...) name the codec by their four characters.
  if (id == AV_CODEC_ID_NONE && FourccOf(mt.subtype) != 0) {
    const AVCodecTag* const mov[] = {avformat_get_mov_audio_tags(), nullptr};
    id = av_codec_get_id(mov, FourccOf(mt.subtype));
  }
  return id;
}

// The three Vorbis headers of a FORMAT_XiphFormat block, as the library's private data: a count of 2, the
// sizes of the first two in Xiph lacing, then the three headers back to back.
bool ParseXiphType(const AM_MEDIA_TYPE& mt, AudioInputFormat* pFormat) {
  constexpr std::size_t kXiphHeader = 24;
  if (mt.cbFormat < kXiphHeader) return false;
  std::uint32_t words[6] = {};
  std::memcpy(words, mt.pbFormat, sizeof words);
  const std::uint64_t headers = std::uint64_t{words[3]} + words[4] + words[5];
  if (words[0] == 0 || words[0] > kMaxChannels || words[1] == 0 || words[3] == 0 || words[4] == 0 ||
      headers > mt.cbFormat - kXiphHeader)
    return false;  // sizes said to run past the block
  AudioInputFormat f;
  f.codec = AV_CODEC_ID_VORBIS;
  f.channels = static_cast<int>(words[0]);
  f.sampleRate = static_cast<int>(words[1]);
  f.extradata.push_back(2);
  for (std::uint32_t size : {words[3], words[4]}) {
    for (; size >= 255; size -= 255) f.extradata.push_back(255);
    f.extradata.push_back(static_cast<std::uint8_t>(size));
  }
  f.extradata.insert(f.extradata.end(), mt.pbFormat + kXiphHeader, mt.pbFormat + kXiphHeader + headers);
  *pFormat = std::move(f);
  return true;
}

// The codec of an id read from a format block. The block's 32 bits may be any number, and an enumeration
// value outside the enumeration's range is undefined, so the id must name a codec the library describes
// before it becomes one.
bool KnownCodecId(int id, AVCodecID* codec) {
  for (const AVCodecDescriptor* d = avcodec_descriptor_next(nullptr); d != nullptr; d = avcodec_descriptor_next(d)) {
    if (static_cast<int>(d->id) != id) continue;
    *codec = d->id;
    return true;
  }
  return false;
}

}  // namespace

bool ParseAudioInputType(const AM_MEDIA_TYPE& mt, AudioInputFormat* pFormat) {
  if (mt.majortype != MEDIATYPE_Audio || mt.pbFormat == nullptr) return false;
  if (mt.formattype == FORMAT_XiphFormat) return ParseXiphType(mt, pFormat);
  std::size_t headerAt = 0;
  std::size_t extraAt = sizeof(WAVEFORMATEX);
  AVCodecID codec = AV_CODEC_ID_NONE;
  if (mt.formattype == FORMAT_WaveFormatExCodec) {
    // The library codec id, the wave header, two bytes that pad it to 24, then the private data.
    if (mt.cbFormat < kCodecBlockSize) return false;
    int id = 0;
    std::memcpy(&id, mt.pbFormat, sizeof id);
    if (!KnownCodecId(id, &codec)) return false;
    headerAt = sizeof(int);
    extraAt = kCodecBlockSize;
  } else if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX)) {
    return false;
  }
  WAVEFORMATEX wfx{};
  std::memcpy(&wfx, mt.pbFormat + headerAt, sizeof wfx);
  if (wfx.cbSize > mt.cbFormat - extraAt) return false;  // private data said to run past the block
  if (wfx.nChannels == 0 || wfx.nChannels > kMaxChannels || wfx.nSamplesPerSec == 0) return false;
  if (headerAt == 0) codec = CodecOfWave(mt, wfx);
  if (codec == AV_CODEC_ID_NONE || avcodec_find_decoder(codec) == nullptr) return false;

  AudioInputFormat f;
  f.codec = codec;
  f.channels = wfx.nChannels;
  f.sampleRate = static_cast<int>(wfx.nSamplesPerSec);
  f.blockAlign = wfx.nBlockAlign;
  f.bitsPerSample = wfx.wBitsPerSample;
  // In 64 bits: the splitter fills the byte rate from the file's declared bit rate, which may be anything.
  f.bitRate = std::int64_t{wfx.nAvgBytesPerSec} * 8;
  // The extensible form's 22 bytes describe the samples, not the codec.
  const bool extensible = wfx.wFormatTag == kWaveFormatExtensible;
  if (!extensible) f.extradata.assign(mt.pbFormat + extraAt, mt.pbFormat + extraAt + wfx.cbSize);
  *pFormat = std::move(f);
  return true;
}

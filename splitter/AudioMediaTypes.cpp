/*
 * Translates an FFmpeg audio stream into a list of DirectShow media types describing the same data
 * in different ways. BuildAudioMediaTypes first repairs tag, channels and rate into an
 * AudioParams, then takes subtype, tag and format type from the codec table, and lets the
 * resulting subtype choose the builder that lays out the format block. Codec-specific alternatives
 * are appended before the main type, and a generic type carrying the FFmpeg codec id comes last.
 * Entries must not share a format block, so a type is duplicated before it is changed and listed
 * again.
 */
#include "splitter/AudioMediaTypes.h"

#include <cstring>

#include "splitter/MediaFormatBlocks.h"
#include "splitter/MediaTypeUtil.h"
#include "splitter/SplitterGuids.h"
#include "splitter/XiphLacing.h"

namespace {

constexpr ULONG kAudioSampleSize = 256000;
constexpr int kProfileDtsHd = 50;  // DTS-HD profiles start here (high resolution, master audio, express)

struct AudioTableRow {
  AVCodecID codec;
  GUID subtype;
  int tag;  // -1: keep the stream's
  const GUID* format;
};

// The array parameter accepts only literals of exactly four characters, so shorter codes need
// their padding space, as in "MLP ".
constexpr DWORD Fcc(const char (&s)[5]) { return MakeFourcc(s[0], s[1], s[2], s[3]); }

// A tag of -1 leaves the stream's tag alone; any other value replaces it. Tags wider than 16 bits
// survive the trip through int and back to DWORD, but only their low half fits the wave header:
// 0xE923AABF is written as 0xAABF.
const AudioTableRow kAudioTable[] = {
    {AV_CODEC_ID_AC3, MEDIASUBTYPE_DOLBY_AC3, 0x2000, nullptr},
    {AV_CODEC_ID_AAC, FourccSubtype(0xFF), 0xFF, nullptr},
    {AV_CODEC_ID_AAC_LATM, MEDIASUBTYPE_LATM_AAC, 0x1FF, nullptr},
    {AV_CODEC_ID_DTS, MEDIASUBTYPE_WAVE_DTS, -1, nullptr},
    {AV_CODEC_ID_EAC3, MEDIASUBTYPE_DOLBY_DDPLUS, -1, nullptr},
    {AV_CODEC_ID_TRUEHD, MEDIASUBTYPE_DOLBY_TRUEHD, -1, nullptr},
    {AV_CODEC_ID_MLP, FourccSubtype(Fcc("MLP ")), static_cast<int>(Fcc("MLP ")), nullptr},
    {AV_CODEC_ID_VORBIS, MEDIASUBTYPE_Vorbis2, -1, &FORMAT_XiphFormat},
    {AV_CODEC_ID_MP1, FourccSubtype(0x50), 0x50, nullptr},
    {AV_CODEC_ID_MP2, MEDIASUBTYPE_MPEG2_AUDIO, 0x50, nullptr},
    {AV_CODEC_ID_MP3, FourccSubtype(0x55), 0x55, nullptr},
    {AV_CODEC_ID_PCM_BLURAY, MEDIASUBTYPE_BD_LPCM_AUDIO, -1, nullptr},
    {AV_CODEC_ID_PCM_DVD, MEDIASUBTYPE_DVD_LPCM_AUDIO, -1, nullptr},
    {AV_CODEC_ID_PCM_S16LE, MEDIASUBTYPE_PCM, 1, nullptr},
    {AV_CODEC_ID_PCM_S24LE, MEDIASUBTYPE_PCM, 1, nullptr},
    {AV_CODEC_ID_PCM_S32LE, MEDIASUBTYPE_PCM, 1, nullptr},
    {AV_CODEC_ID_PCM_S16LE_PLANAR, MEDIASUBTYPE_PCM, 1, nullptr},
    {AV_CODEC_ID_PCM_S24LE_PLANAR, MEDIASUBTYPE_PCM, 1, nullptr},
    {AV_CODEC_ID_PCM_S32LE_PLANAR, MEDIASUBTYPE_PCM, 1, nullptr},
    {AV_CODEC_ID_PCM_F32LE, MEDIASUBTYPE_IEEE_FLOAT, 3, nullptr},
    {AV_CODEC_ID_WMAV1, FourccSubtype(0x160), 0x160, nullptr},
    {AV_CODEC_ID_WMAV2, FourccSubtype(0x161), 0x161, nullptr},
    {AV_CODEC_ID_WMAPRO, FourccSubtype(0x162), 0x162, nullptr},
    {AV_CODEC_ID_ADPCM_IMA_AMV, FourccSubtype(Fcc("AMVA")), -1, nullptr},
    {AV_CODEC_ID_FLAC, MEDIASUBTYPE_FLAC_FRAMED, 0xF1AC, nullptr},
    {AV_CODEC_ID_COOK, FourccSubtype(Fcc("COOK")), 0x2004, nullptr},
    {AV_CODEC_ID_SIPR, FourccSubtype(Fcc("SIPR")), 0x130, nullptr},
    {AV_CODEC_ID_RA_288, FourccSubtype(Fcc("28_8")), 0x2003, nullptr},
    {AV_CODEC_ID_RA_144, FourccSubtype(Fcc("14_4")), 0x2002, nullptr},
    {AV_CODEC_ID_RALF, FourccSubtype(Fcc("RALF")), static_cast<int>(Fcc("RALF")), nullptr},
    {AV_CODEC_ID_ALAC, FourccSubtype(Fcc("alac")), -1, nullptr},
    {AV_CODEC_ID_MP4ALS, FourccSubtype(Fcc("ALS ")), -1, nullptr},
    {AV_CODEC_ID_OPUS, FourccSubtype(Fcc("OPUS")), -1, nullptr},
    {AV_CODEC_ID_NELLYMOSER, FourccSubtype(Fcc("NELL")), -1, nullptr},
    {AV_CODEC_ID_PCM_ALAW, FourccSubtype(0x6), 0x6, nullptr},
    {AV_CODEC_ID_PCM_MULAW, FourccSubtype(0x7), 0x7, nullptr},
    {AV_CODEC_ID_GSM_MS, FourccSubtype(0x31), 0x31, nullptr},
    {AV_CODEC_ID_ADPCM_MS, FourccSubtype(0x2), 0x2, nullptr},
    {AV_CODEC_ID_TRUESPEECH, FourccSubtype(0x22), 0x22, nullptr},
    {AV_CODEC_ID_TAK, MEDIASUBTYPE_TAK, -1, nullptr},
    {AV_CODEC_ID_S302M, FourccSubtype(Fcc("AES3")), -1, nullptr},
    {AV_CODEC_ID_PCM_S16BE, FourccSubtype(Fcc("twos")), -1, nullptr},
    {AV_CODEC_ID_PCM_S16BE_PLANAR, FourccSubtype(Fcc("twos")), -1, nullptr},
    {AV_CODEC_ID_PCM_S24BE, FourccSubtype(Fcc("in24")), -1, nullptr},
    {AV_CODEC_ID_PCM_S32BE, FourccSubtype(Fcc("in32")), -1, nullptr},
    {AV_CODEC_ID_QDM2, FourccSubtype(Fcc("QDM2")), 0x450, nullptr},
    {AV_CODEC_ID_ATRAC1, FourccSubtype(Fcc("ATRC")), 0x270, nullptr},
    {AV_CODEC_ID_ATRAC3, FourccSubtype(Fcc("ATRC")), 0x270, nullptr},
    {AV_CODEC_ID_ATRAC3P, MEDIASUBTYPE_ATRAC3P, static_cast<int>(0xE923AABFu), nullptr},
    {AV_CODEC_ID_DSD_LSBF, FourccSubtype(Fcc("DSDL")), -1, nullptr},
    {AV_CODEC_ID_DSD_MSBF, FourccSubtype(Fcc("DSDM")), -1, nullptr},
    {AV_CODEC_ID_DSD_LSBF_PLANAR, FourccSubtype(Fcc("DSD1")), -1, nullptr},
    {AV_CODEC_ID_DSD_MSBF_PLANAR, FourccSubtype(Fcc("DSD8")), -1, nullptr},
};

// Null is a normal answer: the caller then keeps the subtype it derived from the stream's tag.
const AudioTableRow* FindAudioRow(AVCodecID codec) {
  for (const AudioTableRow& row : kAudioTable)
    if (row.codec == codec) return &row;
  return nullptr;
}

// What the builder needs of the stream, with the repairs of the first steps applied.
struct AudioParams {
  const AVCodecParameters* par;
  // Starts as the container's codec tag, may be looked up from the codec id, and is last
  // overridden by the table row, so the builders must run after all three steps.
  DWORD tag;
  int channels;
  int rate;
};

// FFmpeg has no 24-bit sample format, so 24-bit audio arrives in 32-bit samples. Callers use this
// to decide whether bits_per_raw_sample should be consulted for the real depth.
bool Is32BitInt(const AVCodecParameters* par) {
  return par->format == AV_SAMPLE_FMT_S32 || par->format == AV_SAMPLE_FMT_S32P;
}

// The wave header with the private data after it, as every decoder without a special format expects it.
CFormatBlock GenericWaveBlock(const AudioParams& a) {
  const AVCodecParameters* par = a.par;
  const int extra = par->extradata ? par->extradata_size : 0;
  CFormatBlock block(sizeof(WAVEFORMATEX) + extra);
  auto* wfe = block.As<WAVEFORMATEX>();
  wfe->wFormatTag = static_cast<WORD>(a.tag);
  wfe->nChannels = static_cast<WORD>(a.channels ? a.channels : 2);
  wfe->nSamplesPerSec = static_cast<DWORD>(a.rate ? a.rate : 48000);
  wfe->nAvgBytesPerSec = static_cast<DWORD>(par->bit_rate / 8);
  // AAC has no fixed sample width or block size, so the header states 0 bits and byte alignment.
  // With 0 bits the fallback for the average byte rate further down also yields 0.
  if (par->codec_id == AV_CODEC_ID_AAC || par->codec_id == AV_CODEC_ID_AAC_LATM) {
    wfe->nBlockAlign = 1;
    wfe->wBitsPerSample = 0;
  } else {
    const int bytesPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(par->format));
    // The depth comes from the first source that knows it: the codec's fixed width, the
    // container's value, the raw depth of 32-bit samples, then the sample format. A lossless
    // 24-bit stream in S32 without a container value thus gets 24, not 32.
    int bits = av_get_bits_per_sample(par->codec_id);
    if (!bits) bits = par->bits_per_coded_sample;
    if (!bits && Is32BitInt(par)) bits = par->bits_per_raw_sample;
    if (!bits) bits = 8 * bytesPerSample;
    wfe->wBitsPerSample = static_cast<WORD>(bits);
    wfe->nBlockAlign = static_cast<WORD>(par->block_align > 0 ? par->block_align : bytesPerSample * wfe->nChannels);
  }
  // Without a bit rate the uncompressed rate stands in: 2 channels of 24 bits at 48000 Hz give
  // 288000 bytes per second. The 64-bit product keeps the multiplication from wrapping before the
  // division.
  if (wfe->nAvgBytesPerSec == 0)
    wfe->nAvgBytesPerSec = static_cast<DWORD>(std::int64_t(wfe->nChannels) * wfe->wBitsPerSample * wfe->nSamplesPerSec / 8);
  wfe->cbSize = static_cast<WORD>(extra);
  // The private data follows the header directly, and cbSize must give its length for a reader to
  // find its end.
  if (extra) std::memcpy(block.At(sizeof(WAVEFORMATEX)), par->extradata, extra);
  return block;
}

CFormatBlock Mpeg1WaveBlock(const AudioParams& a) {
  CFormatBlock block(sizeof(MPEG1WAVEFORMAT));
  auto* mpwf = block.As<MPEG1WAVEFORMAT>();
  const std::int64_t bitRate = a.par->bit_rate;
  const std::int64_t rate = a.rate ? a.rate : 48000;
  const bool layer1 = a.par->codec_id == AV_CODEC_ID_MP1;
  mpwf->wfx.wFormatTag = 0x50;
  mpwf->wfx.nChannels = static_cast<WORD>(a.channels);
  mpwf->wfx.nSamplesPerSec = static_cast<DWORD>(rate);
  mpwf->wfx.nAvgBytesPerSec = static_cast<DWORD>(bitRate / 8);
  mpwf->wfx.nBlockAlign = static_cast<WORD>(layer1 ? 4 * (12 * bitRate / rate) : 144 * bitRate / rate);
  // The extension is the 40-byte MPEG1WAVEFORMAT less the 18-byte WAVEFORMATEX.
  mpwf->wfx.cbSize = 22;
  mpwf->fwHeadLayer = layer1 ? 1 : 2;
  mpwf->dwHeadBitrate = static_cast<DWORD>(bitRate);
  mpwf->fwHeadMode = a.channels == 1 ? 8 : 4;
  return block;
}

// The channel-assignment code of Blu-ray LPCM for a layout mask.
BYTE BlurayChannelAssignment(std::uint64_t mask) {
  if (mask >> 32) return 0;
  // Layouts must match exactly: 5.1 with side speakers (0x60F) is 9, whereas a mask outside the
  // list gets 0.
  switch (mask) {
    case 0x4: return 1;
    case 0x3: return 3;
    case 0x7: return 4;
    case 0x103: return 5;
    case 0x107: return 6;
    case 0x603: return 7;
    case 0x607: return 8;
    case 0x60F: return 9;
    case 0x637: return 10;
    case 0x63F: return 11;
    default: return 0;
  }
}

// The layout's union holds a mask only in native order; for a custom order the same bytes are a
// pointer, so 0 is returned instead of reading them.
std::uint64_t ChannelMask(const AVCodecParameters* par) {
  return par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
}

// Borrows the fixed header of the generic block but drops the stream's private data, putting a
// single channel-assignment byte in its place. That is why cbSize is rewritten to 1 after the
// copy.
CFormatBlock BlurayLpcmBlock(const AudioParams& a) {
  CFormatBlock generic = GenericWaveBlock(a);
  CFormatBlock block(sizeof(WAVEFORMATEX) + 1);
  std::memcpy(block.At(0), generic.Data(), sizeof(WAVEFORMATEX));
  block.As<WAVEFORMATEX>()->cbSize = 1;
  *block.At(sizeof(WAVEFORMATEX)) = BlurayChannelAssignment(ChannelMask(a.par));
  return block;
}

CFormatBlock PcmBlock(const AudioParams& a, const GUID& subtype) {
  const AVCodecParameters* par = a.par;
  int bits = 8 * av_get_bytes_per_sample(static_cast<AVSampleFormat>(par->format));
  const int rawDepth = par->bits_per_raw_sample;
  // The real depth picks the container width: up to 16 bits use 16, 17 to 24 use 24, and more use
  // 32. A 20-bit stream is therefore described as 24-bit, with blocks of 6 bytes in stereo.
  if (Is32BitInt(par) && rawDepth > 0) bits = rawDepth >= 25 ? 32 : rawDepth <= 16 ? 16 : 24;
  const WORD blockAlign = static_cast<WORD>(bits * a.channels / 8);
  std::uint64_t mask = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? (par->ch_layout.u.mask & 0xFFFFFFFF) : 0;
  // A missing mask is filled with FFmpeg's default layout for the channel count, then with front
  // left and right (3) for stereo or front centre (4) for mono. If it is still 0, the plain header
  // is used, since the extensible one would have no speakers to name.
  if (mask == 0 && a.channels > 2) {
    AVChannelLayout fallback{};
    av_channel_layout_default(&fallback, a.channels);
    mask = fallback.order == AV_CHANNEL_ORDER_NATIVE ? (fallback.u.mask & 0xFFFFFFFF) : 0;
  }
  if (mask == 0 && a.channels == 2) mask = 3;
  if (mask == 0 && a.channels == 1) mask = 4;
  // 16-bit stereo at 48000 Hz still fits the plain header; going beyond any one of these limits
  // calls for the extensible one.
  const bool extensible = (bits > 16 || a.rate > 48000 || a.channels > 2) && mask != 0;

  CFormatBlock block(extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX));
  auto* wfe = block.As<WAVEFORMATEX>();
  wfe->wFormatTag = static_cast<WORD>(extensible ? WAVE_FORMAT_EXTENSIBLE : a.tag);
  wfe->nChannels = static_cast<WORD>(a.channels);
  wfe->nSamplesPerSec = static_cast<DWORD>(a.rate);
  wfe->wBitsPerSample = static_cast<WORD>(bits);
  wfe->nBlockAlign = blockAlign;
  wfe->nAvgBytesPerSec = static_cast<DWORD>(a.rate) * blockAlign;
  if (extensible) {
    auto* wfex = block.As<WAVEFORMATEXTENSIBLE>();
    wfe->cbSize = 22;
    // The valid bits keep the true depth even when the container is wider: 20 valid bits in a
    // 24-bit sample.
    wfex->Samples.wValidBitsPerSample = static_cast<WORD>(Is32BitInt(par) && rawDepth > 0 ? rawDepth : bits);
    wfex->dwChannelMask = static_cast<DWORD>(mask);
    // The format tag now only says extensible, so the sub-format is what tells integer PCM from
    // float.
    wfex->SubFormat = subtype;
  }
  return block;
}

// The laced Vorbis headers as the Xiph format block; false unless exactly three headers are laced.
bool XiphBlock(const AudioParams& a, CFormatBlock* block) {
  std::vector<XiphPacket> headers;
  if (!a.par->extradata || !SplitXiphLacing(a.par->extradata, a.par->extradata_size, &headers) ||
      headers.size() != 3)
    return false;
  // The sizes are summed first so that the block is sized once; the headers are then packed back
  // to back behind the struct in their original order, and HeaderSize lets a reader split them
  // again.
  std::size_t total = 0;
  for (const XiphPacket& h : headers) total += h.size;
  block->Resize(sizeof(VORBISFORMAT2) + total);
  auto* vf2 = block->As<VORBISFORMAT2>();
  vf2->Channels = static_cast<DWORD>(a.channels);
  vf2->SamplesPerSec = static_cast<DWORD>(a.rate);
  vf2->BitsPerSample = static_cast<DWORD>(8 * av_get_bytes_per_sample(static_cast<AVSampleFormat>(a.par->format)));
  std::size_t at = sizeof(VORBISFORMAT2);
  for (int i = 0; i < 3; ++i) {
    vf2->HeaderSize[i] = static_cast<DWORD>(headers[i].size);
    std::memcpy(block->At(at), headers[i].data, headers[i].size);
    at += headers[i].size;
  }
  return true;
}

// Carries no Vorbis headers, unlike XiphBlock. Just the average bit rate is filled in from the
// stream; both bounds stay at -1.
CFormatBlock VorbisInfoBlock(const AudioParams& a) {
  CFormatBlock block(sizeof(VORBISFORMAT));
  auto* vf = block.As<VORBISFORMAT>();
  vf->nChannels = static_cast<DWORD>(a.channels);
  vf->nSamplesPerSec = static_cast<DWORD>(a.rate);
  vf->nMinBitsPerSec = -1;
  vf->nAvgBitsPerSec = static_cast<DWORD>(a.par->bit_rate);
  vf->nMaxBitsPerSec = -1;
  vf->fQuality = 0;
  return block;
}

// Splits the generic block in two: its fixed header goes into the wfex member and its private data
// behind the whole struct. The offsets come from the struct, so the copy does not depend on where
// wfex sits in it.
CFormatBlock CodecBlock(const AudioParams& a) {
  const CFormatBlock wave = GenericWaveBlock(a);
  const std::size_t extra = wave.Size() - sizeof(WAVEFORMATEX);
  CFormatBlock block(sizeof(WAVEFORMATEXCODEC) + extra);
  block.As<WAVEFORMATEXCODEC>()->nCodecId = a.par->codec_id;
  std::memcpy(block.At(offsetof(WAVEFORMATEXCODEC, wfex)), wave.Data(), sizeof(WAVEFORMATEX));
  if (extra) std::memcpy(block.At(sizeof(WAVEFORMATEXCODEC)), wave.Data() + sizeof(WAVEFORMATEX), extra);
  return block;
}

void SetBlock(AM_MEDIA_TYPE& mt, const CFormatBlock& block) { SetFormatBlock(mt, block.Data(), block.Size()); }

// A block too short for a wave header, or an absent one, is left alone.
void SetWaveTag(AM_MEDIA_TYPE& mt, DWORD tag) {
  if (mt.cbFormat >= sizeof(WAVEFORMATEX)) reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->wFormatTag = static_cast<WORD>(tag);
}

// The codec-specific types that come before the main type, and the main type's final subtype.
void AddCodecTypes(const AudioParams& a, const std::string& container, AM_MEDIA_TYPE& mt,
                   std::vector<AM_MEDIA_TYPE>* mtypes) {
  const AVCodecParameters* par = a.par;
  switch (par->codec_id) {
    case AV_CODEC_ID_FLAC: {
      auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat);
      if (wfe) {
        wfe->nBlockAlign = 1;
        // Replaces any compressed bit rate with the uncompressed one: 16-bit stereo at 44100 Hz
        // becomes 176400 bytes per second.
        wfe->nAvgBytesPerSec = static_cast<DWORD>(std::int64_t(wfe->nChannels) * wfe->wBitsPerSample * wfe->nSamplesPerSec / 8);
      }
      mtypes->push_back(DuplicateMediaType(mt));
      mt.subtype = MEDIASUBTYPE_FLAC;
      break;
    }
    case AV_CODEC_ID_EAC3:
      mtypes->push_back(DuplicateMediaType(mt));
      mt.subtype = MEDIASUBTYPE_DOLBY_DDPLUS_ALT;
      break;
    case AV_CODEC_ID_DTS:
      // The tag has to be set before the copy below, so that the DTS-HD entry carries it as well.
      SetWaveTag(mt, 0x2001);
      if (par->profile >= kProfileDtsHd) {
        mtypes->push_back(DuplicateMediaType(mt));
        mtypes->back().subtype = MEDIASUBTYPE_DTS_HD;
      }
      mt.subtype = MEDIASUBTYPE_WAVE_DTS;
      break;
    case AV_CODEC_ID_TRUEHD:
      mtypes->push_back(DuplicateMediaType(mt));
      mt.subtype = MEDIASUBTYPE_DOLBY_TRUEHD_ALT;
      break;
    case AV_CODEC_ID_AAC: {
      AM_MEDIA_TYPE adts = DuplicateMediaType(mt);
      adts.subtype = MEDIASUBTYPE_AAC_ADTS;
      const bool mpeg = container == "mpeg" || container == "mpegts";
      // MPEG streams without extradata get a bare wave header in the ADTS entry, with cbFormat and
      // cbSize shortened together so that they agree.
      if (mpeg && (par->extradata == nullptr || par->extradata_size == 0) && adts.cbFormat >= sizeof(WAVEFORMATEX)) {
        adts.cbFormat = sizeof(WAVEFORMATEX);
        reinterpret_cast<WAVEFORMATEX*>(adts.pbFormat)->cbSize = 0;
      }
      SetWaveTag(adts, 0x4441);
      // Pushed without another duplicate: adts is already a separate copy, and its block now
      // belongs to the list. The raw AAC type follows with its own tag.
      mtypes->push_back(adts);
      SetWaveTag(mt, 0xFF);
      mt.subtype = FourccSubtype(0xFF);
      break;
    }
    // Two tags for the same data: the copy keeps 0x1FF from the table, and the main type switches
    // to 0x1602 along with its alternative subtype.
    case AV_CODEC_ID_AAC_LATM:
      mtypes->push_back(DuplicateMediaType(mt));
      SetWaveTag(mt, 0x1602);
      mt.subtype = MEDIASUBTYPE_LATM_AAC_ALT;
      break;
    default: break;
  }
}

}  // namespace

HRESULT BuildAudioMediaTypes(const AVStream* st, const std::string& container, std::vector<AM_MEDIA_TYPE>* mtypes) {
  const AVCodecParameters* par = st->codecpar;
  AudioParams a{par, par->codec_tag, par->ch_layout.nb_channels, par->sample_rate};
  // Tags 0 and 1 say too little about the codec, so FFmpeg's RIFF table is searched by codec id;
  // an MP3 stream then gets 0x55. The list of tables must end with a null pointer.
  if (a.tag == 0 || a.tag == 1) {
    const AVCodecTag* const riff[] = {avformat_get_riff_audio_tags(), nullptr};
    a.tag = av_codec_get_tag(riff, par->codec_id);
  }
  // AAC with a known bit rate is the one case let through with missing parameters, and both are
  // then set to 2 channels at 48000 Hz. Any other codec fails here, before anything has been added
  // to mtypes.
  if (a.channels == 0 || a.rate == 0) {
    if (par->codec_id != AV_CODEC_ID_AAC || par->bit_rate <= 0) return E_FAIL;
    a.channels = 2;
    a.rate = 48000;
  }

  AM_MEDIA_TYPE mt = MakeMediaType(MEDIATYPE_Audio, FourccSubtype(a.tag), FORMAT_WaveFormatEx, nullptr, 0);
  mt.lSampleSize = kAudioSampleSize;
  // The row wins over the subtype built from the tag above, which remains only for codecs the
  // table does not list.
  if (const AudioTableRow* row = FindAudioRow(par->codec_id)) {
    mt.subtype = row->subtype;
    if (row->tag != -1) a.tag = static_cast<DWORD>(row->tag);
    if (row->format) mt.formattype = *row->format;
  }
  if (par->codec_id == AV_CODEC_ID_PCM_F64LE && a.tag == MKTAG('f', 'l', '6', '4')) mt.subtype = MEDIASUBTYPE_PCM_FL64;

  if (mt.subtype == FourccSubtype(0x50)) {
    SetBlock(mt, Mpeg1WaveBlock(a));
  } else if (mt.subtype == MEDIASUBTYPE_BD_LPCM_AUDIO) {
    SetBlock(mt, BlurayLpcmBlock(a));
    // Both Blu-ray LPCM entries have identical format blocks and differ in subtype alone.
    mtypes->push_back(DuplicateMediaType(mt));
    mt.subtype = MEDIASUBTYPE_HDMV_LPCM_AUDIO;
  } else if ((mt.subtype == MEDIASUBTYPE_PCM || mt.subtype == MEDIASUBTYPE_IEEE_FLOAT) &&
             a.tag != WAVE_FORMAT_EXTENSIBLE) {
    SetBlock(mt, PcmBlock(a, mt.subtype));
  } else if (mt.formattype == FORMAT_XiphFormat) {
    CFormatBlock xiph(0);
    // Compared as a prefix because FFmpeg's name can list several formats, such as
    // "matroska,webm".
    const bool xiphContainer = container.rfind("matroska", 0) == 0 || container.rfind("ogg", 0) == 0;
    if (xiphContainer && XiphBlock(a, &xiph)) {
      SetBlock(mt, xiph);
      // The entry with the laced headers is saved first, since mt is then rewritten into the older
      // Vorbis form, which has none.
      mtypes->push_back(DuplicateMediaType(mt));
      mt.subtype = MEDIASUBTYPE_Vorbis;
      mt.formattype = FORMAT_VorbisInfo;
      SetBlock(mt, VorbisInfoBlock(a));
    } else {
      SetBlock(mt, GenericWaveBlock(a));
    }
  } else {
    SetBlock(mt, GenericWaveBlock(a));
    // The 22 bytes are 2 of valid bits, 4 of channel mask and a 16-byte GUID, so the copy from
    // offset 6 ends exactly at the checked size.
    if (a.tag == WAVE_FORMAT_EXTENSIBLE && par->extradata_size >= 22)
      std::memcpy(&mt.subtype, par->extradata + 6, sizeof(GUID));  // the extensible header's sub-format
    AddCodecTypes(a, container, mt, mtypes);
  }
  mtypes->push_back(mt);

  // Added for every stream that gets this far, whichever branch ran, so even a codec without a
  // table row can be identified by its FFmpeg id.
  AM_MEDIA_TYPE generic = MakeMediaType(MEDIATYPE_Audio, SUBTYPE_CODEC_AUDIO, FORMAT_WaveFormatExCodec, nullptr, 0);
  generic.lSampleSize = kAudioSampleSize;
  SetBlock(generic, CodecBlock(a));
  mtypes->push_back(generic);
  return S_OK;
}

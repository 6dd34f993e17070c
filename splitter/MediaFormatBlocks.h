#pragma once
// Format blocks of the splitter's media types beyond platform/dshow/core/FormatRecords.h, laid out as the
// decoders read them (little-endian, packed where the platform packs).
#include <cstddef>

#include "platform/dshow/core/FormatRecords.h"

inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  union {
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples;
  DWORD dwChannelMask;
  GUID SubFormat;
};

struct MPEG1WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD fwHeadLayer;
  DWORD dwHeadBitrate;
  WORD fwHeadMode;
  WORD fwHeadModeExt;
  WORD wHeadEmphasis;
  WORD fwHeadFlags;
  DWORD dwPTSLow;
  DWORD dwPTSHigh;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40 && offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask) == 20);
static_assert(offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 24);
static_assert(sizeof(MPEG1WAVEFORMAT) == 40 && offsetof(MPEG1WAVEFORMAT, dwHeadBitrate) == 20);

// FORMAT_WaveFormatExCodec: the library codec id, then the wave header; private data from byte 24.
struct WAVEFORMATEXCODEC {
  int nCodecId;
  WAVEFORMATEX wfex;
  BYTE padding[2];
};
static_assert(sizeof(WAVEFORMATEXCODEC) == 24 && offsetof(WAVEFORMATEXCODEC, wfex) == 4);

// FORMAT_XiphFormat: followed by the three headers back to back.
struct VORBISFORMAT2 {
  DWORD Channels;
  DWORD SamplesPerSec;
  DWORD BitsPerSample;
  DWORD HeaderSize[3];
};
static_assert(sizeof(VORBISFORMAT2) == 24);

// FORMAT_VorbisInfo.
struct VORBISFORMAT {
  DWORD nChannels;
  DWORD nSamplesPerSec;
  int nMinBitsPerSec;
  DWORD nAvgBitsPerSec;
  int nMaxBitsPerSec;
  DWORD fQuality;
};
static_assert(sizeof(VORBISFORMAT) == 24);

// SUBTITLE_INFO_FORMAT: followed by the codec private data (or the VobSub index text).
struct SubtitleInfoBlock {
  DWORD dwOffset;         // where the data after the block starts: sizeof(SubtitleInfoBlock)
  char IsoLang[4];        // ISO 639-2, zero-terminated
  WCHAR TrackName[256];   // zero-terminated, so at most 255 characters
};
static_assert(sizeof(SubtitleInfoBlock) == 520 && offsetof(SubtitleInfoBlock, TrackName) == 8);

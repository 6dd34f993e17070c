#pragma once
// ITrackInfo: track records for players, over the video, audio and subtitle lists in that order (pseudo
// streams included). The records are packed little-endian layouts players read byte by byte.
#include <cstdint>

#include "splitter/DemuxerInterfaces.h"

#pragma pack(push, 1)
struct TrackElement {
  std::uint16_t Size;  // 27
  std::uint8_t Type;   // 1 video, 2 audio, 17 subtitle, 0 other
  std::uint32_t FlagDefault;
  std::uint32_t FlagForced;
  std::uint32_t FlagLacing;
  std::uint32_t MinCache;
  std::uint32_t MaxCache;
  char Language[4];
};
struct TrackExtendedInfoVideo {
  std::uint16_t Size;  // 24
  std::uint32_t Interlaced;
  std::uint32_t PixelWidth;
  std::uint32_t PixelHeight;
  std::uint32_t DisplayWidth;
  std::uint32_t DisplayHeight;
  std::uint8_t DisplayUnit;
  std::uint8_t AspectRatioType;
};
struct TrackExtendedInfoAudio {
  std::uint16_t Size;  // 18
  float SamplingFreq;
  float OutputSamplingFrequency;
  std::uint32_t Channels;
  std::uint32_t BitDepth;
};
#pragma pack(pop)
static_assert(sizeof(TrackElement) == 27 && sizeof(TrackExtendedInfoVideo) == 24 &&
              sizeof(TrackExtendedInfoAudio) == 18);

struct ITrackInfo : IUnknown {
  virtual UINT GetTrackCount() = 0;
  // FALSE for an unknown track and for "No subtitles".
  virtual BOOL GetTrackInfo(UINT aTrackIdx, TrackElement* pStructureToFill) = 0;
  // pStructureToFill: a TrackExtendedInfoVideo or TrackExtendedInfoAudio, by the track's type.
  virtual BOOL GetTrackExtendedInfo(UINT aTrackIdx, void* pStructureToFill) = 0;
  virtual BSTR GetTrackCodecID(UINT aTrackIdx) = 0;  // always null
  virtual BSTR GetTrackName(UINT aTrackIdx) = 0;
  virtual BSTR GetTrackCodecName(UINT aTrackIdx) = 0;
  virtual BSTR GetTrackCodecInfoURL(UINT aTrackIdx) = 0;      // always null
  virtual BSTR GetTrackCodecDownloadURL(UINT aTrackIdx) = 0;  // always null
};

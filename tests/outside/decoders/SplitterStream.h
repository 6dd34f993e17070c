#pragma once
// A stream of a media file as the splitter gives it to a decoder: the media types its output pin offers,
// best first, and the packets of the stream with their times. Kept apart from the filter-side test code:
// the splitter's headers and the platform's result codes cannot share a translation unit.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dshow/core/MediaType.h"

inline constexpr REFERENCE_TIME kNoTime = INT64_MIN;

struct TestPacket {
  std::vector<BYTE> bytes;
  REFERENCE_TIME start = kNoTime;  // may be negative: priming samples before the start
  bool syncPoint = true;
  bool flushBefore = false;        // a seek upstream: the stream is flushed before this packet
  REFERENCE_TIME segmentBefore = kNoTime;  // when set, a new segment from that place starts before this packet
  CMediaType typeChange;           // when valid, the new type travels with this packet (in-band change)
};

struct DemuxedStream {
  std::vector<CMediaType> types;  // the splitter's list, best first
  std::vector<TestPacket> packets;
};

// The first video (or audio) stream of the file as the splitter's demuxer gives it; no types when the
// file cannot be opened.
DemuxedStream DemuxFirstStream(const std::string& path, bool video);

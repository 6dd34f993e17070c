#pragma once
// The demuxer's own chapter list. It is filled once when a source opens, from the container's chapters or
// from a cue sheet, and only read afterwards, so readers on any thread need no lock and the library's
// private chapter calls are never needed.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

extern "C" {
#include <libavformat/avformat.h>
}

struct DemuxerChapter {
  std::int64_t id = 0;
  REFERENCE_TIME start = 0;  // 100 ns
  REFERENCE_TIME end = 0;    // 100 ns
  std::string title;         // UTF-8
};

// The context's chapters converted to 100 ns.
std::vector<DemuxerChapter> ChaptersFromContext(const AVFormatContext* ctx);

// When the container metadata has "CUESHEET" (any case) and the sheet parses, replaces *chapters by the sheet's
// tracks (id = track number, start = end = its time, "NN. Performer - Title") and gives the container the
// sheet's title and performer ("artist") where it has none. True when the sheet was used.
bool ApplyCueSheet(AVFormatContext* ctx, std::vector<DemuxerChapter>* chapters);

#pragma once
// The texts the splitter shows for a stream: the codec text, the full description (a stream's codecInfo)
// and the track name.
#include <string>

#include "splitter/StreamMarks.h"

extern "C" {
#include <libavformat/avformat.h>
}

// "h264 high L4.1", "aac lc", "ac3", or "XVID / 0x44495658" for a codec the library does not know.
std::string GetCodecText(const AVCodecParameters* par);
// "A: Main [ger] (ac3, 48000 Hz, 5.1(side), 448 kb/s) [default]" and the like.
std::string GetStreamDescription(const AVStream* st, const StreamMarks& marks = {});
// The stream's title, else its handler name unless it is a muxer's default one; empty when none.
std::string GetStreamTrackName(const AVStream* st);

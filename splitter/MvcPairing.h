#pragma once
// The two views of a stereoscopic (MVC) video in a transport stream: the H.264 base view every decoder
// shows, and the extension view an MVC decoder adds to it. Found once at open.
extern "C" {
#include <libavformat/avformat.h>
}

struct MvcPair {
  int base = -1;       // stream index of the base view; -1 when there is no pair
  int extension = -1;  // stream index of the extension view; -1 when there is no pair
  bool Found() const { return base >= 0 && extension >= 0; }
};

// The base is an H.264 stream of 1920x1080 or 1280x720, the extension the one MVC stream, which must carry
// its parameter sets. Of two bases the one in a program wins; a tie, or a second MVC stream, is no pair.
MvcPair FindMvcPair(const AVFormatContext* ctx, bool mpegts);

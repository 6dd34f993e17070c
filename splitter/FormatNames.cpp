/*
 * Maps library format names to display names through a small table, and builds the format list by
 * running each of the library's demuxers through that lookup. An empty short name marks a hidden
 * format, which the list skips.
 */
#include "splitter/FormatNames.h"

#include <cstring>
#include <set>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

struct Row {
  const char* names[20];
  const char* shortName;    // null: hidden
  const char* description;  // null: the library's
};

// A comma-separated entry is one library name and is compared whole, so "webm" alone does not
// match the first row.
const Row kRows[] = {
    {{"matroska,webm"}, "matroska", nullptr},
    {{"mov,mp4,m4a,3gp,3g2,mj2"}, "mp4", "MPEG-4/QuickTime format"},
    {{"yuv4mpegpipe"}, "y4m", "YUV4MPEG"},
    {{"asf_o"}, "asf", nullptr},
    {{"dirac", "dnxhd", "h261", "h263", "h264", "hevc", "ingenient", "mjpeg", "vc1"}, "rawvideo", "raw video files"},
    {{"f32be", "f32le", "f64be", "f64le", "g722", "gsm", "s16be", "s16le", "s24be", "s24le", "s32be", "s32le", "s8",
      "u16be", "u16le", "u24be", "u24le", "u32be", "u32le", "u8"},
     "rawaudio",
     "raw audio files"},
    {{"image2", "image2pipe"}, "image2", "Image Files"},
    {{"ffm", "ffmetadata", "mpegtsraw", "spdif", "tty", "vc1test"}, nullptr, nullptr},
};

}  // namespace

FormatName LookupFormatName(const char* libraryName) {
  if (libraryName == nullptr) return {};
  for (const Row& row : kRows)
    for (const char* name : row.names) {
      // Shorter name lists are padded with nulls; the raw audio row fills all 20 slots and ends
      // with the array.
      if (name == nullptr) break;
      if (std::strcmp(name, libraryName) != 0) continue;
      return {row.shortName ? row.shortName : "", row.description ? row.description : ""};
    }
  return {libraryName, ""};
}

std::vector<std::pair<std::string, std::string>> BuildFormatList() {
  std::vector<std::pair<std::string, std::string>> list;
  std::set<std::string> seen;
  void* opaque = nullptr;
  while (const AVInputFormat* f = av_demuxer_iterate(&opaque)) {
    const FormatName name = LookupFormatName(f->name);
    // "h264" and "hevc" both give "rawvideo", so only the first one met adds an entry.
    if (name.shortName.empty() || !seen.insert(name.shortName).second) continue;
    list.emplace_back(name.shortName, !name.description.empty() ? name.description : (f->long_name ? f->long_name : ""));
  }
  return list;
}

// Cue sheets from a file's metadata, and the chapter titles made of their tracks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "splitter/CueSheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CueSheet sheet;
  if (sheet.Parse(std::string(reinterpret_cast<const char*>(data), size)) == S_OK) {
    for (const CueTrack& track : sheet.tracks) CueChapterTitle(track);
  }
  return 0;
}

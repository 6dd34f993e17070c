#pragma once
// Cue sheets: the track list an audio file may carry in its "CUESHEET" metadata. The demuxer turns the
// tracks into chapters.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

struct CueTrack {
  int number = 0;           // 0-based position in the sheet
  std::string numberText;   // the first word after TRACK, as written
  std::string title;        // "Title " + numberText until a TITLE line gives one
  REFERENCE_TIME time = 0;  // 100 ns, from the track's last INDEX line
  std::string performer;
};

class CueSheet {
 public:
  // S_OK, or E_FAIL for a sheet with a second FILE line (such a sheet is not used at all).
  HRESULT Parse(const std::string& text);

  std::string performer;
  std::string title;
  std::vector<CueTrack> tracks;
};

// "03. Band - Song", or "03. Song" without a performer.
std::string CueChapterTitle(const CueTrack& track);

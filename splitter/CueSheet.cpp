/*
 * Reads a cue sheet line by line, with a small state machine deciding which keywords count at each
 * point. Before FILE, lines describe the whole sheet; after it, each TRACK line appends an entry
 * and the lines that follow fill in the last one. Helpers cut out the keyword, its text value and
 * the index time. Keywords match in any case, and unknown ones are skipped.
 */
#include "splitter/CueSheet.h"

#include <charconv>
#include <cstring>

namespace {

constexpr const char* kTrimSet = " \t\n\r\"'";

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string FirstWord(const std::string& line) {
  const std::size_t start = line.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  const std::size_t end = line.find_first_of(" \t\r\n", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The text after the keyword: trimmed of the set on both sides, with \" unescaped.
std::string LineValue(const std::string& line, const std::string& keyword) {
  std::size_t pos = line.find_first_not_of(kTrimSet);
  if (pos == std::string::npos) return {};
  // Skips the keyword by length alone, so the caller passes the word as found in the line. For
  // TITLE "My Song" the position moves to 5, then past the blank and quote to 7, and the value is
  // My Song.
  pos += keyword.size();
  pos = line.find_first_not_of(kTrimSet, pos);
  if (pos == std::string::npos) return {};
  const std::size_t last = line.find_last_not_of(kTrimSet);
  std::string value = line.substr(pos, last + 1 - pos);
  for (std::size_t at; (at = value.find("\\\"")) != std::string::npos;) value.erase(at, 1);
  return value;
}

// One decimal number at text[*at], after blanks, moving *at past it. A number an int cannot hold is no
// number: the sheet is outside text, and reading such a run into an int is undefined.
bool ReadNumber(const std::string& text, std::size_t* at, int* value) {
  while (*at < text.size() && (text[*at] == ' ' || text[*at] == '\t')) ++*at;
  const char* begin = text.data() + *at;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), *value);
  // Covers both a missing number and one out of range.
  if (error != std::errc()) return false;
  *at += static_cast<std::size_t>(end - begin);
  return true;
}

bool ReadSeparatedNumber(const std::string& text, std::size_t* at, int* value) {
  // The colon must follow the previous number directly, though blanks may come after it.
  if (*at >= text.size() || text[*at] != ':') return false;
  ++*at;
  return ReadNumber(text, at, value);
}

// minutes:seconds:frames of an INDEX line in 100 ns; 0 when the line does not give all four numbers.
REFERENCE_TIME IndexTime(const std::string& line) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line.compare(at, 5, "INDEX") != 0) return 0;
  at += 5;
  int index = 0, minutes = 0, seconds = 0, frames = 0;
  // The index number is read only to get past it; it does not affect the time.
  if (!ReadNumber(line, &at, &index) || !ReadNumber(line, &at, &minutes) ||
      !ReadSeparatedNumber(line, &at, &seconds) || !ReadSeparatedNumber(line, &at, &frames))
    return 0;
  // There are 75 frames in a second. 03:25:30 is 205 seconds plus 30 frames, 2050000000 + 4000000
  // = 2054000000. The casts come first so the products do not overflow an int, and frames are
  // multiplied before dividing to keep the precision.
  return (static_cast<REFERENCE_TIME>(minutes) * 60 + seconds) * 10000000 +
         static_cast<REFERENCE_TIME>(frames) * 10000000 / 75;
}

}  // namespace

HRESULT CueSheet::Parse(const std::string& text) {
  int state = 0;  // 0 before FILE, 1 after FILE, 2 inside a track
  std::size_t start = 0;
  // The last line needs no newline: its end is the text size, and the next start lies beyond it,
  // which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;

    const std::string word = FirstWord(line);
    const std::string keyword = UpperAscii(word);
    if (state == 0) {
      if (keyword == "PERFORMER") performer = LineValue(line, word);
      if (keyword == "TITLE") title = LineValue(line, word);
      if (keyword == "FILE") state = 1;
      continue;
    }
    if (keyword == "FILE") return E_FAIL;
    if (keyword == "TRACK") {
      CueTrack track;
      track.number = static_cast<int>(tracks.size());
      const std::string value = LineValue(line, word);
      // Keeps only the first word, so "03 AUDIO" gives "03".
      track.numberText = value.substr(0, value.find_first_of(kTrimSet));
      track.title = "Title " + track.numberText;
      tracks.push_back(track);
      state = 2;
      continue;
    }
    // Between FILE and the first TRACK the list may still be empty, and tracks.back() below needs
    // an entry.
    if (state != 2) continue;
    if (keyword == "TITLE") tracks.back().title = LineValue(line, word);
    if (keyword == "PERFORMER") tracks.back().performer = LineValue(line, word);
    if (keyword == "INDEX") tracks.back().time = IndexTime(line);
  }
  return S_OK;
}

std::string CueChapterTitle(const CueTrack& track) {
  std::string name = track.numberText + ". ";
  if (!track.performer.empty()) name += track.performer + " - ";
  return name + track.title;
}

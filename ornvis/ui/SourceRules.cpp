/*
 * Small calculations for choosing and framing a source, none of which keeps state between calls.
 * For picture in picture, PiPFrameSize gives the frame by source mode, ClipInsetToPreview limits
 * the chosen rectangle, and InsetToFrame scales it from preview to frame pixels. The file dialog
 * helpers rewrite a filter string and pick a starting folder, for which the file system is
 * consulted.
 */
#include "ornvis/ui/SourceRules.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "ornvis/engine/StandardSizeHolding.h"

std::string ResolutionLabel(int width, int height) {
  char text[64];
  // 1280x720 gives 0.5625 and the wide label, 640x480 gives 0.75 and the other. Only two labels
  // exist, so 1280x800 (0.625) also reads 16:9. A zero width skips the division and ends as 4:3.
  const bool wide = width != 0 && static_cast<float>(height) / static_cast<float>(width) < 0.66f;
  std::snprintf(text, sizeof text, wide ? "%ix%i  16:9" : "%ix%i  4:3", width, height);
  return text;
}

// Starting from 0, left runs 1, 2, 3, 0 and right runs -1, -2, -3, 0, so the value stays between
// -3 and 3 and its sign tells the direction.
int RotateLeft(int rotation) { return rotation + 1 >= 4 ? 0 : rotation + 1; }

int RotateRight(int rotation) { return rotation - 1 <= -4 ? 0 : rotation - 1; }

std::optional<SIZE> PiPFrameSize(const PiPFrameInput& in) {
  switch (in.mode) {
    case 2:
      // A -1 in either field stands for the whole screen; it is also the default of PiPFrameInput.
      if (in.desktopArea.right == -1 || in.desktopArea.bottom == -1) return in.screen;
      // Widened before subtracting, so the difference of two extreme coordinates cannot overflow a
      // LONG.
      return SmallestStandardSizeHolding(static_cast<long long>(in.desktopArea.right) - in.desktopArea.left,
                                         static_cast<long long>(in.desktopArea.bottom) - in.desktopArea.top);
    case 1:
    case 3:
      if (in.resolutions.empty()) return std::nullopt;
      return SIZE{in.resolutions.front().first, in.resolutions.front().second};
    default:
      return in.webcam;
  }
}

RECT ClipInsetToPreview(const RECT& inset, const RECT& preview) {
  return RECT{std::max(inset.left, preview.left), std::max(inset.top, preview.top),
              std::min(inset.right, preview.right), std::min(inset.bottom, preview.bottom)};
}

RECT InsetToFrame(const RECT& inset, const RECT& preview, SIZE frame) {
  if (preview.right == 0 || preview.bottom == 0) return RECT{0, 0, 0, 0};
  // 64 bits: a frame side times a preview coordinate can pass 2^31 only with absurd sizes, but costs nothing.
  auto scale = [](long long size, long long at, long long extent) { return static_cast<LONG>(size * at / extent); };
  // Right and bottom serve as the preview's width and height, so the preview must start at 0,0.
  // Multiplying first keeps the precision: frame width 1280, left 100 and preview width 450 give
  // 128000 / 450 = 284, where 100 / 450 alone would be 0.
  return RECT{scale(frame.cx, inset.left, preview.right), scale(frame.cy, inset.top, preview.bottom),
              scale(frame.cx, inset.right, preview.right), scale(frame.cy, inset.bottom, preview.bottom)};
}

int ChosenAudioTrack(const std::vector<int>& tracks, int selection) {
  if (selection < 0 || static_cast<size_t>(selection) >= tracks.size()) return -1;
  return tracks[static_cast<size_t>(selection)];
}

namespace {
std::string UpperCase(std::string text) {
  // Only ASCII letters change, so the bytes of a UTF-8 name pass through untouched.
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

// "*.a;*.b" becomes "*.a;*.A;*.b;*.B"; "*.*" stays as it is.
std::string WithUpperCasePatterns(const std::string& patterns) {
  std::string out;
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    const std::string pattern = patterns.substr(start, end - start);
    const std::string upper = UpperCase(pattern);
    if (!out.empty()) out += ';';
    out += pattern;
    if (upper != pattern) out += ';' + upper;
    start = end + 1;
  }
  return out;
}
}  // namespace

std::string FileDialogWildcard(const std::string& filter) {
  std::string out;
  size_t start = 0;
  bool isPattern = false;  // the fields alternate: description, patterns
  // A trailing bar leaves start equal to the size, which ends the loop without adding an empty
  // field: "Clip|*.avi|" becomes "Clip|*.avi;*.AVI".
  while (start < filter.size()) {
    size_t end = filter.find('|', start);
    if (end == std::string::npos) end = filter.size();
    const std::string field = filter.substr(start, end - start);
    if (!out.empty()) out += '|';
    out += isPattern ? WithUpperCasePatterns(field) : field;
    isPattern = !isPattern;
    start = end + 1;
  }
  return out;
}

std::string FileDialogFolder(const std::string& currentFile, UserMediaFolder fallback) {
  if (!currentFile.empty()) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(currentFile).parent_path();
    // A bare file name has an empty parent path and fails is_absolute. With the error code,
    // is_directory returns false instead of throwing when the folder cannot be examined.
    if (folder.is_absolute() && std::filesystem::is_directory(folder, ec)) return folder.string();
  }
  return GetUserMediaFolder(fallback);
}

std::string SelectAreaCaption(int width, int height, const std::string& pictureLabel, const std::string& frameLabel) {
  const SIZE frame = SmallestStandardSizeHolding(width, height);
  char text[256];
  std::snprintf(text, sizeof text, "%s: %dx%d -> %s: %dx%d", pictureLabel.c_str(), width, height, frameLabel.c_str(),
                static_cast<int>(frame.cx), static_cast<int>(frame.cy));
  return text;
}

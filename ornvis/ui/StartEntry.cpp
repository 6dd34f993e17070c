/*
 * Composes the multi-line start entry, picking one of four layouts by source mode. The layouts
 * share the system, version, resize and autorun lines and differ in how they describe the source.
 * Format measures and then prints the text, so long names are not cut.
 */
#include "ornvis/ui/StartEntry.h"

#include <cstdio>
#include <vector>

namespace {

// snprintf into a string of the size it needs.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  // The first call only measures. The buffer's extra byte holds the terminator, which the returned
  // string leaves out; an error or an empty result gives an empty string.
  int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return {};
  std::vector<char> out(static_cast<std::size_t>(n) + 1);
  std::snprintf(out.data(), out.size(), format, args...);
  return std::string(out.data(), static_cast<std::size_t>(n));
}

}  // namespace

std::string FormatStartEntry(const StartEntryInput& in) {
  const char* yesNo = in.autorun ? "Yes" : "No";
  const char* os = in.osLabel.c_str();
  const char* version = in.programVersion.c_str();
  switch (in.sourceMode) {
    case 1:
      // The clip layout is the only one without frame rate and processor load.
      return Format("OS: %s\nProgram version: %s\nVideo source: %s\nResize: %d\nStart with Windows: %s", os, version,
                    in.videoClip.c_str(), in.resize, yesNo);
    case 2:
      return Format(
          "OS: %s\nProgram version: %s\nVideo source: Desktop(Full area)\nResolutions: %dx%d\nFPS: %d\nResize: "
          "%d\nStart with Windows: %s\n%s: %d%%",
          os, version, in.screenWidth, in.screenHeight, in.frameRate, in.resize, yesNo, in.cpuLabel.c_str(),
          in.cpuLoad);
    case 3:
      return Format(
          "OS: %s\nProgram version: %s\nVideo source: Image\nFile: %s\nFPS: %d\nResize: %d\nStart with Windows: "
          "%s\n%s: %d%%",
          os, version, in.image.c_str(), in.frameRate, in.resize, yesNo, in.cpuLabel.c_str(), in.cpuLoad);
    default:
      // Unknown modes land here too, and an empty webcam name is written as "unknown".
      return Format(
          "OS: %s\nProgram version: %s\nVideo source: %s\nResolutions: %dx%d\nFPS: %d\nResize: %d\nStart with "
          "Windows: %s\n%s: %d%%",
          os, version, in.webcam.empty() ? "unknown" : in.webcam.c_str(), in.width, in.height, in.frameRate,
          in.resize, yesNo, in.cpuLabel.c_str(), in.cpuLoad);
  }
}

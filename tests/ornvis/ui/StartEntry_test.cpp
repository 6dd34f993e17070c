/*
 * Checks the whole text FormatStartEntry builds from a StartEntryInput. One input is filled once
 * and only its sourceMode changes between the four table cases, so each difference in the expected
 * strings comes from the mode alone. Afterwards the same input gets a webcam name and autorun, and
 * only the two affected lines are looked for.
 */
#include "ornvis/ui/StartEntry.h"

#include <gtest/gtest.h>

namespace {

TEST(StartEntry, EachModeWritesItsOwnEntry) {
  StartEntryInput in;
  in.osLabel = "WIN10_ATUMN_1809";
  in.programVersion = "1.0.0.0";
  in.webcam = "";
  in.videoClip = "/clips/a b.mp4";
  in.image = "/img/x.png";
  in.width = 1280, in.height = 720, in.frameRate = 30, in.resize = 2;
  in.screenWidth = 1920, in.screenHeight = 1080;
  in.cpuLabel = "ЦП";
  in.cpuLoad = 7;
  struct Case {
    int mode;
    const char* expected;
  } cases[] = {
      {0, "OS: WIN10_ATUMN_1809\nProgram version: 1.0.0.0\nVideo source: unknown\nResolutions: 1280x720\nFPS: 30\n"
          "Resize: 2\nStart with Windows: No\nЦП: 7%"},
      {1, "OS: WIN10_ATUMN_1809\nProgram version: 1.0.0.0\nVideo source: /clips/a b.mp4\nResize: 2\nStart with Windows: No"},
      {2, "OS: WIN10_ATUMN_1809\nProgram version: 1.0.0.0\nVideo source: Desktop(Full area)\nResolutions: 1920x1080\n"
          "FPS: 30\nResize: 2\nStart with Windows: No\nЦП: 7%"},
      {3, "OS: WIN10_ATUMN_1809\nProgram version: 1.0.0.0\nVideo source: Image\nFile: /img/x.png\nFPS: 30\nResize: 2\n"
          "Start with Windows: No\nЦП: 7%"},
  };
  for (const Case& c : cases) {
    in.sourceMode = c.mode;
    EXPECT_EQ(FormatStartEntry(in), c.expected) << c.mode;
  }
  in.sourceMode = 0;
  // The %s must come out literally, which would fail if the name were ever used as a printf
  // format.
  in.webcam = "USB Camera %s";
  in.autorun = true;
  EXPECT_NE(FormatStartEntry(in).find("Video source: USB Camera %s\n"), std::string::npos);
  EXPECT_NE(FormatStartEntry(in).find("Start with Windows: Yes"), std::string::npos);
}

}  // namespace

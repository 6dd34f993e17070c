#include "ornvis/ui/WebcamNames.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/ModuleLoader.h"
#include "tests/support/PluginEntry.h"

namespace {

TEST(WebcamNames, OnlyOtherMakersDevicesAreOffered) {
  struct Case {
    const char* name;
    bool offered;
  };
  const Case cases[] = {
      {"USB2.0 HD UVC WebCam", true},
      {"Ornvis Desktop Filter", false},
      {"Ornvis Video Driver", false},
      {"Orn Splitter", false},
      {"Orn Splitter Source", false},
      {"Orn Splitter Source 2", true},  // only the splitter's exact names are its own
      {"ornvis webcam", true},          // the program's name is matched in its own case only
      {"My Renamed Camera", false},     // the virtual camera's name from the settings
  };
  std::vector<std::string> names;
  for (const Case& c : cases) names.emplace_back(c.name);
  const std::vector<std::string> offered = SelectableWebcams(names, "My Renamed Camera");
  for (const Case& c : cases) {
    const bool listed = std::find(offered.begin(), offered.end(), c.name) != offered.end();
    EXPECT_EQ(listed, c.offered) << c.name;
  }
}

// The splitter registers its filters in the video input category as the program installs it: the webcam
// list must still be empty on a machine without a camera (else its first start tries the splitter as one).
TEST(WebcamNames, TheRegisteredSplitterIsNoWebcam) {
  // libavformat leaves its one-time tables behind when the splitter unloads: kept loaded for the leak check.
  static HMODULE splitter = LoadLibrary("OrnSplitter.ax");
  ASSERT_NE(splitter, nullptr);
  ASSERT_EQ(CallPluginEntry("OrnSplitter.ax", "DllRegisterServer"), S_OK);
  std::vector<std::string> names;
  ASSERT_EQ(EnumerateVideoInputNames(names, nullptr), S_OK);
  EXPECT_NE(std::find(names.begin(), names.end(), "Orn Splitter"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Orn Splitter Source"), names.end());
  EXPECT_TRUE(SelectableWebcams(names, "Ornvis Video Driver").empty());
}

}  // namespace

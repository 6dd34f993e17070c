// The X error trap: a failed request on a trapped connection is reported to the caller instead of ending
// the process.
#include "platform/devices/XErrorTrap.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>

namespace {

TEST(XErrorTrapTest, AFailedRequestIsReportedInsteadOfEndingTheProcess) {
  // An empty name would open whatever DISPLAY names: the test must run on its own server or fail.
  ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
  Display* display = XOpenDisplay(TestDisplay().c_str());
  ASSERT_NE(display, nullptr);
  {
    CXErrorTrap trap(display);
    // Beyond the root window: the server answers BadMatch, which would otherwise end the process.
    XImage* image = XGetImage(display, DefaultRootWindow(display), 2000, 2000, 10, 10, AllPlanes, ZPixmap);
    EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(trap.Failed());
    EXPECT_EQ(trap.FirstError(), BadMatch);
    EXPECT_FALSE(trap.Failed());
  }
  XCloseDisplay(display);
}

}  // namespace

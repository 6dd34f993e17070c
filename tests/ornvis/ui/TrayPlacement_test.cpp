// Where the tray preview goes, and the picture size of its graph.
#include "ornvis/ui/TrayPlacement.h"

#include <gtest/gtest.h>

namespace {

void ExpectRect(const RECT& r, int left, int top, int right, int bottom) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.bottom, bottom);
}

TEST(TrayPlacement, BesideTheTaskbarOnEachSide) {
  // In every case below the popup keeps a 2 pixel gap to the taskbar and starts its own width past
  // the notification area's start: 1600 + 124 = 1724 along a horizontal taskbar, 800 + 124 = 924
  // down a vertical one.
  const SIZE vga{640, 480};
  // Bottom taskbar, notification area 250 wide: s = 124, h = 93.
  TaskbarGeometry bottom{RECT{0, 1040, 1920, 1080}, RECT{1600, 1040, 1850, 1080}};
  EXPECT_EQ(FindTaskbarSide(bottom.taskbar, 1920), TaskbarBottom);
  ExpectRect(TrayPopupBesideTaskbar(TaskbarBottom, bottom, vga), 1724, 1040 - 2 - 93, 1848, 1038);
  TaskbarGeometry top{RECT{0, 0, 1920, 40}, RECT{1600, 0, 1850, 40}};
  EXPECT_EQ(FindTaskbarSide(top.taskbar, 1920), TaskbarTop);
  ExpectRect(TrayPopupBesideTaskbar(TaskbarTop, top, vga), 1724, 42, 1848, 42 + 93);
  TaskbarGeometry right{RECT{1860, 0, 1920, 1080}, RECT{1860, 800, 1920, 1050}};
  EXPECT_EQ(FindTaskbarSide(right.taskbar, 1920), TaskbarRight);
  ExpectRect(TrayPopupBesideTaskbar(TaskbarRight, right, vga), 1860 - 2 - 124, 924, 1858, 924 + 93);
  TaskbarGeometry left{RECT{0, 0, 60, 1080}, RECT{0, 800, 60, 1050}};
  EXPECT_EQ(FindTaskbarSide(left.taskbar, 1920), TaskbarLeft);
  ExpectRect(TrayPopupBesideTaskbar(TaskbarLeft, left, vga), 62, 924, 62 + 124, 924 + 93);
  // A notification area too small for a unit: an empty popup, never a negative one.
  TaskbarGeometry tiny{RECT{0, 1040, 1920, 1080}, RECT{1600, 1040, 1603, 1080}};
  // With s = 0 the left and right edges meet at 1600, and top and bottom at 1040 - 2 = 1038.
  ExpectRect(TrayPopupBesideTaskbar(TaskbarBottom, tiny, vga), 1600, 1038, 1600, 1038);
}

TEST(TrayPlacement, NoTaskbarGoesToTheWorkAreaCorner) {
  const RECT work{0, 0, 1280, 1024};
  const RECT r = PlaceTrayPopup(std::nullopt, 1280, work, SIZE{1280, 720});
  // The corner is the bottom right one, 2 pixels in from both edges: 1280 - 2 = 1278 and 1024 - 2
  // = 1022. The popup's 320 by 180 keeps the 16:9 shape of the frame.
  ExpectRect(r, 1278 - 320, 1022 - 180, 1278, 1022);
}

TEST(TrayPlacement, PictureSizeTable) {
  struct Row {
    int w, h, cx, cy;
  };
  // Sizes such as 640x480 stay as they are, and 1366x768 grows to 1400x1050. The result may also
  // be smaller than the frame, as 2050x1538 shows, and one side of 0 makes both 0.
  const Row rows[] = {{640, 480, 640, 480},     {1366, 768, 1400, 1050}, {2560, 1440, 2560, 1440},
                      {2050, 1538, 2048, 1536}, {0, 0, 0, 0},            {640, 0, 0, 0}};
  for (const Row& r : rows) {
    const SIZE s = TrayPictureSize(r.w, r.h);
    EXPECT_EQ(s.cx, r.cx) << r.w << "x" << r.h;
    EXPECT_EQ(s.cy, r.cy) << r.w << "x" << r.h;
  }
}

}  // namespace

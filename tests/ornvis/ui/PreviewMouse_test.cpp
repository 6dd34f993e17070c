// The preview's wheel and drag: which zoom and pan calls a sequence of mouse events gives.
#include "ornvis/ui/PreviewMouse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Calls {
  std::vector<std::string> zooms;
  std::vector<int> pans;
  int presses = 0;
};

CPreviewMouse MouseRecording(Calls& calls) {
  CPreviewMouse mouse({[&calls](bool in, int x, int y) {
                         calls.zooms.push_back(std::string(in ? "in" : "out") + "@" + std::to_string(x) + "," +
                                               std::to_string(y));
                       },
                       [&calls](int code) { calls.pans.push_back(code); }, [&calls] { ++calls.presses; }});
  mouse.SetPreviewRect(RECT{10, 20, 810, 620});
  return mouse;
}

TEST(PreviewMouse, WheelActsOnEverySecondNotchOfEachDirection) {
  struct Row {
    std::vector<int> notches;
    std::vector<std::string> zooms;
  };
  const Row rows[] = {
      {{1, 1, 1}, {"in@90,80"}},
      {{1, 1, 1, 1}, {"in@90,80", "in@90,80"}},
      {{1, -1, 1, -1}, {"in@90,80", "out@90,80"}},
      {{-1, -1}, {"out@90,80"}},
      {{2}, {"in@90,80"}},  // a fast wheel's two notches in one event count as two
  };
  for (const Row& r : rows) {
    Calls calls;
    CPreviewMouse mouse = MouseRecording(calls);
    for (int n : r.notches) EXPECT_TRUE(mouse.OnMouseWheel(n, POINT{100, 100}));
    EXPECT_EQ(calls.zooms, r.zooms);
  }
}

TEST(PreviewMouse, OnlyAWidePreviewUnderThePointerTakesTheMouse) {
  Calls calls;
  CPreviewMouse mouse = MouseRecording(calls);
  EXPECT_TRUE(mouse.TakesPoint(POINT{10, 20}));    // borders included
  EXPECT_TRUE(mouse.TakesPoint(POINT{810, 620}));
  EXPECT_FALSE(mouse.TakesPoint(POINT{811, 300}));
  mouse.SetPreviewRect(RECT{0, 0, 600, 400});      // not wider than 600
  EXPECT_FALSE(mouse.OnMouseWheel(1, POINT{100, 100}));
  EXPECT_FALSE(mouse.OnLButtonDown(POINT{100, 100}));
  EXPECT_EQ(calls.presses, 0);
}

// One convention for every direction: the shown part follows the pointer. The frame road counts the
// window's rows bottom row first, so a drag down moves the window to lower rows (y - step), exactly as a
// drag down-left or down-right does.
TEST(PreviewMouse, DragCodesMoveTheWindowThePointersWay) {
  struct Row {
    int dx, dy;
    int code;
  };
  const Row rows[] = {
      {0, 5, PanDown}, {-5, 5, PanLeftDown}, {-5, 0, PanLeft},   {-5, -5, PanLeftUp},
      {0, -5, PanUp},  {5, -5, PanRightUp},  {5, 0, PanRight},   {5, 5, PanRightDown},
  };
  // The window's step per code, as the frame road moves it: {x, buffer row}.
  const int kMoves[8][2] = {{0, -1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
  for (const Row& r : rows) {
    const int code = PanCodeForMove(POINT{100, 100}, POINT{100 + r.dx, 100 + r.dy});
    EXPECT_EQ(code, r.code) << r.dx << "," << r.dy;
    EXPECT_EQ(kMoves[code][0], (r.dx > 0) - (r.dx < 0));
    EXPECT_EQ(kMoves[code][1], (r.dy < 0) - (r.dy > 0)) << "screen down is buffer rows down";
  }
  EXPECT_EQ(PanCodeForMove(POINT{3, 3}, POINT{3, 3}), -1);
}

TEST(PreviewMouse, ADragIsMeasuredFromThePressAndEndsOutsideThePreview) {
  Calls calls;
  CPreviewMouse mouse = MouseRecording(calls);
  EXPECT_TRUE(mouse.OnLButtonDown(POINT{400, 300}));
  EXPECT_EQ(calls.presses, 1);
  mouse.OnMouseMove(POINT{400, 300});  // no move yet: no pan
  mouse.OnMouseMove(POINT{410, 300});
  mouse.OnMouseMove(POINT{420, 300});
  EXPECT_EQ(calls.pans, (std::vector<int>{PanRight, PanRight}));
  EXPECT_FALSE(mouse.OnMouseMove(POINT{900, 300}));
  EXPECT_FALSE(mouse.Dragging());
  EXPECT_FALSE(mouse.OnMouseMove(POINT{430, 300}));  // the drag ended: no more pans
  EXPECT_EQ(calls.pans.size(), 2u);
}

TEST(PreviewMouse, PreviewRectTakesANegativeOriginToZeroAndMovesTheOppositeEdgeOutByOne) {
  struct Case {
    RECT window;  // the window's rectangle in its own client coordinates
    RECT expected;
  };
  const Case cases[] = {
      {{-1, -1, 799, 599}, {0, 0, 800, 600}},  // a one-pixel border: the window's own size
      {{0, 0, 640, 480}, {0, 0, 640, 480}},    // no border
      {{-2, -2, 638, 478}, {0, 0, 639, 479}},
      {{-1, 0, 639, 480}, {0, 0, 640, 480}},
      {{0, -1, 640, 479}, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    const RECT got = PreviewRectFromWindow(c.window);
    EXPECT_EQ(got.left, c.expected.left) << c.window.left << "," << c.window.top;
    EXPECT_EQ(got.top, c.expected.top) << c.window.left << "," << c.window.top;
    EXPECT_EQ(got.right, c.expected.right) << c.window.left << "," << c.window.top;
    EXPECT_EQ(got.bottom, c.expected.bottom) << c.window.left << "," << c.window.top;
  }
}

}  // namespace

/*
 * Pins down how a webcam's size list is built and searched. Sizes are added one at a time, a
 * finishing step puts the list in its final form, and a wanted size is then matched to a list
 * index by distance.
 */
#include "ornvis/engine/WebcamResolutions.h"

#include <gtest/gtest.h>

namespace {
TEST(WebcamResolutions, ListKeepsUsableSizesOnceInOrder) {
  std::vector<Resolution> list;
  // The sizes go in largest first, so the ascending result does not come from insertion order.
  // 160x120, 320x175 and 319x240 must be missing from it, and 640x480, added twice, must appear
  // once.
  for (Resolution size : {Resolution{1280, 720}, Resolution{640, 480}, Resolution{320, 240}, Resolution{160, 120},
                          Resolution{640, 480}, Resolution{320, 175}, Resolution{319, 240}}) {
    AddWebcamResolution(&list, size.width, size.height);
  }
  FinishWebcamResolutions(&list);
  EXPECT_EQ(list, (std::vector<Resolution>{{320, 240}, {640, 480}, {1280, 720}}));
}

TEST(WebcamResolutions, NothingUsableGives640x480) {
  std::vector<Resolution> list;
  AddWebcamResolution(&list, 160, 120);
  FinishWebcamResolutions(&list);
  EXPECT_EQ(list, (std::vector<Resolution>{{640, 480}}));
}

TEST(WebcamResolutions, ClosestEntryByDistance) {
  struct Case {
    std::vector<Resolution> entries;
    Resolution wanted;
    // Index into entries, or -1 for no match.
    int expected;
  };
  const Case cases[] = {
      // 640x360 is 120 away, 800x600 280, 704x400 144 doubled (wider but lower) to 288.
      {{{800, 600}, {704, 400}, {640, 360}}, {640, 480}, 2},
      {{{640, 480}, {640, 480}}, {640, 480}, 0},  // the first of equals wins
      {{{1920, 1080}}, {160, 120}, 0},
      {{{100000, 100000}}, {0, 0}, -1},  // nothing close enough
      {{}, {640, 480}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClosestResolution(c.entries, c.wanted), c.expected) << c.wanted.width << "x" << c.wanted.height;
  }
  // 800x600 is larger both ways, so its 160 + 120 = 280 is not doubled and beats 704x400.
  EXPECT_EQ(ResolutionDistance({704, 400}, {640, 480}), 288);
  EXPECT_EQ(ResolutionDistance({800, 600}, {640, 480}), 280);
}
}  // namespace

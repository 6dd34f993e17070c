// The main window's rules about its sources, without a window.
#include "ornvis/ui/SourceRules.h"

#include <gtest/gtest.h>

TEST(SourceRules, ResolutionLabelsNameTheRatioBelowTheWideLimit) {
  struct Case {
    int width, height;
    const char* label;
  };
  const Case cases[] = {
      {1280, 720, "1280x720  16:9"},  {640, 480, "640x480  4:3"},   {1280, 960, "1280x960  4:3"},
      {1000, 660, "1000x660  4:3"},   {1000, 659, "1000x659  16:9"}, {1920, 1080, "1920x1080  16:9"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolutionLabel(c.width, c.height), c.label);
}

TEST(SourceRules, RotationWrapsAfterThreeQuarterTurnsEitherWay) {
  int left = 0;
  const int leftSteps[] = {1, 2, 3, 0};
  for (int expected : leftSteps) EXPECT_EQ(left = RotateLeft(left), expected);
  int right = 0;
  const int rightSteps[] = {-1, -2, -3, 0};
  for (int expected : rightSteps) EXPECT_EQ(right = RotateRight(right), expected);
  // Turning back the other way walks through zero.
  EXPECT_EQ(RotateRight(2), 1);
  EXPECT_EQ(RotateLeft(-2), -1);
}

TEST(SourceRules, PictureInPictureFrameFollowsTheModesSource) {
  struct Case {
    const char* label;
    PiPFrameInput in;
    std::optional<SIZE> frame;
  };
  PiPFrameInput webcam;
  webcam.mode = 0;
  webcam.webcam = {1280, 720};
  PiPFrameInput fullScreen;
  fullScreen.mode = 2;
  fullScreen.screen = {1920, 1080};
  PiPFrameInput area = fullScreen;
  area.desktopArea = {100, 50, 1466, 818};  // 1366 x 768
  PiPFrameInput hugeArea = fullScreen;
  hugeArea.desktopArea = {0, 0, 2560, 1600};
  PiPFrameInput image;
  image.mode = 3;
  image.resolutions = {{1024, 768}};
  PiPFrameInput emptyClip;
  emptyClip.mode = 1;
  const Case cases[] = {
      {"webcam", webcam, SIZE{1280, 720}},        {"whole screen", fullScreen, SIZE{1920, 1080}},
      {"1366x768 area", area, SIZE{1400, 1050}},  {"area past every size", hugeArea, SIZE{2048, 1536}},
      {"image", image, SIZE{1024, 768}},          {"clip without resolutions", emptyClip, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<SIZE> frame = PiPFrameSize(c.in);
    ASSERT_EQ(frame.has_value(), c.frame.has_value()) << c.label;
    if (frame) {
      EXPECT_EQ(frame->cx, c.frame->cx) << c.label;
      EXPECT_EQ(frame->cy, c.frame->cy) << c.label;
    }
  }
}

TEST(SourceRules, InsetIsClippedToThePreviewAndScaledByIntegerDivision) {
  const RECT preview{0, 0, 640, 360};
  const RECT clipped = ClipInsetToPreview(RECT{-20, 200, 700, 400}, preview);
  EXPECT_EQ(clipped.left, 0);
  EXPECT_EQ(clipped.top, 200);
  EXPECT_EQ(clipped.right, 640);
  EXPECT_EQ(clipped.bottom, 360);
  const RECT frame = InsetToFrame(RECT{480, 270, 639, 359}, preview, SIZE{1280, 720});
  EXPECT_EQ(frame.left, 960);
  EXPECT_EQ(frame.top, 540);
  EXPECT_EQ(frame.right, 1278);  // 1280 * 639 / 640 truncates
  EXPECT_EQ(frame.bottom, 718);
  const RECT none = InsetToFrame(RECT{1, 1, 2, 2}, RECT{0, 0, 0, 0}, SIZE{1280, 720});
  EXPECT_EQ(none.right, 0);
}

TEST(SourceRules, AnAudioTrackSelectionOutsideTheListIsNoChoice) {
  const std::vector<int> tracks = {1, 3};
  EXPECT_EQ(ChosenAudioTrack(tracks, 0), 1);
  EXPECT_EQ(ChosenAudioTrack(tracks, 1), 3);
  EXPECT_EQ(ChosenAudioTrack(tracks, -1), -1);
  EXPECT_EQ(ChosenAudioTrack(tracks, 2), -1);
  EXPECT_EQ(ChosenAudioTrack({}, 0), -1);
}

TEST(SourceRules, FileDialogWildcardsMatchUpperCaseNamesToo) {
  EXPECT_EQ(FileDialogWildcard("Image files|*.png;*.jpg|All files (*.*)|*.*|"),
            "Image files|*.png;*.PNG;*.jpg;*.JPG|All files (*.*)|*.*");
  EXPECT_EQ(FileDialogWildcard("Video files|*.m2ts|"), "Video files|*.m2ts;*.M2TS");
}

TEST(SourceRules, SelectAreaCaptionNamesThePictureAndItsFrame) {
  EXPECT_EQ(SelectAreaCaption(450, 300, "Picture", "Frame"), "Picture: 450x300 -> Frame: 512x384");
  EXPECT_EQ(SelectAreaCaption(400, 300, "Picture", "Frame"), "Picture: 400x300 -> Frame: 400x300");
  EXPECT_EQ(SelectAreaCaption(2100, 1600, "Bild", "Rahmen"), "Bild: 2100x1600 -> Rahmen: 2048x1536");
}

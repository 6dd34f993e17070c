// The main window's rules about its sources, without a window.
#include "ornvis/ui/SourceRules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

// The pair 1000x660 and 1000x659 brackets the limit: a ratio of about 1.515 is still labelled 4:3,
// about 1.517 already 16:9. The label gives the nearer side of that limit, not the exact ratio of
// the picture.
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

// Each result is fed back in as the next input, so the fourth turn has to come back to 0. Left
// turns count up and right turns count down, which leaves two values for the same kind of
// position, such as 3 and -1.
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

// The mode picks which field of the input counts: 0 the webcam size, 2 the screen or a desktop
// area set on it, 3 the resolutions list. An area takes a standard frame that holds it, so
// 1366x768 gets 1400x1050, while one too big for every frame gets 2048x1536.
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
    // Has to be an ASSERT: if a frame came back where none is expected, going on would read the
    // empty expected value below.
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
  // Each side is scaled on its own, as 1280 * 480 / 640 = 960 and 720 * 359 / 360 = 718,
  // multiplying before dividing so that only the final remainder is dropped.
  const RECT frame = InsetToFrame(RECT{480, 270, 639, 359}, preview, SIZE{1280, 720});
  EXPECT_EQ(frame.left, 960);
  EXPECT_EQ(frame.top, 540);
  EXPECT_EQ(frame.right, 1278);  // 1280 * 639 / 640 truncates
  EXPECT_EQ(frame.bottom, 718);
  // An empty preview would make the divisor zero; the result expected instead is a zero rectangle
  // side.
  const RECT none = InsetToFrame(RECT{1, 1, 2, 2}, RECT{0, 0, 0, 0}, SIZE{1280, 720});
  EXPECT_EQ(none.right, 0);
}

// The selection is an index into the list and the result is the track number stored there, so
// index 1 gives track 3. An index of -1 or one equal to the list's size gives -1, as does any
// index into an empty list.
TEST(SourceRules, AnAudioTrackSelectionOutsideTheListIsNoChoice) {
  const std::vector<int> tracks = {1, 3};
  EXPECT_EQ(ChosenAudioTrack(tracks, 0), 1);
  EXPECT_EQ(ChosenAudioTrack(tracks, 1), 3);
  EXPECT_EQ(ChosenAudioTrack(tracks, -1), -1);
  EXPECT_EQ(ChosenAudioTrack(tracks, 2), -1);
  EXPECT_EQ(ChosenAudioTrack({}, 0), -1);
}

// The filter alternates names and patterns between bars. Each pattern gets an upper-case twin
// after it, except *.*, which has no letters to change, and the closing bar is dropped.
TEST(SourceRules, FileDialogWildcardsMatchUpperCaseNamesToo) {
  EXPECT_EQ(FileDialogWildcard("Image files|*.png;*.jpg|All files (*.*)|*.*|"),
            "Image files|*.png;*.PNG;*.jpg;*.JPG|All files (*.*)|*.*");
  EXPECT_EQ(FileDialogWildcard("Video files|*.m2ts|"), "Video files|*.m2ts;*.M2TS");
}

// File dialogs open where the user's files are, never in the program's working folder.
TEST(SourceRules, FileDialogsOpenAtTheCurrentFilesFolderElseTheUsersMediaFolder) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folders; the
  // removal clears what an earlier run with the same id may have left.
  const fs::path root = fs::temp_directory_path() / ("dialog-folders-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path home = root / "home", clips = root / "clips", pictures = root / "shared pictures";
  for (const fs::path& p : {home / ".config", home / "Filme", clips, pictures}) fs::create_directories(p);
  // The values are copied into strings because setenv and unsetenv may invalidate what getenv
  // returned.
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfigValue = savedConfig ? savedConfig : "";
  setenv("HOME", home.c_str(), 1);
  // With this variable set, the lookup could go to the real configuration instead of the .config
  // folder made under the test's home.
  unsetenv("XDG_CONFIG_HOME");
  // The desktop's names (a German desktop's videos), one absolute, one under the home.
  auto writeDirs = [&](const std::string& text) { std::ofstream(home / ".config/user-dirs.dirs") << text; };
  writeDirs("# written by xdg-user-dirs-update\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\nXDG_PICTURES_DIR=\"" +
            pictures.string() + "\"\n");
  struct Case {
    const char* what;
    std::string current;
    UserMediaFolder kind;
    fs::path expected;
  } cases[] = {
      {"the clip's own folder", (clips / "a b.mp4").string(), UserMediaFolder::Videos, clips},
      {"a clip whose folder is gone", (root / "gone/a.mp4").string(), UserMediaFolder::Videos, home / "Filme"},
      {"no file yet: Videos", "", UserMediaFolder::Videos, home / "Filme"},
      {"no image yet: Pictures", "", UserMediaFolder::Pictures, pictures},
      {"a bare name is not the working folder", "clip.mp4", UserMediaFolder::Videos, home / "Filme"},
  };
  for (const Case& c : cases) EXPECT_EQ(fs::path(FileDialogFolder(c.current, c.kind)), c.expected) << c.what;
  // A named folder that does not exist, and no user-dirs file at all: the home.
  writeDirs("XDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
  // The Videos folder named here was never created under the test's home, unlike Filme before.
  EXPECT_EQ(fs::path(FileDialogFolder("", UserMediaFolder::Videos)), home);
  fs::remove(home / ".config/user-dirs.dirs");
  EXPECT_EQ(fs::path(FileDialogFolder("", UserMediaFolder::Pictures)), home);

  setenv("HOME", savedHome.c_str(), 1);
  // The old pointer serves only as a flag that the variable was set; its text comes from the copy.
  // If it was unset before, it simply stays so.
  if (savedConfig) setenv("XDG_CONFIG_HOME", savedConfigValue.c_str(), 1);
  fs::remove_all(root);
}

// The frame is the picture's own size when that is a standard one (400x300), otherwise a larger
// one that holds it (450x300 goes to 512x384), and at most 2048x1536. Both words come from the
// caller, so the caption can be translated.
TEST(SourceRules, SelectAreaCaptionNamesThePictureAndItsFrame) {
  EXPECT_EQ(SelectAreaCaption(450, 300, "Picture", "Frame"), "Picture: 450x300 -> Frame: 512x384");
  EXPECT_EQ(SelectAreaCaption(400, 300, "Picture", "Frame"), "Picture: 400x300 -> Frame: 400x300");
  EXPECT_EQ(SelectAreaCaption(2100, 1600, "Bild", "Rahmen"), "Bild: 2100x1600 -> Rahmen: 2048x1536");
}

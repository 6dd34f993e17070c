// The window states against a host that records what was done to the window, the icon and the preview.
#include "ornvis/ui/TrayStates.h"

#include <gtest/gtest.h>

#include <vector>

#include "ornvis/ui/Language.h"

namespace {

// Plays the window, the icon and the preview for CTrayStates. Some fields are answers a test sets
// beforehand, such as trayAvailable, deleteWorks and videoShows; others are the state the calls
// leave behind, which the test reads afterwards. A test may also change that state by hand, to act
// as the desktop would.
class CFakeHost : public ITrayStateHost {
 public:
  bool trayAvailable = true;
  bool deleteWorks = true;
  bool maximized = false;
  bool shownNormal = true;
  bool hidden = false;
  bool minimized = false;
  bool menuEnabled = true;
  bool videoShows = true;
  bool recordingOrDesktop = false;
  bool previewCopy = true;
  bool trayPreview = false;
  bool modeControls = true;
  bool closePosted = false;
  // Kept away from the origin and unlike the full-screen area, so that a preview put back can be
  // told from one that was only moved.
  RECT preview{5, 5, 645, 485};
  std::vector<RECT> videoPositions;
  std::vector<std::string> log, errors;

  bool AddTrayIcon() override { return trayAvailable; }
  bool DeleteTrayIcon() override { return deleteWorks; }
  bool IsMaximized() override { return maximized; }
  // Worked out from the other flags, so a test that hides or maximises the window need not keep
  // this answer in step.
  bool IsShownNormal() override { return shownNormal && !hidden && !minimized && !maximized; }
  void HideWindow() override { hidden = true; }
  void MinimizeWindow() override { minimized = true; }
  void MaximizeWindow() override { maximized = true; }
  bool ShowNormal() override {
    hidden = minimized = maximized = false;
    return true;
  }
  bool BringToFront() override { return true; }
  void EnableMainMenu(bool enable) override { menuEnabled = enable; }
  RECT FullScreenClientArea() override { return RECT{0, 0, 1280, 1000}; }
  RECT PreviewRect() override { return preview; }
  void MovePreview(const RECT& rect) override { preview = rect; }
  bool SetPreviewVideoPosition(const RECT& rect) override {
    // Recorded before the answer, so a refused position is in the list too.
    videoPositions.push_back(rect);
    return videoShows;
  }
  void ShowModeControls(bool show) override { modeControls = show; }
  void SetPreviewCopy(bool on) override { previewCopy = on; }
  bool RecordingOrDesktopMode() override { return recordingOrDesktop; }
  bool TrayPreviewExists() override { return trayPreview; }
  void CreateTrayPreview() override { trayPreview = true; }
  void DeleteTrayPreview() override { trayPreview = false; }
  void Log(const std::string& text) override { log.push_back(text); }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void PostClose() override { closePosted = true; }
};

class TrayStates : public ::testing::Test {
 protected:
  // The menu texts are compared in English below. A failed load ends the test here, before its
  // body runs.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(LoadLanguage("English"))); }
  CFakeHost host;
  // Must come after host: members are built in the order of their declaration, and this one is
  // constructed from the host.
  CTrayStates states{host};
};

TEST_F(TrayStates, MinimiseHidesToTheTrayOnceAndTheIconBringsItBack) {
  states.OnMinimize();
  EXPECT_TRUE(host.hidden);
  EXPECT_TRUE(states.TrayIconAdded());
  // In the tray the window's own preview copy is switched off, and the restore below switches it
  // on again.
  EXPECT_FALSE(host.previewCopy);
  host.hidden = false;  // a second minimise while the icon is there does nothing
  states.OnMinimize();
  EXPECT_FALSE(host.hidden);
  host.hidden = true;
  // Pretends the tray preview is open, so that the restore has one to delete.
  host.trayPreview = true;
  states.RestoreFromTray();
  EXPECT_FALSE(host.hidden);
  EXPECT_FALSE(states.TrayIconAdded());
  EXPECT_TRUE(host.previewCopy);
  EXPECT_FALSE(host.trayPreview);
}

TEST_F(TrayStates, WithoutATrayTheWindowMinimisesAndRestores) {
  host.trayAvailable = false;
  states.OnMinimize();
  EXPECT_FALSE(host.hidden);
  EXPECT_TRUE(host.minimized);
  // The fallback leaves the window on the taskbar rather than in the tray, so the preview copy
  // stays on.
  EXPECT_TRUE(host.previewCopy);
  states.OnRestore();
  EXPECT_FALSE(host.minimized);
}

TEST_F(TrayStates, FullScreenThenTrayThenBackPutsThePreviewWhereItWas) {
  states.OnMaximize();
  EXPECT_TRUE(host.maximized);
  EXPECT_FALSE(host.menuEnabled);
  EXPECT_FALSE(host.modeControls);
  EXPECT_EQ(host.preview.right, 1280);
  // The window goes to the tray while in full screen. Coming back has to end full screen as well,
  // which takes the place of the preview saved by OnMaximize.
  states.OnMinimize();
  states.RestoreFromTray();
  EXPECT_EQ(host.preview.left, 5);
  EXPECT_EQ(host.preview.right, 645);
  const RECT last = host.videoPositions.back();
  EXPECT_EQ(last.left, 0);
  EXPECT_EQ(last.top, 0);
  EXPECT_EQ(last.right, 645);
  EXPECT_EQ(last.bottom, 485);
  EXPECT_TRUE(host.menuEnabled);
  EXPECT_TRUE(host.modeControls);
}

// The desktop's own restore (its title-bar button, its keyboard shortcut) gives the window its size back
// without the window's command: the preview, the controls and the menu follow, and full screen can start
// again. A restore of a window that was never in full screen changes nothing.
TEST_F(TrayStates, TheDesktopsOwnRestoreLeavesFullScreen) {
  states.OnRestoredByDesktop();
  // An empty list shows that the video was not placed at all.
  EXPECT_TRUE(host.videoPositions.empty());
  states.OnMaximize();
  ASSERT_TRUE(states.FullScreen());
  host.maximized = false;  // the desktop restored it
  states.OnRestoredByDesktop();
  EXPECT_FALSE(states.FullScreen());
  EXPECT_EQ(host.preview.left, 5);
  EXPECT_EQ(host.preview.right, 645);
  EXPECT_EQ(host.videoPositions.back().right, 645);
  EXPECT_TRUE(host.menuEnabled);
  EXPECT_TRUE(host.modeControls);
  // Counted once full screen has ended; a second notice that placed the video again would make the
  // list longer.
  const size_t positions = host.videoPositions.size();
  states.OnRestoredByDesktop();
  EXPECT_EQ(host.videoPositions.size(), positions);
  // Entering again shows that the restore cleared the full-screen state and did not merely move
  // the preview.
  states.OnMaximize();
  EXPECT_TRUE(states.FullScreen());
  EXPECT_FALSE(host.menuEnabled);
}

TEST_F(TrayStates, MaximiseRefusalsAndFailure) {
  // This refusal comes before the window is maximised and reports one error.
  host.recordingOrDesktop = true;
  states.OnMaximize();
  EXPECT_FALSE(host.maximized);
  ASSERT_EQ(host.errors.size(), 1u);
  host.recordingOrDesktop = false;
  // Now the mode allows it, but the video does not take its new position: the window ends up not
  // maximised, the menu usable, and a second error joins the first.
  host.videoShows = false;
  states.OnMaximize();
  EXPECT_FALSE(host.maximized);
  EXPECT_FALSE(states.FullScreen());
  EXPECT_TRUE(host.menuEnabled);
  EXPECT_EQ(host.preview.right, 0);
  EXPECT_EQ(host.errors.size(), 2u);
}

TEST_F(TrayStates, RestoreInstanceResults) {
  // The result is 0 only when the window really came back from the tray. Here there is no icon to
  // remove, so it is 1, with a log line of its own.
  EXPECT_EQ(states.OnRestoreInstance(), 1);
  EXPECT_EQ(host.log.back(), "Ornvis was restored by other process.");
  states.OnMinimize();
  // If the icon cannot be removed, the window stays hidden and the state still counts as in the
  // tray, which is why the next call can succeed.
  host.deleteWorks = false;
  EXPECT_EQ(states.OnRestoreInstance(), 1);
  EXPECT_TRUE(host.hidden);
  host.deleteWorks = true;
  EXPECT_EQ(states.OnRestoreInstance(), 0);
  EXPECT_FALSE(host.hidden);
  EXPECT_EQ(host.log.back(), "Ornvis was restored from Tray by other process.");
}

TEST_F(TrayStates, TrayMenuItemAndExit) {
  // The item starts as on, and the command flips it.
  EXPECT_EQ(states.TrayWindowItemText(), "Tray window: on");
  states.OnTrayWindow();
  EXPECT_EQ(states.TrayWindowItemText(), "Tray window: off");
  states.OnMinimize();
  // Leaving from the tray must also remove the icon; the close itself is posted, and the fake only
  // notes it.
  states.OnTrayExit();
  EXPECT_FALSE(host.trayPreview);
  EXPECT_FALSE(states.TrayIconAdded());
  EXPECT_TRUE(host.closePosted);
}

}  // namespace

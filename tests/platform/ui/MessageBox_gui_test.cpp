// Boxes asked for by worker threads come from the helper process, under a real display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/ui/ManualUiLoop.h"
#include "platform/ui/MessageBox.h"
#include "tests/platform/ui/XvfbFixture.h"

namespace {

class HelperBox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    setenv("ORNVIS_MSGBOX_HELPER", BuildBinFile("ornvis-msgbox"), 1);
    // The helper closes its box by itself, as a user would, after a moment.
    setenv("ORNVIS_MSGBOX_AUTOCLOSE_MS", "300", 1);
  }
  void TearDown() override {
    unsetenv("ORNVIS_MSGBOX_HELPER");
    unsetenv("ORNVIS_MSGBOX_AUTOCLOSE_MS");
  }
};

TEST_F(HelperBox, WorkerBoxIsShownWhileTheUiThreadWaitsForThatWorker) {
  CManualUiLoop loop;  // the UI thread below never pumps: it only waits for the worker
  int answer = -1;
  std::thread worker([&] { answer = MessageBox(nullptr, "Error: abnormal end", "Ornvis", MB_OK | MB_ICONEXCLAMATION); });
  worker.join();
  EXPECT_EQ(answer, IDOK) << "0 would mean no box was shown";
}

TEST_F(HelperBox, YesNoBoxAnswersWithTheButtonThatClosedIt) {
  int answer = -1;
  std::thread worker([&] { answer = MessageBox(nullptr, "Continue?", "Ornvis", MB_YESNO | MB_ICONQUESTION); });
  worker.join();
  EXPECT_EQ(answer, IDYES);
}

TEST_F(HelperBox, WithoutADisplayTheHelperSaysNoBoxWasShown) {
  std::string display = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  int answer = -1;
  std::thread worker([&] { answer = MessageBox(nullptr, "x", "Ornvis", MB_OK); });
  worker.join();
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(answer, 0);
}

}  // namespace

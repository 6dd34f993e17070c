// A window in one process reached by caption from another.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ui/ManualUiLoop.h"
#include "platform/ui/WindowBus.h"
#include "tests/platform/ui/RecordingWindow.h"

namespace {

using namespace std::chrono_literals;

TEST(WindowBusProcess, SecondProcessFindsTheWindowByCaptionAndPostsToIt) {
  // The child writes one byte once its caption is registered, so the parent cannot look for the
  // window too early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first instance: registers "Ornvis" and waits for the restore request.
    close(ready[0]);
    bool got = false;
    {
      // The inner block destroys the window and the loop before _exit, which runs no destructors.
      CManualUiLoop loop;
      CRecordingWindow window;
      if (!RegisterWindowCaption(window.Handle(), "Ornvis")) _exit(3);
      (void)!write(ready[1], "r", 1);
      // A timeout stops the chain here, so the first message is only read when there is one.
      got = loop.RunUntil([&] { return !window.Messages().empty(); }, 30s) &&
            window.Messages()[0].msg == WM_APP && window.Messages()[0].lParam == 42;
    }
    // Exit code 3 means the caption could not be registered, and 4 that no message or the wrong
    // one came.
    _exit(got ? 0 : 4);
  }
  // With the parent's write end closed, a child that dies early makes the read return 0 instead of
  // blocking forever.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  HWND first = FindWindow("Ornvis");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(PostMessage(first, WM_APP, 0, 42));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

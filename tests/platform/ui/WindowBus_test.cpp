/*
 * Checks that a window registered under a caption can be looked up by it and reached through the
 * handle the lookup returns. That handle differs from the window's own, and posting to it delivers
 * the message while the loop runs, which is why the tests pump with RunUntil and a time limit
 * before they look at what arrived. Registrations appear as files in a folder under the runtime
 * folder, and the last test plants a dead one there.
 */
#include "platform/ui/WindowBus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/base/KnownFolders.h"
#include "platform/ui/ManualUiLoop.h"
#include "tests/platform/ui/RecordingWindow.h"

namespace {

using namespace std::chrono_literals;

TEST(WindowBus, MessagePostedToAFoundWindowReachesItsHandler) {
  CManualUiLoop loop;
  CRecordingWindow window;
  ASSERT_TRUE(RegisterWindowCaption(window.Handle(), "Ornvis"));
  HWND found = FindWindow("Ornvis");
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found, window.Handle()) << "the caption's handle addresses the window across processes";
  ASSERT_TRUE(PostMessage(found, WM_APP, 0, 0));
  ASSERT_TRUE(loop.RunUntil([&] { return !window.Messages().empty(); }, 10s));
  EXPECT_EQ(window.Messages()[0].msg, WM_APP);
  // The handler runs on the thread that pumps the loop, here the test's own.
  EXPECT_EQ(window.Messages()[0].thread, std::this_thread::get_id());
}

// A difference in case or a trailing space is enough to miss, and an empty caption does not act as
// a wildcard.
TEST(WindowBus, CaptionsCompareExactly) {
  CManualUiLoop loop;
  CRecordingWindow window;
  ASSERT_TRUE(RegisterWindowCaption(window.Handle(), "Ornvis"));
  EXPECT_EQ(FindWindow("ornvis"), nullptr);
  EXPECT_EQ(FindWindow("Ornvis "), nullptr);
  EXPECT_EQ(FindWindow(""), nullptr);
}

TEST(WindowBus, AWindowDoesNotFindItselfWhenExcluded) {
  CManualUiLoop loop;
  CRecordingWindow first;
  CRecordingWindow second;
  ASSERT_TRUE(RegisterWindowCaption(second.Handle(), "Ornvis"));
  // The only window with this caption is the excluded one, so nothing is found. Once the first
  // window takes the same caption, the lookup returns that one.
  EXPECT_EQ(FindWindowExcept("Ornvis", second.Handle()), nullptr);
  ASSERT_TRUE(RegisterWindowCaption(first.Handle(), "Ornvis"));
  HWND other = FindWindowExcept("Ornvis", second.Handle());
  ASSERT_NE(other, nullptr);
  // The 7 marks this message, so its arrival at the first window shows which of the two the handle
  // addresses.
  PostMessage(other, WM_APP, 7, 0);
  ASSERT_TRUE(loop.RunUntil([&] { return !first.Messages().empty(); }, 10s));
  EXPECT_EQ(first.Messages()[0].wParam, 7u);
  EXPECT_TRUE(second.Messages().empty());
}

TEST(WindowBus, AClosedWindowIsNotFoundAndItsHandleStopsWorking) {
  CManualUiLoop loop;
  auto window = std::make_unique<CRecordingWindow>();
  ASSERT_TRUE(RegisterWindowCaption(window->Handle(), "Settings"));
  HWND found = FindWindow("Settings");
  ASSERT_NE(found, nullptr);
  // Destroying the window unregisters it, and that alone must end the caption too, since nothing
  // here removes the caption separately. The handle found earlier is kept to show that posting to
  // it now fails.
  window.reset();
  EXPECT_EQ(FindWindow("Settings"), nullptr);
  EXPECT_FALSE(PostMessage(found, WM_APP + 6, 0, 0));
}

TEST(WindowBus, SocketLeftByADeadProcessIsSkippedAndRemoved) {
  CManualUiLoop loop;
  CRecordingWindow window;
  ASSERT_TRUE(RegisterWindowCaption(window.Handle(), "Ornvis"));
  // A bound socket nobody listens on any more, named like a registration that sorts first.
  std::string folder = GetRuntimeFolder(false) + "/ornvis-windows";
  std::string live;
  // Keeps the last name listed, which is the registration made above when the folder holds no
  // other.
  for (const auto& e : std::filesystem::directory_iterator(folder)) live = e.path().filename().string();
  // The part before the first dash is kept, so a live name such as "abc-12-3" gives "abc-1-1".
  std::string stale = folder + "/" + live.substr(0, live.find('-')) + "-1-1";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed and the last byte is left alone, so the path stays terminated.
  std::strncpy(addr.sun_path, stale.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // Closing a bound Unix socket leaves its file behind, as a process that died would, and
  // connecting to that file is refused.
  close(fd);
  HWND found = FindWindow("Ornvis");
  ASSERT_NE(found, nullptr);
  // The lookup itself must have deleted the dead file on its way to the live window.
  EXPECT_FALSE(std::filesystem::exists(stale));
  PostMessage(found, WM_APP, 0, 0);
  EXPECT_TRUE(loop.RunUntil([&] { return !window.Messages().empty(); }, 10s));
}

}  // namespace

/*
 * Checks where a MessageBox call gets its answer. A worker thread's call runs the program named by
 * ORNVIS_MSGBOX_HELPER and answers with its exit code, a call on the UI thread goes to the
 * installed callback, and an override answers on whichever thread called. Callbacks, overrides and
 * the environment variable outlast a single call, so each test clears what it set before it ends.
 */
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/ui/ManualUiLoop.h"

namespace {

using namespace std::chrono_literals;

// A stand-in helper: records its arguments and answers with the given button.
class FakeHelper {
 public:
  // The script writes each argument on its own line and exits with the button number, so the exit
  // status carries the answer. The process id in the folder name keeps test programs that run at
  // once apart, but two helpers alive in one process would share a folder.
  explicit FakeHelper(int button) {
    m_dir = std::filesystem::temp_directory_path() / ("msgbox-" + std::to_string(getpid()));
    std::filesystem::create_directories(m_dir);
    m_script = m_dir / "helper.sh";
    std::ofstream(m_script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << (m_dir / "args").string()
                            << "\nexit " << button << "\n";
    // The script can only be started as a program once it has execute permission.
    std::filesystem::permissions(m_script, std::filesystem::perms::owner_all);
    setenv("ORNVIS_MSGBOX_HELPER", m_script.c_str(), 1);
  }
  ~FakeHelper() {
    unsetenv("ORNVIS_MSGBOX_HELPER");
    std::filesystem::remove_all(m_dir);
  }
  // If the helper never ran there is no args file, and the result is an empty string.
  std::string Args() const {
    std::stringstream s;
    s << std::ifstream(m_dir / "args").rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path m_dir;
  std::filesystem::path m_script;
};

TEST(MessageBox, WorkerThreadGetsItsBoxFromTheHelperWithTextCaptionAndType) {
  CManualUiLoop loop;
  bool uiBoxUsed = false;
  InstallUiMessageBox([&](const MessageBoxRequest&) {
    uiBoxUsed = true;
    return IDOK;
  });
  FakeHelper helper(IDYES);
  int answer = 0;
  std::thread worker([&] { answer = MessageBox(nullptr, "Error: 100% lost\nline two", "Ornvis", MB_YESNO | MB_ICONQUESTION); });
  worker.join();  // the UI thread waits for the worker and never pumps: the box must not need it
  EXPECT_EQ(answer, IDYES);
  EXPECT_FALSE(uiBoxUsed);
  // Type 36 is MB_YESNO (4) plus MB_ICONQUESTION (32). The text is one argument whose own line
  // break makes it fill two lines here.
  EXPECT_EQ(helper.Args(), "--caption\nOrnvis\n--type\n36\n--text\nError: 100% lost\nline two\n");
  // The callback refers to a local of this test, so it must be gone before the test returns.
  InstallUiMessageBox({});
}

TEST(MessageBox, UiThreadUsesTheToolkitsBox) {
  CManualUiLoop loop;
  MessageBoxRequest seen;
  InstallUiMessageBox([&](const MessageBoxRequest& r) {
    seen = r;
    return IDCANCEL;
  });
  EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(seen.text, "text");
  EXPECT_EQ(seen.caption, "caption");
  EXPECT_EQ(seen.type, MB_OKCANCEL);
  InstallUiMessageBox({});
}

TEST(MessageBox, MissingHelperShowsNothingAndSaysSo) {
  setenv("ORNVIS_MSGBOX_HELPER", "/nonexistent/ornvis-msgbox", 1);
  int answer = -1;
  std::thread worker([&] { answer = MessageBox(nullptr, "x", "y", MB_OK); });
  worker.join();
  unsetenv("ORNVIS_MSGBOX_HELPER");
  // The answer started at -1, so 0 can only have come from the call.
  EXPECT_EQ(answer, 0);
}

TEST(MessageBox, OverrideTakesEveryBoxOnTheCallingThread) {
  std::thread::id where;
  SetMessageBoxOverride([&](const MessageBoxRequest&) {
    where = std::this_thread::get_id();
    return IDOK;
  });
  std::thread worker([&] { EXPECT_EQ(MessageBox(nullptr, "x", "y", MB_OK), IDOK); });
  // The id has to be read before join, after which the thread object no longer has one.
  std::thread::id workerId = worker.get_id();
  worker.join();
  SetMessageBoxOverride({});
  EXPECT_EQ(where, workerId);
}

}  // namespace

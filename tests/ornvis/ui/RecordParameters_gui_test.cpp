// The recording dialog's own save dialog, opened for real under a private display: it starts in the folder
// of the file already chosen (else the user's Videos), and while it is open nothing of the recording
// dialog makes the toolkit complain on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <wx/eventfilter.h>
#include <wx/filedlg.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ornvis/ui/Language.h"
#include "ornvis/ui/RecordParameters.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Standard error of this process, caught in a file while the object lives.
class CStderrCapture {
 public:
  explicit CStderrCapture(const fs::path& file) : m_file(file) {
    std::fflush(stderr);
    m_saved = dup(2);
    std::FILE* out = std::fopen(file.c_str(), "w");
    dup2(fileno(out), 2);
    std::fclose(out);
  }
  ~CStderrCapture() { Restore(); }
  std::string Restore() {
    if (m_saved >= 0) {
      std::fflush(stderr);
      dup2(m_saved, 2);
      close(m_saved);
      m_saved = -1;
    }
    std::ifstream in(m_file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  fs::path m_file;
  int m_saved = -1;
};

class RecordDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (TestDisplay().empty()) return;
    s_started = StartWxTestApp("ornvis_recorddialog_gui_test");
  }
  static void TearDownTestSuite() {
    if (s_started) StopWxTestApp();
  }
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    ASSERT_TRUE(s_started) << "the wx test application did not start";
    ASSERT_TRUE(SUCCEEDED(LoadLanguage("English")));
  }
  static inline bool s_started = false;
};

// The toolkit's file dialog is no top-level window of the toolkit's list: it is caught by its first event.
class CFileDialogSpy : public wxEventFilter {
 public:
  CFileDialogSpy() { wxEvtHandler::AddFilter(this); }
  ~CFileDialogSpy() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (auto* dialog = dynamic_cast<wxFileDialog*>(event.GetEventObject())) seen = dialog;
    return Event_Skip;
  }
  wxFileDialog* seen = nullptr;
};

// Opens the file-name button's save dialog, lets it settle, and returns the folder it shows; the dialog is
// then cancelled.
std::string FolderOfTheSaveDialog(CRecordParameters& dialog) {
  std::string folder = "(no save dialog)";
  CFileDialogSpy spy;
  wxTimer settle;
  int ticks = 0;
  settle.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ++ticks;
    if (spy.seen == nullptr || ticks < 8) return;
    folder = spy.seen->GetDirectory().utf8_string();
    spy.seen->EndModal(wxID_CANCEL);
    settle.Stop();
  });
  settle.Start(250);
  dialog.OnFileName();
  settle.Stop();
  return folder;
}

TEST_F(RecordDialog, TheSaveDialogStartsWhereTheFileIsAndTheToolkitStaysQuiet) {
  const fs::path root = fs::temp_directory_path() / ("record-dialog-" + std::to_string(getpid()));
  const fs::path home = root / "home", videos = home / "Videos", recordings = root / "recordings";
  fs::create_directories(videos);
  fs::create_directories(recordings);
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

  SessionDialogContext context;
  context.nSourceMode = 2;  // desktop: no webcam needed
  context.nWidth = 640;
  context.nHeight = 480;
  context.showError = [](const std::string&, bool) {};
  auto* dialog = new CRecordParameters(nullptr, context);
  dialog->Show();
  PumpWx(300ms);

  CStderrCapture captured(root / "stderr.txt");
  const std::string first = FolderOfTheSaveDialog(*dialog);
  dialog->m_strFileName = (recordings / "talk.mp4").string();
  const std::string second = FolderOfTheSaveDialog(*dialog);
  PumpWx(300ms);
  const std::string errors = captured.Restore();

  EXPECT_EQ(fs::path(first), videos) << "no file yet: the user's Videos";
  EXPECT_EQ(fs::path(second), recordings) << "the chosen file's folder";
  EXPECT_EQ(errors.find("Gtk-CRITICAL"), std::string::npos) << errors;
  dialog->Destroy();
  PumpWx(100ms);
  fs::remove_all(root);
}

}  // namespace

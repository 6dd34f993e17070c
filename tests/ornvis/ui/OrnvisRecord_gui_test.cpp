// Recording from the main window inside the test process, under a private display and a private PulseAudio
// server: desktop mode recorded through the record command and the recording dialog, with the tone of the
// virtual audio device, paused and resumed, then continued in numbered files at a lowered size limit; every
// file read back.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/RecordParameters.h"
#include "platform/base/KnownFolders.h"
#include "platform/ui/MessageBox.h"
#include "tests/broadcast/MediaProbe.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/platform/devices/PulseToneTools.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"
#include "tests/support/PulseDaemon.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/platform/ui/KnownScreenPicture.h"

namespace {

using namespace std::chrono_literals;

class MainWindowRecording : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    setenv("ORNVIS_MSGBOX_AUTOCLOSE_MS", "200", 1);
    setenv("ORNVIS_MSGBOX_HELPER", ORN_BIN_DIR "/ornvis-msgbox", 1);
    s_pulse = new CPulseDaemon();
    ASSERT_TRUE(s_pulse->Running());
    // The daemon's clients keep to it; the private display announces no sound server, so the window and the
    // desktop source may have it back.
    setenv("DISPLAY", TestDisplay().c_str(), 1);
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    ASSERT_TRUE(StartWxTestApp("ornvis_record_gui_test"));
  }
  static void TearDownTestSuite() {
    StopWxTestApp();
    delete s_pulse;
    s_pulse = nullptr;
  }

  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() / ("ornvis-record-" + std::to_string(getpid()));
    std::filesystem::create_directories(m_folder);
    // The tone plays into the virtual audio device for the whole test; its monitor is the recorded input.
    const std::string tone = (m_folder / "tone.raw").string();
    ASSERT_TRUE(WriteRaw(tone, ToneFrames(44100, 2, 60)));
    ASSERT_TRUE(RunShell("pacat --playback -d " + std::string(kVaudioSink) +
                         " --format=s16le --rate=44100 --channels=2 " + tone + " >/dev/null 2>&1 &"));
    Display* painter = XOpenDisplay(TestDisplay().c_str());
    ASSERT_NE(painter, nullptr);
    PaintKnownPicture(painter);
    XCloseDisplay(painter);
    std::filesystem::remove(DefaultLogPath());
    std::filesystem::remove(GetRoamingAppDataFolder(false) + "/Ornvis/Ornvis.arc");
    SetMessageBoxOverride([this](const MessageBoxRequest& box) {
      m_boxes.push_back(box.text);
      return IDOK;
    });
    m_dlg = new COrnvisDlg();
    m_dlg->OnInitDialog();
    m_dlg->Feed()->m_fnFindCamera = [] { return static_cast<IVirtualCameraControl*>(nullptr); };
    m_dlg->Show();
    ASSERT_TRUE(PumpWxUntil([] { return ReadOrnvisLog().find("No webcam for capture") != std::string::npos; }, 60s));
    m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
    ASSERT_TRUE(PumpWxUntil([] { return ReadOrnvisLog().find("Desktop") != std::string::npos; }, 30s));
    m_boxes.clear();  // the start's "no webcam" box
  }
  void TearDown() override {
    RunShell("pkill -f 'pacat --playback -d " + std::string(kVaudioSink) + "' >/dev/null 2>&1");
    m_dlg->Close();
    PumpWx(300ms);
    SetMessageBoxOverride(nullptr);
    std::filesystem::remove_all(m_folder);
  }

  // The recording dialog as a user fills it: the file, the virtual device's monitor, Continue.
  void FillRecordDialog(const std::string& path) {
    m_dlg->m_fnRunDialog = [this, path](wxDialog& dialog) {
      auto* record = dynamic_cast<CRecordParameters*>(&dialog);
      if (record == nullptr || record->m_bRefused) return int(wxID_CANCEL);
      record->m_fnChooseFile = [path](const wxString&, const wxString&) { return std::optional<std::string>(path); };
      record->OnFileName();
      if (!record->SelectAudioSource(kVaudioDescription)) {
        ADD_FAILURE() << "no input of the virtual audio device";
        return int(wxID_CANCEL);
      }
      const bool accepted = record->Complete();
      m_dialogsAccepted += accepted;
      return int(accepted ? wxID_OK : wxID_CANCEL);
    };
  }

  void ExpectRecording(const std::string& path, double minSeconds) {
    const RecordedMedia media = ProbeRecording(path);
    ASSERT_TRUE(media.opened) << path;
    EXPECT_EQ(media.videoCodec, "h264") << path;
    EXPECT_GT(media.width, 0);
    EXPECT_EQ(media.audioCodec, "aac") << path;
    EXPECT_EQ(media.sampleRate, 44100) << path;
    EXPECT_EQ(media.channels, 2) << path;
    EXPECT_GE(media.duration, minSeconds) << path;
  }

  static inline CPulseDaemon* s_pulse = nullptr;
  COrnvisDlg* m_dlg = nullptr;
  std::vector<std::string> m_boxes;
  int m_dialogsAccepted = 0;
  std::filesystem::path m_folder;
};

TEST_F(MainWindowRecording, DesktopWithToneIsPausedResumedAndFinished) {
  const std::string path = (m_folder / "rec").string();
  FillRecordDialog(path);
  m_dlg->OnMenuCommand(IDC_RECORD);
  ASSERT_EQ(m_dialogsAccepted, 1) << (m_boxes.empty() ? "" : m_boxes.back());
  ASSERT_NE(ReadOrnvisLog().find("Start Record, Resolution: "), std::string::npos) << ReadOrnvisLog();
  PumpWx(3s);
  m_dlg->OnMenuCommand(IDC_RECORD_PAUSE);
  PumpWx(1s);
  m_dlg->OnMenuCommand(IDC_RECORD_PAUSE);
  PumpWx(3s);
  m_dlg->OnMenuCommand(IDC_RECORD);
  EXPECT_NE(ReadOrnvisLog().find("Stop Record"), std::string::npos);
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  ExpectRecording(path + ".mp4", 3.0);
}

TEST_F(MainWindowRecording, ALowSizeLimitContinuesInNumberedFilesWithoutOverwritingOne) {
  const std::string path = (m_folder / "clip.mp4").string();
  // A part the user already has: the recording must go past it.
  const std::string existing = (m_folder / "clip(1).mp4").string();
  { std::ofstream(existing) << "keep me"; }
  m_dlg->m_nRollOverBytes = 150 * 1024;
  FillRecordDialog(path);
  m_dlg->OnMenuCommand(IDC_RECORD);
  ASSERT_EQ(m_dialogsAccepted, 1);
  const std::string third = (m_folder / "clip(3).mp4").string();
  EXPECT_TRUE(PumpWxUntil([&] { return std::filesystem::exists(third); }, 90s)) << ReadOrnvisLog();
  PumpWx(2s);
  m_dlg->OnMenuCommand(IDC_RECORD);
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  std::ifstream kept(existing);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
  for (const std::string& file : {path, (m_folder / "clip(2).mp4").string(), third}) ExpectRecording(file, 0.5);
}

}  // namespace

namespace {

TEST_F(MainWindowRecording, ContinueRefusesAPathLongerThanTheBlockHoldsAndNothingStarts) {
  // 520 bytes with the terminator is all the block holds: the path is refused, never cut.
  const std::string path = (m_folder / std::string(530, 'p')).string();
  FillRecordDialog(path);
  m_dlg->OnMenuCommand(IDC_RECORD);
  EXPECT_EQ(m_dialogsAccepted, 0);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find("too long"), std::string::npos) << m_boxes[0];
  EXPECT_EQ(m_dlg->Recorder(), nullptr);
  EXPECT_EQ(ReadOrnvisLog().find("Start Record"), std::string::npos);
}

}  // namespace

// Recording from the main window inside the test process, under a private display and a private PulseAudio
// server: desktop mode recorded through the record command and the recording dialog, with the tone of the
// virtual audio device, paused and resumed, then continued in numbered files at a lowered size limit; every
// file read back.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/RecordParameters.h"
#include "platform/base/KnownFolders.h"
#include "platform/ui/MessageBox.h"
#include "tests/broadcast/MediaProbe.h"
#include "tests/broadcast/SyntheticMedia.h"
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

// The top-left of the desktop shows a counter that goes up every kCounterTickMs, drawn as the library tests
// draw their picture numbers (a row of black and white blocks, read back from every decoded picture). The
// whole desktop is recorded at the screen's size, so the blocks arrive in the frames as drawn.
constexpr int kCounterTickMs = 10;
constexpr int kCounterWrap = 1 << kCounterBits;

class CDesktopCounter {
 public:
  CDesktopCounter() : m_thread([this] { Run(); }) {}
  ~CDesktopCounter() {
    m_stop = true;
    m_thread.join();
  }

 private:
  void Run() {
    Display* display = XOpenDisplay(TestDisplay().c_str());
    if (display == nullptr) return;
    const Window root = DefaultRootWindow(display);
    GC gc = XCreateGC(display, root, 0, nullptr);
    XSetSubwindowMode(display, gc, IncludeInferiors);
    auto next = std::chrono::steady_clock::now();
    for (int count = 1; !m_stop; ++count) {
      for (int bit = 0; bit < kCounterBits; ++bit) {
        XSetForeground(display, gc, (count % kCounterWrap) & (1 << bit) ? 0xFFFFFF : 0x000000);
        XFillRectangle(display, root, gc, bit * kCounterBlock, 0, kCounterBlock, kCounterBlock);
      }
      XSync(display, False);
      next += std::chrono::milliseconds(kCounterTickMs);
      std::this_thread::sleep_until(next);
    }
    XFreeGC(display, gc);
    XCloseDisplay(display);
  }

  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The counters of consecutive pictures as steps of kCounterTickMs, the counter's wrap undone.
std::vector<int> CounterSteps(const std::vector<int>& numbers) {
  std::vector<int> steps;
  for (std::size_t i = 1; i < numbers.size(); ++i)
    steps.push_back(((numbers[i] - numbers[i - 1]) % kCounterWrap + kCounterWrap) % kCounterWrap);
  return steps;
}

std::string Joined(const std::vector<int>& values) {
  std::string text;
  for (int value : values) text += (text.empty() ? "" : " ") + std::to_string(value);
  return text;
}

class MainWindowRecording : public ::testing::Test {
 protected:
  // Nothing is asserted here: a failure in the suite's set-up would only mark every test skipped. Each test
  // checks what the set-up gave it.
  static void SetUpTestSuite() { s_setUpFault = StartSuite(); }
  static std::string StartSuite() {
    if (TestDisplay().empty()) return "no Xvfb";
    setenv("ORNVIS_MSGBOX_AUTOCLOSE_MS", "200", 1);
    setenv("ORNVIS_MSGBOX_HELPER", ORN_BIN_DIR "/ornvis-msgbox", 1);
    s_pulse = new CPulseDaemon();
    if (!s_pulse->Running()) return "the PulseAudio daemon did not start";
    // The daemon's clients keep to it; the private display announces no sound server, so the window and the
    // desktop source may have it back.
    setenv("DISPLAY", TestDisplay().c_str(), 1);
    if (!RegisterPlugin("Framecatch.ax")) return "Framecatch.ax could not be registered";
    if (!StartWxTestApp("ornvis_record_gui_test")) return "the wx test application did not start";
    s_started = true;
    return {};
  }
  static void TearDownTestSuite() {
    if (s_started) StopWxTestApp();
    s_started = false;
    delete s_pulse;
    s_pulse = nullptr;
  }
  static inline std::string s_setUpFault;
  static inline bool s_started = false;

  void SetUp() override {
    ASSERT_EQ(s_setUpFault, "");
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
    if (m_dlg != nullptr) {  // null when the set-up stopped early
      m_dlg->Close();
      PumpWx(300ms);
    }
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
  // The window leaves the desktop's top-left to the counter.
  m_dlg->Move(400, 200);
  PumpWx(1s);
  CDesktopCounter counter;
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
  const std::vector<std::string> parts = {path, (m_folder / "clip(2).mp4").string(), third};
  std::vector<std::vector<int>> numbers;
  for (const std::string& file : parts) {
    ExpectRecording(file, 0.5);
    numbers.push_back(ProbeRecording(file).pictureNumbers);
  }
  // Pictures never go back in time, inside a part or from one part to the next: nothing of an earlier
  // moment is written after a later one, and no part holds pictures of the part after it. (A step of 0 is a
  // picture the recorder took again because the desktop source had no newer one yet.)
  std::vector<int> all;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    ASSERT_GT(numbers[part].size(), 10u) << parts[part];
    RecordProperty("part" + std::to_string(part + 1) + "_steps", Joined(CounterSteps(numbers[part])));
    all.insert(all.end(), numbers[part].begin(), numbers[part].end());
  }
  for (int step : CounterSteps(all)) EXPECT_LT(step, kCounterWrap / 2) << "a picture older than the one before";
  // At each seam: how long the next part goes on showing the picture the last part ended with, and how much
  // of the desktop falls between the two (the old part is finished before the next one starts).
  for (std::size_t part = 1; part < parts.size(); ++part) {
    const std::vector<int> steps = CounterSteps(numbers[part]);
    const int seam = CounterSteps({numbers[part - 1].back(), numbers[part].front()})[0];
    const auto firstNewer = std::find_if(steps.begin(), steps.end(), [](int step) { return step != 0; });
    const int heldOver = seam != 0 ? 0 : 1 + static_cast<int>(firstNewer - steps.begin());
    const int missing = seam != 0 ? seam : (firstNewer != steps.end() ? *firstNewer : 0);
    RecordProperty("seam" + std::to_string(part) + "_held_over_frames", heldOver);
    RecordProperty("seam" + std::to_string(part) + "_missing_ms", missing * kCounterTickMs);
    EXPECT_GT(missing, 0) << "part " << part + 1 << " never shows a newer desktop than part " << part;
  }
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

TEST_F(MainWindowRecording, ContinueRefusesWhatTheBlockCannotTakeAndCancelStartsNothing) {
  // One dialog, as a user would try it: Continue at each wrong state (one message each), then Cancel.
  struct Attempt {
    const char* what;
    bool chooseFile;
    const char* bitrate;
    const char* message;
  } attempts[] = {
      {"no file chosen yet", false, "1500", "Choose the file and the audio source"},
      {"a bit rate that is no number", true, "15OO", "The video bit rate must be a number from 1 to "},
      {"a bit rate of 0", true, "0", "The video bit rate must be a number from 1 to "},
      {"a bit rate that would overflow when doubled", true, "1073741824",
       "The video bit rate must be a number from 1 to "},
  };
  const std::string path = (m_folder / "rec").string();
  int dialogsRun = 0;
  m_dlg->m_fnRunDialog = [&](wxDialog& dialog) {
    ++dialogsRun;
    auto* record = dynamic_cast<CRecordParameters*>(&dialog);
    if (record == nullptr || record->m_bRefused) return int(wxID_CANCEL);
    record->m_fnChooseFile = [path](const wxString&, const wxString&) { return std::optional<std::string>(path); };
    auto* bitrate = dynamic_cast<wxTextCtrl*>(record->FindWindow(1059));
    if (bitrate == nullptr || !record->SelectAudioSource(kVaudioDescription)) return int(wxID_CANCEL);
    for (const Attempt& attempt : attempts) {
      if (attempt.chooseFile) record->OnFileName();
      bitrate->ChangeValue(attempt.bitrate);
      EXPECT_FALSE(record->Complete()) << attempt.what;
    }
    return int(wxID_CANCEL);
  };
  m_dlg->OnMenuCommand(IDC_RECORD);
  EXPECT_EQ(dialogsRun, 1);
  ASSERT_EQ(m_boxes.size(), std::size(attempts));
  for (std::size_t i = 0; i < std::size(attempts); ++i)
    EXPECT_NE(m_boxes[i].find(attempts[i].message), std::string::npos) << attempts[i].what << ": " << m_boxes[i];
  EXPECT_EQ(m_dlg->Recorder(), nullptr);
  EXPECT_EQ(ReadOrnvisLog().find("Start Record"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path + ".mp4"));
}

TEST_F(MainWindowRecording, ARefusedDialogHasEmptyListsAndItsContinueStartsNothing) {
  // Webcam mode without a webcam: the dialog refuses as it opens, says why once, and offers nothing.
  SessionDialogContext context;
  context.nSourceMode = 0;
  context.bWebcamListEmpty = true;
  context.nWidth = 640;
  context.nHeight = 480;
  context.showError = [this](const std::string& text, bool) { m_boxes.push_back(text); };
  CRecordParameters dialog(m_dlg, context);
  EXPECT_TRUE(dialog.m_bRefused);
  ASSERT_EQ(m_boxes.size(), 1u);
  for (int list : {1007, 1066, 1010, 1058, 1064, 1009}) {
    auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(list));
    ASSERT_NE(choice, nullptr) << list;
    EXPECT_EQ(choice->GetCount(), 0u) << list;
  }
  // Continue on the empty lists reads no selection; it only lets the dialog close, and the file button
  // stays inert.
  dialog.m_fnChooseFile = [](const wxString&, const wxString&) { return std::optional<std::string>("x"); };
  dialog.OnFileName();
  EXPECT_TRUE(dialog.m_strFileName.empty());
  EXPECT_TRUE(dialog.Complete());
  EXPECT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(dialog.m_pParams->szOutputFile[0], '\0');
}

TEST_F(MainWindowRecording, AStartTheLibraryRefusesShowsItsMessageOnceAndDoesNotReopenTheDialog) {
  // The library cannot open a file in a folder that does not exist: its start fails and it says why.
  const std::string path = (m_folder / "missing" / "rec.mp4").string();
  int dialogsRun = 0;
  FillRecordDialog(path);
  auto fill = m_dlg->m_fnRunDialog;
  m_dlg->m_fnRunDialog = [&](wxDialog& dialog) {
    ++dialogsRun;
    return fill(dialog);
  };
  m_dlg->OnMenuCommand(IDC_RECORD);
  ASSERT_EQ(dialogsRun, 1);
  EXPECT_EQ(m_dlg->Recorder(), nullptr);
  // The library's message arrives on the UI thread; the stop timer that follows it must not start anything.
  EXPECT_TRUE(PumpWxUntil([&] { return !m_boxes.empty(); }, 10s)) << ReadOrnvisLog();
  PumpWx(3s);
  EXPECT_EQ(dialogsRun, 1);
  ASSERT_EQ(m_boxes.size(), 1u) << m_boxes.back();
  EXPECT_NE(m_boxes[0].find("Error in Broadcast"), std::string::npos) << m_boxes[0];
  EXPECT_EQ(m_dlg->Recorder(), nullptr);
  EXPECT_EQ(ReadOrnvisLog().find("Start Record"), std::string::npos);
}

}  // namespace

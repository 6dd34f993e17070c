// Recording from the main window inside the test process, under a private display and a private PulseAudio
// server: desktop mode recorded through the record command and the recording dialog, with the tone of the
// virtual audio device, paused and resumed, then continued in numbered files at a lowered size limit; every
// file read back.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ornvis/engine/Log.h"
#include "ornvis/engine/Arch.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/FinishingDialog.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/RecordParameters.h"
#include "platform/base/KnownFolders.h"
#include "platform/base/UiThread.h"
#include "platform/ui/MessageBox.h"
#include "tests/broadcast/MediaProbe.h"
#include "tests/broadcast/SyntheticMedia.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/ornvis/ui/SeamJudge.h"
#include "tests/ornvis/ui/SlowTarget.h"
#include "tests/platform/devices/PulseToneTools.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"
#include "tests/support/PulseDaemon.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/platform/ui/KnownScreenPicture.h"
#include "tests/ornvis/ui/DesktopCounter.h"

#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

// What the recorder logged for each file it finished: "Record: <n> pictures and <s> s of sound written to
// <path>".
struct LoggedPart {
  long pictures = 0;
  double sound = 0;
};
std::optional<LoggedPart> LoggedFor(const std::string& log, const std::string& path) {
  const std::size_t at = log.find(" s of sound written to " + path + "\n");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = log.rfind("Record: ", at);
  if (start == std::string::npos) return std::nullopt;
  LoggedPart part;
  if (std::sscanf(log.c_str() + start, "Record: %ld pictures and %lf", &part.pictures, &part.sound) != 2)
    return std::nullopt;
  return part;
}

// The lines in which the recording's seam said what it held and dropped while a file was finished.
std::vector<std::string> SeamLines(const std::string& log) {
  std::vector<std::string> lines;
  for (std::size_t at = log.find("held while a file was finished"); at != std::string::npos;
       at = log.find("held while a file was finished", at + 1)) {
    const std::size_t start = log.rfind("Record: ", at);
    lines.push_back(log.substr(start, log.find('\n', at) - start));
  }
  return lines;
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
    setenv("ORNVIS_MSGBOX_HELPER", BuildBinFile("ornvis-msgbox"), 1);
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

  // The recording dialog as a user fills it: the container (the list's entry), the file, the virtual device's
  // monitor, the video bit rate when given, Continue.
  void FillRecordDialog(const std::string& path, int format = 0, const char* videoBitrate = nullptr) {
    m_dlg->m_fnRunDialog = [this, path, format, videoBitrate](wxDialog& dialog) {
      auto* record = dynamic_cast<CRecordParameters*>(&dialog);
      if (record == nullptr || record->m_bRefused) return int(wxID_CANCEL);
      if (auto* formats = dynamic_cast<wxChoice*>(record->FindWindow(1066)); formats != nullptr)
        formats->SetSelection(format);
      record->m_fnChooseFile = [path](const wxString&, const wxString&) { return std::optional<std::string>(path); };
      record->OnFileName();
      if (!record->SelectAudioSource(kVaudioDescription)) {
        ADD_FAILURE() << "no input of the virtual audio device";
        return int(wxID_CANCEL);
      }
      if (videoBitrate != nullptr) {
        auto* bitrate = dynamic_cast<wxTextCtrl*>(record->FindWindow(1059));
        if (bitrate == nullptr) return int(wxID_CANCEL);
        bitrate->ChangeValue(videoBitrate);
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

  // The desktop at a lower frame rate, chosen again through the mode (what a file finished meanwhile holds
  // stays small at the screen's size).
  void UseDesktopFrameRate(int fps) {
    m_dlg->Settings()->m_nFrameRate = static_cast<DWORD>(fps);
    m_dlg->OnMenuCommand(ID_MODE_WEBCAM);
    const std::size_t before = ReadOrnvisLog().size();
    m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
    ASSERT_TRUE(PumpWxUntil([before] { return ReadOrnvisLog().find("Mode: Desktop.", before) != std::string::npos; }, 30s));
    PumpWx(1s);
    m_boxes.clear();  // the webcam mode's "no webcam" box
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
  const long startCount = counter.Count();
  m_dlg->OnMenuCommand(IDC_RECORD);
  ASSERT_EQ(m_dialogsAccepted, 1);
  const auto started = std::chrono::steady_clock::now();
  const std::string third = (m_folder / "clip(3).mp4").string();
  EXPECT_TRUE(PumpWxUntil([&] { return std::filesystem::exists(third); }, 90s)) << ReadOrnvisLog();
  PumpWx(2s);
  const auto stopped = std::chrono::steady_clock::now();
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
    numbers.push_back(WholeCounts(ProbeRecording(file)));
  }
  // The desktop goes on across the seams, judged by when the painter drew what the pictures show: no picture
  // of an earlier moment than the one before (inside a part or from one part to the next), and no more desktop
  // time surely missing across a seam than may lie between two pictures inside the parts. (The desktop
  // source takes the newest desktop picture at its own pace, so a picture may repeat, and a loaded machine
  // may stall it, or the painter, for seconds.)
  for (std::size_t part = 0; part < parts.size(); ++part) {
    ASSERT_GT(numbers[part].size(), 10u) << parts[part];
    RecordProperty("part" + std::to_string(part + 1) + "_steps", Joined(CounterSteps(numbers[part])));
  }
  const seam_judge::Report judged = seam_judge::Judge(numbers, counter.DrawnMs(), kWholeCounterWrap, startCount);
  EXPECT_EQ(judged.fault, "");
  for (std::size_t seam = 0; seam < judged.seamMissingMs.size(); ++seam)
    RecordProperty("seam" + std::to_string(seam + 1) + "_missing_ms", static_cast<int>(judged.seamMissingMs[seam]));
  RecordProperty("in_part_most_ms", static_cast<int>(judged.inPartMostMs));
  RecordProperty("in_part_most_at", judged.inPartMostAt);
  // Every picture and all the sound the recorder gave a part's library are in that part's file, nothing
  // else; and the seam lost nothing of what the sources offered while a file was finished.
  const std::string log = ReadOrnvisLog();
  double sound = 0;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    const std::optional<LoggedPart> written = LoggedFor(log, parts[part]);
    ASSERT_TRUE(written.has_value()) << parts[part] << "\n" << log;
    const RecordedMedia media = ProbeRecording(parts[part]);
    const std::string name = "part" + std::to_string(part + 1);
    RecordProperty(name + "_pictures", static_cast<int>(numbers[part].size()));
    RecordProperty(name + "_sound_ms", static_cast<int>(media.audioDuration * 1000));
    RecordProperty(name + "_pictures_given", static_cast<int>(written->pictures));
    if (part == 0) {
      // The library starts a recording by dropping the pictures that came well before the first sound block;
      // a next part starts with its picture and sound held from the same moment, so it keeps every one.
      EXPECT_LE(static_cast<long>(numbers[part].size()), written->pictures) << parts[part];
    } else {
      EXPECT_EQ(static_cast<long>(numbers[part].size()), written->pictures) << parts[part];
    }
    // The encoder's frames of 1024 samples: the last one is filled up.
    EXPECT_NEAR(media.audioDuration, written->sound, 0.05) << parts[part];
    sound += media.audioDuration;
  }
  const std::vector<std::string> seams = SeamLines(log);
  ASSERT_EQ(seams.size(), parts.size() - 1) << log;
  for (std::size_t seam = 0; seam < seams.size(); ++seam) {
    RecordProperty("seam" + std::to_string(seam + 1) + "_hold", seams[seam]);
    EXPECT_NE(seams[seam].find("; 0 pictures and 0 sound blocks dropped"), std::string::npos) << seams[seam];
  }
  // And the sound goes on across the seams: together the parts last as long as the recording ran, less the
  // moment the first file took to start and what a loaded machine's sound server fails to deliver (a seam
  // that lost the sound offered while a file was finished would be short by seconds at each seam).
  const double ran = std::chrono::duration<double>(stopped - started).count();
  RecordProperty("sound_ms", static_cast<int>(sound * 1000));
  RecordProperty("recording_ms", static_cast<int>(ran * 1000));
  EXPECT_LE(sound, ran + 0.2);
  EXPECT_GE(sound, ran - 2.0) << "sound lost between the files";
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

constexpr int kMkvFormat = 2;  // the recording dialog's container list: MP4, F4V, MKV, MOV

// A file copied from a pipe: whole and playable, with its pictures and sound, but without the duration a
// muxer writes by seeking back, which a pipe cannot do.
void ExpectPipedRecording(const std::string& path) {
  const RecordedMedia media = ProbeRecording(path);
  ASSERT_TRUE(media.opened) << path;
  EXPECT_EQ(media.videoCodec, "h264") << path;
  EXPECT_EQ(media.audioCodec, "aac") << path;
  EXPECT_GT(media.pictureNumbers.size(), 2u) << path;
  EXPECT_EQ(media.sampleRate, 44100) << path;
}

// The first file of a recording takes far longer to finish than the library's Stop waits for it (its target
// takes nothing for a while): the recording must go on into the next file all the same, once the first is
// finished, and no picture or sound offered meanwhile may be lost. Before, the next part loaded the very
// library instance whose encoder was still finishing the first file, which refused to start: the
// recording ended at the roll-over with a box.
TEST_F(MainWindowRecording, ARollOverWhileTheLastFileIsStillWrittenGoesOnInTheNextFileLosingNothing) {
  UseDesktopFrameRate(5);
  const std::string first = (m_folder / "slow.mkv").string();
  const std::string copy = (m_folder / "slow-copy.mkv").string();
  // The target holds back once it has taken the limit's worth: the library has made that much by then, so the
  // next size check rolls over, and what follows cannot go into the pipe.
  CSlowTarget target(first, copy, 16 * 1024, 120s);
  ASSERT_TRUE(target.Made());
  m_dlg->m_nRollOverBytes = 16 * 1024;
  m_dlg->Move(400, 200);
  PumpWx(1s);
  CDesktopCounter counter;
  FillRecordDialog(first, kMkvFormat);
  const long startCount = counter.Count();
  m_dlg->OnMenuCommand(IDC_RECORD);
  ASSERT_EQ(m_dialogsAccepted, 1) << (m_boxes.empty() ? "" : m_boxes.back());
  // The first part rolls over while its target holds it back; the library's Stop gives up waiting for the
  // file (its line says how much it took), and the target still holds it back a while longer.
  ASSERT_TRUE(PumpWxUntil([&] { return ReadOrnvisLog().find("written to " + first) != std::string::npos; }, 120s))
      << ReadOrnvisLog();
  EXPECT_TRUE(target.Held());
  EXPECT_EQ(ReadOrnvisLog().find("Record: the file " + first), std::string::npos) << "finished while held back";
  PumpWx(3s);
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  const std::string second = (m_folder / "slow(1).mkv").string();
  EXPECT_FALSE(std::filesystem::exists(second)) << "the next part started before the last one was finished";
  target.Release();
  EXPECT_TRUE(PumpWxUntil([&] { return ReadOrnvisLog().find("Record continues in " + second) != std::string::npos; }, 60s))
      << ReadOrnvisLog();
  PumpWx(3s);
  m_dlg->OnMenuCommand(IDC_RECORD);
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  EXPECT_TRUE(target.Ended());

  const std::string log = ReadOrnvisLog();
  EXPECT_NE(log.find("Record: the file " + first + " is finished"), std::string::npos) << log;
  EXPECT_NE(log.find("Record: the file " + second + " is finished"), std::string::npos) << log;
  // Both files play, each with every picture its library was given (the first one's library drops the
  // pictures that came well before its first sound, as every recording's start does).
  const std::vector<std::pair<std::string, std::string>> parts = {{first, copy}, {second, second}};
  std::vector<std::vector<int>> numbers;
  for (const auto& [path, file] : parts) {
    if (path == first) ExpectPipedRecording(file);
    else ExpectRecording(file, 0.5);
    numbers.push_back(WholeCounts(ProbeRecording(file)));
    const std::optional<LoggedPart> written = LoggedFor(log, path);
    ASSERT_TRUE(written.has_value()) << path << "\n" << log;
    if (path == first) EXPECT_LE(static_cast<long>(numbers.back().size()), written->pictures);
    else EXPECT_EQ(static_cast<long>(numbers.back().size()), written->pictures);
  }
  // Nothing offered while the first file was finished was dropped, and the desktop goes on across the seam
  // (judged as in the test above).
  const std::vector<std::string> seams = SeamLines(log);
  ASSERT_EQ(seams.size(), 1u) << log;
  EXPECT_NE(seams[0].find("; 0 pictures and 0 sound blocks dropped"), std::string::npos) << seams[0];
  const seam_judge::Report judged = seam_judge::Judge(numbers, counter.DrawnMs(), kWholeCounterWrap, startCount);
  EXPECT_EQ(judged.fault, "");
  if (!judged.seamMissingMs.empty()) RecordProperty("seam_missing_ms", static_cast<int>(judged.seamMissingMs[0]));
  RecordProperty("in_part_most_ms", static_cast<int>(judged.inPartMostMs));
  RecordProperty("in_part_most_at", judged.inPartMostAt);
}

// The window while the close waits for the recording's file: every request reaches it within moments.
struct AnswerProbe {
  std::atomic<int> asked{0}, answered{0};
  std::atomic<long> slowestMs{0};
  // Asks the UI thread to run a task and waits up to `limit` for it; false when it did not run.
  bool Ask(std::chrono::milliseconds limit) {
    const auto sent = std::chrono::steady_clock::now();
    auto done = std::make_shared<std::atomic<bool>>(false);
    ++asked;
    if (!PostToUiThread([done] { *done = true; })) return false;
    while (!*done && std::chrono::steady_clock::now() - sent < limit) std::this_thread::sleep_for(10ms);
    if (!*done) return false;
    ++answered;
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - sent).count());
    if (ms > slowestMs) slowestMs = ms;
    return true;
  }
};

// The screen as it is now, as a PPM picture beside the build (for whoever looks into the close).
void SaveScreen(const std::string& name) {
  Display* display = XOpenDisplay(TestDisplay().c_str());
  if (display == nullptr) return;
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image != nullptr) {
    const char* dir = std::getenv("ORNVIS_SCREENSHOT_DIR");
    const std::string folder = dir != nullptr ? dir : ::testing::TempDir() + "ornvis-screenshots";
    std::filesystem::create_directories(folder);
    std::ofstream out(folder + "/" + name + ".ppm", std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        const char rgb[3] = {static_cast<char>((pixel >> 16) & 0xFF), static_cast<char>((pixel >> 8) & 0xFF),
                             static_cast<char>(pixel & 0xFF)};
        out.write(rgb, 3);
      }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
}

// Closing while the recording's file cannot be written yet: the close waits for the file with the window
// answering (before, it waited on the UI thread with no limit: a hung target froze the window for ever),
// says that it waits, and the log says what became of the file.
TEST_F(MainWindowRecording, ClosingWhileTheFileIsStillWrittenKeepsTheWindowAnsweringAndSaysTheOutcome) {
  UseDesktopFrameRate(5);
  const std::string path = (m_folder / "closing.mkv").string();
  const std::string copy = (m_folder / "closing-copy.mkv").string();
  CSlowTarget target(path, copy, 16 * 1024, 120s);
  ASSERT_TRUE(target.Made());
  FillRecordDialog(path, kMkvFormat);
  m_dlg->OnMenuCommand(IDC_RECORD);
  ASSERT_EQ(m_dialogsAccepted, 1) << (m_boxes.empty() ? "" : m_boxes.back());
  ASSERT_TRUE(PumpWxUntil([&] { return target.Held(); }, 60s));
  PumpWx(2s);  // more than the pipe takes is waiting to be written
  AnswerProbe probe;
  std::atomic<bool> allAnswered{true}, stillUnfinished{true};
  std::thread user([&] {
    if (!WaitForLog("Waiting for the last recording's file to be finished: " + path, 60s)) {
      allAnswered = false;
      target.Release();
      return;
    }
    // Past the library's own wait for the file (10 s), the close goes on waiting, and the window answers.
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
      if (!probe.Ask(3s)) allAnswered = false;
      std::this_thread::sleep_for(500ms);
    }
    stillUnfinished = ReadOrnvisLog().find("Record: the file " + path) == std::string::npos;
    SaveScreen("close-while-finishing");
    target.Release();
  });
  m_dlg->Close();  // returns once the close is done
  m_dlg = nullptr;
  user.join();
  PumpWx(500ms);
  RecordProperty("slowest_answer_ms", static_cast<int>(probe.slowestMs.load()));
  EXPECT_TRUE(allAnswered) << probe.answered << " of " << probe.asked << " requests answered within 3 s";
  EXPECT_GE(probe.asked.load(), 10);
  EXPECT_TRUE(stillUnfinished) << "the file was finished before the checks: nothing was shown";
  EXPECT_TRUE(target.Ended());
  const std::string log = ReadOrnvisLog();
  EXPECT_NE(log.find("Record: the file " + path + " is finished"), std::string::npos) << log;
  ExpectPipedRecording(copy);
}

// The file never gets written: after the bound the user may close without waiting, and the log says that the
// file is left unfinished, not that it is finished.
TEST_F(MainWindowRecording, ClosingWithoutWaitingForAFileThatCannotBeWrittenSaysItIsLeftUnfinished) {
  UseDesktopFrameRate(5);
  const std::string path = (m_folder / "hung.mkv").string();
  CSlowTarget target(path, (m_folder / "hung-copy.mkv").string(), 16 * 1024, 120s);
  ASSERT_TRUE(target.Made());
  m_dlg->m_nFinishWayOutAfter = 3s;
  FillRecordDialog(path, kMkvFormat);
  m_dlg->OnMenuCommand(IDC_RECORD);
  ASSERT_EQ(m_dialogsAccepted, 1) << (m_boxes.empty() ? "" : m_boxes.back());
  ASSERT_TRUE(PumpWxUntil([&] { return target.Held(); }, 60s));
  PumpWx(2s);  // more than the pipe takes is waiting to be written
  std::atomic<bool> clicked{false};
  std::thread user([&] {
    if (!WaitForLog("Waiting for the last recording's file to be finished: " + path, 60s)) return;
    // The user clicks the way out once it is offered (the screen as the user sees it then is kept).
    const auto until = std::chrono::steady_clock::now() + 60s;
    auto offered = std::make_shared<std::atomic<bool>>(false);  // may be set after this thread has gone
    while (!clicked && std::chrono::steady_clock::now() < until) {
      PostToUiThread([offered] {
        auto* leave = dynamic_cast<wxButton*>(wxWindow::FindWindowByName(CFinishingDialog::kLeaveButtonName));
        if (leave != nullptr && leave->IsEnabled()) *offered = true;
      });
      std::this_thread::sleep_for(250ms);
      if (!*offered) continue;
      SaveScreen("close-way-out-offered");
      PostToUiThread([&clicked] {
        auto* leave = dynamic_cast<wxButton*>(wxWindow::FindWindowByName(CFinishingDialog::kLeaveButtonName));
        if (leave == nullptr || !leave->IsEnabled() || clicked) return;
        clicked = true;
        wxCommandEvent click(wxEVT_BUTTON, leave->GetId());
        click.SetEventObject(leave);
        leave->GetEventHandler()->ProcessEvent(click);
      });
      std::this_thread::sleep_for(250ms);
    }
  });
  const auto closing = std::chrono::steady_clock::now();
  m_dlg->Close();
  m_dlg = nullptr;
  user.join();
  EXPECT_TRUE(clicked);
  EXPECT_GE(std::chrono::steady_clock::now() - closing, 3s) << "the way out came before its bound";
  const std::string log = ReadOrnvisLog();
  EXPECT_NE(log.find("Record: the file " + path + " is left unfinished"), std::string::npos) << log;
  EXPECT_EQ(log.find("Record: the file " + path + " is finished"), std::string::npos) << log;
  // The encoder may end now; its library stays loaded to the end of the process.
  target.Release();
}

// The session fails after its start (the encoder refuses a bit rate beyond its largest level once the
// library's thread opens it): the library says why while the recording runs, and the file it leaves holds
// nothing. When the recording then stops, the log must not call that file finished (before, the reason
// was shown and the outcome said "is finished" all the same), and the reason is not shown a second time.
TEST_F(MainWindowRecording, AFileWhoseSessionFailedWhileRecordingIsNotCalledFinished) {
  const std::string path = (m_folder / "refused.mkv").string();
  FillRecordDialog(path, kMkvFormat, "500000");
  m_dlg->OnMenuCommand(IDC_RECORD);
  ASSERT_EQ(m_dialogsAccepted, 1) << (m_boxes.empty() ? "" : m_boxes.back());
  const std::string outcome = "Record: the file " + path;
  EXPECT_TRUE(PumpWxUntil([&] { return ReadOrnvisLog().find(outcome) != std::string::npos; }, 60s))
      << ReadOrnvisLog();
  PumpWx(1s);
  const std::string log = ReadOrnvisLog();
  EXPECT_NE(log.find(outcome + " could not be finished: Error in Broadcast: Cannot init Transcode."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(outcome + " is finished"), std::string::npos) << log;
  ASSERT_EQ(m_boxes.size(), 1u) << m_boxes.back();
  EXPECT_NE(m_boxes[0].find("Cannot init Transcode"), std::string::npos) << m_boxes[0];
  EXPECT_EQ(m_dlg->Recorder(), nullptr);
}

}  // namespace

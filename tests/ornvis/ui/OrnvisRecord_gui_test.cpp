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
#include <cstdio>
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
constexpr int kCounterTickMs = 20;  // the counter's wrap (1024 ticks) beyond the longest stall of a loaded machine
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
  // What the source does by itself inside the parts, away from the seams: its largest step, and its longest
  // run of one picture shown again (it takes the newest desktop picture at its own pace, so now and then it
  // has none newer, and a loaded machine's desktop source may stall for seconds).
  std::vector<std::vector<int>> steps;
  for (const std::vector<int>& part : numbers) steps.push_back(CounterSteps(part));
  auto leadingZeros = [](const std::vector<int>& s) {
    return static_cast<int>(std::find_if(s.begin(), s.end(), [](int step) { return step != 0; }) - s.begin());
  };
  auto trailingZeros = [](const std::vector<int>& s) {
    return static_cast<int>(std::find_if(s.rbegin(), s.rend(), [](int step) { return step != 0; }) - s.rbegin());
  };
  int largestStep = 0, longestRepeat = 0;
  for (std::size_t part = 0; part < steps.size(); ++part) {
    const std::vector<int>& s = steps[part];
    // Leave out what touches a seam: the first run and the step after it, and the last run.
    std::size_t from = part > 0 ? std::min(s.size(), static_cast<std::size_t>(leadingZeros(s)) + 1) : 0;
    std::size_t to = part + 1 < steps.size() ? s.size() - std::min<std::size_t>(s.size(), trailingZeros(s)) : s.size();
    int run = 0;
    for (std::size_t i = from; i < to; ++i) {
      largestStep = std::max(largestStep, s[i]);
      run = s[i] == 0 ? run + 1 : 0;
      longestRepeat = std::max(longestRepeat, run);
    }
  }
  RecordProperty("in_part_largest_step_ms", largestStep * kCounterTickMs);
  RecordProperty("in_part_longest_repeat", longestRepeat);
  // At each seam: how many pictures in a row show the same desktop across it (the next part starting from
  // the picture the last one ended with makes this run longer), and how much desktop time passes until the
  // first newer picture (the desktop of the finishing is missing). Neither may go past what the source does
  // by itself inside a part; a gap of up to a second counts as the source's own, for short recordings.
  constexpr int kSourceGapTicks = 1000 / kCounterTickMs;
  for (std::size_t part = 1; part < parts.size(); ++part) {
    const int seam = CounterSteps({numbers[part - 1].back(), numbers[part].front()})[0];
    const int run = trailingZeros(steps[part - 1]) + (seam == 0 ? 1 + leadingZeros(steps[part]) : 0);
    const std::size_t newer = static_cast<std::size_t>(leadingZeros(steps[part]));
    const int missing = seam != 0 ? seam : (newer < steps[part].size() ? steps[part][newer] : 0);
    RecordProperty("seam" + std::to_string(part) + "_same_picture_run", run);
    RecordProperty("seam" + std::to_string(part) + "_missing_ms", missing * kCounterTickMs);
    EXPECT_GT(missing, 0) << "part " << part + 1 << " never shows a newer desktop than part " << part;
    EXPECT_LE(missing, std::max(largestStep, kSourceGapTicks))
        << "desktop time lost between part " << part << " and part " << part + 1;
    EXPECT_LE(run, longestRepeat) << "part " << part + 1 << " starts from part " << part << "'s last picture";
  }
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

}  // namespace

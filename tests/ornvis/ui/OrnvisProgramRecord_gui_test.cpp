// A recording through the Ornvis program itself, as a user makes one: under a window manager (openbox) on
// the test's display, the desktop recorded with the sound of a private PulseAudio server, the recording
// dialog and its save dialog filled in with the keyboard, and a size limit lowered for the run
// ($ORNVIS_ROLLOVER_BYTES) so that the recording goes on in numbered files within seconds. The first file's
// target is slow to take it, as a network folder or a failing disk is (a named pipe the test reads, see
// SlowTarget.h); every file is read back, by ffprobe and for the desktop counter its pictures show. And the
// program closed, as another process can, while its file cannot be written yet: asked from outside, as a window
// manager asks (_NET_WM_PING), the window must answer meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "platform/ui/WindowBus.h"
#include "tests/broadcast/MediaProbe.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/ornvis/ui/SeamJudge.h"
#include "tests/ornvis/ui/SlowTarget.h"
#include "tests/platform/ui/XvfbFixture.h"
#include "tests/support/PulseDaemon.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/ornvis/ui/ProgramProbes.h"
// Last: Xlib is in by now.
#include "tests/ornvis/ui/DesktopCounter.h"
#include "tests/ornvis/ui/DesktopPeer.h"

namespace {

using namespace std::chrono_literals;
using namespace probes;

// The size limit of the run: the first size check of each file (every 5 s) finds it passed.
constexpr const char* kRollOverBytes = "16384";

// The largest shown window of that name anywhere in the window tree (a window manager puts the program's
// windows into frames of its own) other than `except`, or 0.
Window FindShownWindow(Display* display, Window under, const std::string& name, Window except, long* area) {
  long largest = 0;
  Window found = 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!ReadAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
    long inner = 0;
    if (children[i] != except && WindowName(display, children[i]) == name &&
        static_cast<long>(a.width) * a.height > largest) {
      found = children[i];
      largest = static_cast<long>(a.width) * a.height;
    }
    if (Window below = FindShownWindow(display, children[i], name, except, &inner); below != 0 && inner > largest) {
      found = below;
      largest = inner;
    }
  }
  if (children != nullptr) XFree(children);
  if (area != nullptr) *area = largest;
  return found;
}

Window FindShownWindow(Display* display, const std::string& name, Window except = 0) {
  return FindShownWindow(display, DefaultRootWindow(display), name, except, nullptr);
}

// True when the keyboard's focus is in the window: keys typed then reach it.
bool HasFocus(Display* display, Window window) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  while (focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(display)) {
    if (focus == window) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    focus = parent;
  }
  return false;
}

// The screen as it is now, kept beside the build for whoever looks into a failure.
void KeepScreen(Display* display, const std::string& label) {
  const cv::Mat screen = ScreenPicture(display);
  if (!screen.empty()) cv::imwrite(std::string(ORN_BIN_DIR) + "/../program-record-" + label + ".png", screen);
}

// What the recorder logged for a file it finished: "Record: <n> pictures and <s> s of sound written to <path>".
std::optional<long> LoggedPictures(const std::string& log, const std::string& path) {
  const std::size_t at = log.find(" s of sound written to " + path + "\n");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = log.rfind("Record: ", at);
  long pictures = 0;
  if (start == std::string::npos || std::sscanf(log.c_str() + start, "Record: %ld pictures", &pictures) != 1)
    return std::nullopt;
  return pictures;
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// What ffprobe counts of a stream of the file, reading all of it (its pictures, its sound's packets), or -1
// when it cannot open the file.
long FfprobeCount(const std::string& path, const char* stream, const char* what) {
  const std::string command = std::string(FFPROBE_PATH) + " -v error -count_frames -count_packets -select_streams " +
                              stream + " -show_entries stream=" + what +
                              " -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long count = -1;
  if (std::fscanf(pipe, "%ld", &count) != 1) count = -1;
  return pclose(pipe) == 0 ? count : -1;
}

// The window's picture as the screen shows it; empty when it is gone.
cv::Mat ShownPicture(Display* display, Window window) {
  XWindowAttributes a{};
  if (!ReadAttributes(display, window, &a)) return cv::Mat();
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  const cv::Mat screen = ScreenPicture(display);
  const cv::Rect shown = cv::Rect(x, y, a.width, a.height) & cv::Rect(0, 0, screen.cols, screen.rows);
  if (shown.empty()) return cv::Mat();
  return screen(shown).clone();
}

// True when a thread of the process sleeps in a write to a pipe that takes nothing: the kernel names the
// function it sleeps in (pipe_write, anon_pipe_write on newer kernels).
bool SleepsInAPipeWrite(pid_t pid) {
  std::error_code error;
  for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error), end;
       !error && task != end; task.increment(error)) {
    std::ifstream wchan(task->path() / "wchan");
    std::string function;
    if (wchan >> function && function.find("pipe_write") != std::string::npos) return true;
  }
  return false;
}

// Asks a window whether its program still answers, as a window manager does (_NET_WM_PING). The toolkit
// answers from the program's UI thread, so a window whose UI thread is held up in a wait gives no answer.
class CWindowPing {
 public:
  explicit CWindowPing(Window window) : m_display(OpenProbeDisplay()), m_window(window) {
    if (m_display == nullptr) return;
    m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
    m_ping = XInternAtom(m_display, "_NET_WM_PING", False);
    // The answer is sent to the root window, to every client that hears of its children's changes.
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
  }
  ~CWindowPing() { CloseProbeDisplay(m_display); }
  CWindowPing(const CWindowPing&) = delete;
  CWindowPing& operator=(const CWindowPing&) = delete;

  // The window says that it answers the question (its WM_PROTOCOLS hold _NET_WM_PING).
  bool Offered() const {
    Atom* atoms = nullptr;
    int count = 0;
    if (m_display == nullptr || XGetWMProtocols(m_display, m_window, &atoms, &count) == 0) return false;
    const bool offered = std::find(atoms, atoms + count, m_ping) != atoms + count;
    XFree(atoms);
    return offered;
  }
  // Asks once; true when the answer comes within the limit.
  bool Ask(std::chrono::milliseconds limit) {
    if (m_display == nullptr) return false;
    XEvent question{};
    question.xclient.type = ClientMessage;
    question.xclient.window = m_window;
    question.xclient.message_type = m_protocols;
    question.xclient.format = 32;
    question.xclient.data.l[0] = static_cast<long>(m_ping);
    question.xclient.data.l[1] = ++m_stamp;  // the answer repeats it: a late answer to an earlier question is not this one's
    question.xclient.data.l[2] = static_cast<long>(m_window);
    const auto sent = std::chrono::steady_clock::now();
    XSendEvent(m_display, m_window, False, NoEventMask, &question);
    XFlush(m_display);
    while (std::chrono::steady_clock::now() - sent < limit) {
      while (XPending(m_display) > 0) {
        XEvent event{};
        XNextEvent(m_display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == m_protocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == m_ping && event.xclient.data.l[1] == m_stamp) {
          m_slowest = std::max(m_slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - sent));
          return true;
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::chrono::milliseconds Slowest() const { return m_slowest; }

 private:
  Display* m_display;
  Window m_window;
  Atom m_protocols = 0, m_ping = 0;
  long m_stamp = 0;
  std::chrono::milliseconds m_slowest{0};
};

class OrnvisProgramRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    // The connection stays open for the whole test: the server resets when its last client leaves.
    m_display = OpenProbeDisplay();
    ASSERT_NE(m_display, nullptr);
    m_pulse = std::make_unique<CPulseDaemon>();
    ASSERT_TRUE(m_pulse->Running()) << "the PulseAudio daemon did not start";
    // The daemon's clients keep to it; the program still needs the display.
    setenv("DISPLAY", TestDisplay().c_str(), 1);
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    ASSERT_EQ(RunVcamCli({"create"}).exitCode, kVcamExitOk);
    // The desktop at 5 pictures a second: what is held while a file is finished stays small at the screen's size.
    CArch arch;
    arch.m_Settings.m_nSourceMode = 2;
    arch.m_Settings.m_nFrameRate = 5;
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
    std::filesystem::remove(DefaultLogPath());
    m_folder = std::filesystem::temp_directory_path() / ("ornvis-program-record-" + std::to_string(getpid()));
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override {
    m_ornvis.reset();
    m_manager.reset();
    m_keyboard.reset();
    std::filesystem::remove_all(m_folder);
    m_pulse.reset();
    CloseProbeDisplay(m_display);
  }

  // The program under openbox with these variables besides the test's, its window (m_main) moved clear of the
  // desktop's top-left, where the counter is drawn.
  void StartProgram(const std::map<std::string, std::string>& extraEnv = {}) {
    m_keyboard = std::make_unique<CFakeKeyboard>(m_display);
    ASSERT_TRUE(m_keyboard->Ready()) << "no XTest";
    m_manager = std::make_unique<CWindowManager>(m_display);
    ASSERT_TRUE(WaitFor([&] { return m_manager->Running(); }, 30s)) << "openbox did not take the screen";
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The recording library brings the encoders' OpenMP runtime with it and takes it along when it is
    // unloaded after each file, which leaves the 8 bytes the runtime's start allocates in a module the leak
    // checker no longer knows (so no suppression can name it). Loaded with the program, the runtime stays for
    // the run.
    std::map<std::string, std::string> env = {
        {"LD_PRELOAD", "libgomp.so.1"},
        {"ASAN_OPTIONS",
         std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=8:verify_asan_link_order=0"}};
    for (const auto& [name, value] : extraEnv) env[name] = value;
    m_ornvis = std::make_unique<COrnvisProcess>(env);
    ASSERT_TRUE(WaitForLog("Video source: Desktop(Full area)", kProgramStart)) << ReadOrnvisLog();
    ASSERT_TRUE(WaitFor([&] { return (m_main = FindShownWindow(m_display, "Ornvis")) != 0; }, 30s))
        << DescribeTopLevels(m_display);
    // The window can show as mapped a moment before the window manager has set its state on it: wait for it.
    EXPECT_TRUE(WaitFor([&] { return WmState(m_display, m_main) == 1; }, 30s))
        << "the window manager does not manage the window";
    XMoveWindow(m_display, m_main, 500, 300);
    XSync(m_display, False);
    auto clearOfCounter = [&] {
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(m_display, m_main, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
      return x >= kCounterBits * kCounterBlock + 16;  // its frame's border too
    };
    ASSERT_TRUE(WaitFor(clearOfCounter, 30s)) << DescribeTopLevels(m_display);
  }

  // Record, then the dialog (m_dialog): the first list is the sound (the private server's one device), the
  // second the container (Matroska, the third, which needs no seeking back in the file), then the file
  // button, whose save dialog takes the typed path.
  void ChooseRecordFile(const std::string& path) {
    ASSERT_TRUE(PostOrnvisCommand(IDC_RECORD));
    ASSERT_TRUE(WaitFor([&] { return (m_dialog = FindShownWindow(m_display, "Record parameters")) != 0; }, 60s))
        << DescribeTopLevels(m_display) << ReadOrnvisLog();
    ASSERT_TRUE(WaitFor([&] { return HasFocus(m_display, m_dialog); }, 30s));
    KeepScreen(m_display, "dialog");
    m_keyboard->Tap(XK_Tab);
    m_keyboard->Tap(XK_Down);
    m_keyboard->Tap(XK_Down);
    m_keyboard->Tap(XK_Tab);
    m_keyboard->Tap(XK_space);
    Window chooser = 0;
    ASSERT_TRUE(WaitFor([&] { return (chooser = FindShownWindow(m_display, "Select a file")) != 0; }, 60s))
        << DescribeTopLevels(m_display);
    ASSERT_TRUE(WaitFor([&] { return HasFocus(m_display, chooser); }, 30s));
    ASSERT_TRUE(m_keyboard->Type(path)) << path;
    KeepScreen(m_display, "save-dialog");
    // The dialog looks the typed folder up before it takes the name (its Save button stays grey meanwhile):
    // Enter again, as a user would, until it has.
    bool chosen = false;
    for (int attempt = 0; attempt < 10 && !chosen; ++attempt) {
      m_keyboard->Tap(XK_Return);
      chosen = WaitFor([&] { return FindShownWindow(m_display, "Select a file") == 0; }, 3s);
    }
    ASSERT_TRUE(chosen) << DescribeTopLevels(m_display);
  }

  // From the file button past the file's name, the encoder, the bit rate's kind and amount, the sound's bit
  // rate and the quality to Continue, and the recording starts. `counter`'s count just before Continue goes to
  // `startCount` when given.
  void ContinueRecording(const CDesktopCounter* counter = nullptr, long* startCount = nullptr) {
    ASSERT_TRUE(WaitFor([&] { return HasFocus(m_display, m_dialog); }, 30s));
    KeepScreen(m_display, "dialog-filled");
    for (int i = 0; i < 7; ++i) m_keyboard->Tap(XK_Tab);
    if (counter != nullptr && startCount != nullptr) *startCount = counter->Count();
    m_keyboard->Tap(XK_space);
    ASSERT_TRUE(WaitForLog("Start Record, Resolution: ", 60s)) << ReadOrnvisLog();
  }

  Display* m_display = nullptr;
  std::unique_ptr<CPulseDaemon> m_pulse;
  std::filesystem::path m_folder;
  std::unique_ptr<CFakeKeyboard> m_keyboard;
  std::unique_ptr<CWindowManager> m_manager;
  std::unique_ptr<COrnvisProcess> m_ornvis;
  Window m_main = 0;
  Window m_dialog = 0;
};

}  // namespace

// The first file's target takes nothing for longer than the library's Stop waits for it (10 s): the
// recording must go on in the next file once the first is finished, roll over again, and lose no picture at
// either seam. Before, the next part loaded the library instance whose encoder still finished the first file,
// which refused to start: the recording ended at the roll-over.
TEST_F(OrnvisProgramRecording, ASmallSizeLimitRollsOverTwiceWhileTheFirstFileIsSlowToFinishAndEveryFilePlays) {
  ASSERT_NO_FATAL_FAILURE(StartProgram({{"ORNVIS_ROLLOVER_BYTES", kRollOverBytes}}));
  CDesktopCounter counter;
  const std::string first = (m_folder / "slow.mkv").string();
  ASSERT_NO_FATAL_FAILURE(ChooseRecordFile(first));
  // The folder is slow to take the first file: it takes the limit's worth, then nothing until released.
  CSlowTarget target(first, (m_folder / "slow-copy.mkv").string(), 16 * 1024, 120s);
  ASSERT_TRUE(target.Made());
  long startCount = 0;
  ASSERT_NO_FATAL_FAILURE(ContinueRecording(&counter, &startCount));
  const auto started = std::chrono::steady_clock::now();

  // The first file reaches the limit and is ended; its target still takes nothing when the library's Stop
  // gives up waiting for it (10 s), and the next file must not start meanwhile.
  ASSERT_TRUE(WaitForLog("written to " + first + "\n", 120s)) << ReadOrnvisLog();
  ASSERT_TRUE(WaitForLog("Record: the encoder is still finishing the file", 60s)) << ReadOrnvisLog();
  ASSERT_TRUE(WaitForLog("Record: the last part's file is still being written", 60s)) << ReadOrnvisLog();
  EXPECT_TRUE(target.Held());
  std::this_thread::sleep_for(3s);
  const std::string second = (m_folder / "slow(1).mkv").string();
  const std::string third = (m_folder / "slow(2).mkv").string();
  EXPECT_FALSE(std::filesystem::exists(second)) << "the next file started before the last one was finished";
  KeepScreen(m_display, "finishing");
  target.Release();
  // The recording goes on in the next file once the first is finished, and rolls over once more.
  EXPECT_TRUE(WaitForLog("Record continues in " + second + "\n", 60s)) << ReadOrnvisLog();
  EXPECT_TRUE(WaitForLog("Record continues in " + third + "\n", 60s)) << ReadOrnvisLog();
  std::this_thread::sleep_for(3s);
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(PostOrnvisCommand(IDC_RECORD));
  EXPECT_TRUE(WaitForLog("Record: the file " + third, 60s)) << ReadOrnvisLog();
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(m_ornvis->WaitForExit(kProgramStart), 0);
  EXPECT_TRUE(target.Ended());

  // Each file was finished before the next one began, the first one well after the library's Stop had
  // returned; no box was shown.
  const std::string log = ReadOrnvisLog();
  const std::vector<std::pair<std::string, std::string>> parts = {
      {first, (m_folder / "slow-copy.mkv").string()}, {second, second}, {third, third}};
  std::size_t before = 0;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    const std::size_t finished = log.find("Record: the file " + parts[part].first + " is finished\n");
    ASSERT_NE(finished, std::string::npos) << log;
    if (part > 0) {
      EXPECT_LT(before, log.find("Record continues in " + parts[part].first + "\n")) << log;
    }
    before = finished;
  }
  EXPECT_LT(log.find("Record: the encoder is still finishing the file"),
            log.find("Record: the file " + first + " is finished"))
      << log;
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  // Every file plays: ffprobe decodes its pictures, each with the counter the desktop showed, and holds every
  // picture its library was given (the first library drops those that came well before its first sound, as
  // every recording's start does).
  std::vector<std::vector<int>> numbers;
  double sound = 0;
  for (const auto& [path, file] : parts) {
    const long decoded = FfprobeCount(file, "v:0", "nb_read_frames");
    EXPECT_GT(decoded, 2) << file << ": " << RunFfprobe(file);
    const RecordedMedia media = ProbeRecording(file);
    ASSERT_TRUE(media.opened) << file;
    EXPECT_EQ(media.videoCodec, "h264") << file;
    EXPECT_EQ(media.audioCodec, "aac") << file;
    EXPECT_EQ(static_cast<long>(media.pictureNumbers.size()), decoded) << file;
    const std::optional<long> given = LoggedPictures(log, path);
    ASSERT_TRUE(given.has_value()) << path << "\n" << log;
    if (path == first) {
      EXPECT_LE(decoded, *given) << file;
    } else {
      EXPECT_EQ(decoded, *given) << file;
    }
    numbers.push_back(WholeCounts(media));
    // Matroska keeps no length of its streams: the sound's length is its packets of 1024 samples.
    sound += FfprobeCount(file, "a:0", "nb_read_packets") * 1024.0 / 44100;
  }
  // Nothing offered while a file was finished was dropped, and the desktop goes on across both seams.
  EXPECT_EQ(CountOf(log, "held while a file was finished; 0 pictures and 0 sound blocks dropped"), 2u) << log;
  const std::vector<double> drawn = counter.DrawnMs();
  const seam_judge::Report seams = seam_judge::Judge(numbers, drawn, kWholeCounterWrap, startCount);
  EXPECT_EQ(seams.fault, "");
  for (std::size_t seam = 0; seam < seams.seamMissingMs.size(); ++seam)
    RecordProperty("seam" + std::to_string(seam + 1) + "_missing_ms", static_cast<int>(seams.seamMissingMs[seam]));
  RecordProperty("in_part_most_ms", static_cast<int>(seams.inPartMostMs));
  RecordProperty("in_part_most_at", seams.inPartMostAt);
  double stall = 0;
  for (std::size_t i = 1; i < drawn.size(); ++i) stall = std::max(stall, drawn[i] - drawn[i - 1]);
  RecordProperty("painter_longest_stall_ms", static_cast<int>(stall));
  // And the sound: together the files last as long as the recording ran, less the first file's start.
  const double ran = std::chrono::duration<double>(stopped - started).count();
  RecordProperty("sound_ms", static_cast<int>(sound * 1000));
  RecordProperty("recording_ms", static_cast<int>(ran * 1000));
  EXPECT_LE(sound, ran + 0.5);
  EXPECT_GE(sound, ran - 3.0) << "sound lost between the files";
}

// Closing while the recording's file cannot be written: the program waits for the file with its window
// answering and shows that it does, ends by itself once the file is written, and its log says what became of
// the file. Before, the close waited on the UI thread with no limit: a target that took nothing froze the
// window for ever, and the log called the file finished whatever became of it.
TEST_F(OrnvisProgramRecording, ClosingWhileTheFileIsStillWrittenKeepsTheWindowAnsweringAndEndsWithTheFilesOutcome) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  CWindowPing ping(m_main);
  ASSERT_TRUE(ping.Offered()) << "the window does not say that it answers _NET_WM_PING";
  ASSERT_TRUE(ping.Ask(10s)) << "the window does not answer even before the close";
  const std::string path = (m_folder / "closing.mkv").string();
  const std::string copy = (m_folder / "closing-copy.mkv").string();
  ASSERT_NO_FATAL_FAILURE(ChooseRecordFile(path));
  // The folder takes the file's start, then nothing until released.
  CSlowTarget target(path, copy, 16 * 1024, 120s);
  ASSERT_TRUE(target.Made());
  ASSERT_NO_FATAL_FAILURE(ContinueRecording());
  // The encoder waits in a write the target does not take: the file cannot be finished when the window closes.
  ASSERT_TRUE(WaitFor([&] { return target.Held() && SleepsInAPipeWrite(m_ornvis->Pid()); }, 120s))
      << ReadOrnvisLog();
  ASSERT_EQ(FindShownWindow(m_display, "Ornvis", m_main), 0u) << DescribeTopLevels(m_display);
  ASSERT_TRUE(CloseOrnvisWindow());
  ASSERT_TRUE(WaitForLog("Waiting for the last recording's file to be finished: " + path + "\n", 60s))
      << ReadOrnvisLog();
  // What the program shows meanwhile: a window of its own beside the main one, whose count of the seconds
  // spent writing goes on.
  Window finishing = 0;
  EXPECT_TRUE(WaitFor([&] { return (finishing = FindShownWindow(m_display, "Ornvis", m_main)) != 0; }, 30s))
      << DescribeTopLevels(m_display);
  // Past the library's own wait for the file (10 s), the window answers every question within moments.
  int asked = 0, answered = 0;
  cv::Mat firstPicture;
  bool pictureChanged = false;
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < until) {
    ++asked;
    answered += ping.Ask(3s);
    const cv::Mat picture = finishing != 0 ? ShownPicture(m_display, finishing) : cv::Mat();
    if (firstPicture.empty()) {
      firstPicture = picture;
    } else if (!picture.empty() && picture.size() == firstPicture.size()) {
      pictureChanged = pictureChanged || cv::norm(picture, firstPicture, cv::NORM_INF) > 0;
    }
    std::this_thread::sleep_for(500ms);
  }
  KeepScreen(m_display, "closing");
  RecordProperty("slowest_answer_ms", static_cast<int>(ping.Slowest().count()));
  EXPECT_EQ(answered, asked) << "questions answered within 3 s while the file was finished";
  EXPECT_TRUE(pictureChanged) << "the window showing that the file is finished did not change for 15 s";
  EXPECT_EQ(ReadOrnvisLog().find("Record: the file " + path), std::string::npos) << "an outcome before the file was written";
  ASSERT_TRUE(m_ornvis->IsRunning());

  // Once the target takes the rest, the file is finished and the program ends by itself.
  target.Release();
  EXPECT_EQ(m_ornvis->WaitForExit(kProgramStart), 0);
  EXPECT_TRUE(target.Ended());
  const std::string log = ReadOrnvisLog();
  const std::size_t outcome = log.find("Record: the file " + path + " is finished\n");
  ASSERT_NE(outcome, std::string::npos) << log;
  EXPECT_LT(log.find("Waiting for the last recording's file to be finished: " + path), outcome) << log;
  EXPECT_EQ(log.find("left unfinished"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  // And it is: the file plays, with the pictures its library was given (less those that came well before
  // its first sound, as at every recording's start).
  const long decoded = FfprobeCount(copy, "v:0", "nb_read_frames");
  EXPECT_GT(decoded, 2) << RunFfprobe(copy);
  const RecordedMedia media = ProbeRecording(copy);
  EXPECT_EQ(media.videoCodec, "h264");
  EXPECT_EQ(media.audioCodec, "aac");
  const std::optional<long> given = LoggedPictures(log, path);
  ASSERT_TRUE(given.has_value()) << log;
  EXPECT_LE(decoded, *given);
}

// The file is never written: after a bound the window offers to close without waiting, the user clicks it,
// and the program ends with its log saying that the file is left unfinished, not that it is finished.
TEST_F(OrnvisProgramRecording, ClosingWithoutWaitingForAFileThatCannotBeWrittenEndsSayingItIsLeftUnfinished) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  CFakePointer pointer(m_display);
  ASSERT_TRUE(pointer.Ready()) << "no XTest";
  const std::string path = (m_folder / "hung.mkv").string();
  ASSERT_NO_FATAL_FAILURE(ChooseRecordFile(path));
  CSlowTarget target(path, (m_folder / "hung-copy.mkv").string(), 16 * 1024, 120s);
  ASSERT_TRUE(target.Made());
  ASSERT_NO_FATAL_FAILURE(ContinueRecording());
  ASSERT_TRUE(WaitFor([&] { return target.Held() && SleepsInAPipeWrite(m_ornvis->Pid()); }, 120s))
      << ReadOrnvisLog();
  ASSERT_EQ(FindShownWindow(m_display, "Ornvis", m_main), 0u) << DescribeTopLevels(m_display);
  const auto closed = std::chrono::steady_clock::now();
  ASSERT_TRUE(CloseOrnvisWindow());
  Window finishing = 0;
  ASSERT_TRUE(WaitFor([&] { return (finishing = FindShownWindow(m_display, "Ornvis", m_main)) != 0; }, 60s))
      << DescribeTopLevels(m_display) << ReadOrnvisLog();
  XWindowAttributes waiting{};
  ASSERT_TRUE(ReadAttributes(m_display, finishing, &waiting));
  // The offer adds its warning to the window, which grows by that line.
  XWindowAttributes offering{};
  ASSERT_TRUE(WaitFor([&] { return ReadAttributes(m_display, finishing, &offering) && offering.height > waiting.height; },
                      120s))
      << DescribeTopLevels(m_display);
  const auto offered = std::chrono::steady_clock::now();
  KeepScreen(m_display, "way-out");
  RecordProperty("way_out_after_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(offered - closed).count()));
  // Not before the library's own wait for the file (10 s) is over: until then the file may still be finished.
  EXPECT_GE(offered - closed, 10s) << "the way out came at once";
  EXPECT_EQ(ReadOrnvisLog().find("Record: the file " + path), std::string::npos) << ReadOrnvisLog();
  // The button sits at the window's bottom right, 12 pixels in from its edges.
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(m_display, finishing, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
  pointer.MoveTo(x + offering.width - 24, y + offering.height - 20);
  pointer.Click(1);
  EXPECT_EQ(m_ornvis->WaitForExit(kProgramStart), 0) << ReadOrnvisLog();
  EXPECT_TRUE(target.Held()) << "the target took the file meanwhile";
  const std::string log = ReadOrnvisLog();
  EXPECT_NE(log.find("Record: the file " + path + " is left unfinished"), std::string::npos) << log;
  EXPECT_EQ(log.find("Record: the file " + path + " is finished"), std::string::npos) << log;
}

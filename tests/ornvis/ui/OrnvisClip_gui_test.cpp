// The video-clip mode of the running program, as a user and a camera client meet it: clips made by ffmpeg
// carry their own frame number in their pictures (ten vertical bands, bit k white in band k, above a
// magenta half that shows where the preview is on the screen), and this process reads the numbers back
// from the virtual camera while the program plays. Shown here: each container plays at the clip's own rate
// in order, a stream from a loopback HTTP server plays the same way, the track bar's seek message moves the
// picture and its margins are clamped, a press of the pointer on the bar seeks there at once (its left
// margin to the start), pause holds the picture and play resumes there, the clip loops with its last frame
// and without growing, the chosen sound track reaches the virtual audio device at its pitch and the track
// list switches it, and what cannot be played is refused with its message, the program staying usable.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/MainWindowLayout.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "platform/ui/WindowBus.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/LoopbackHttpServer.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/platform/devices/PulseMonitorRecording.h"
#include "tests/platform/devices/PulseToneTools.h"
#include "tests/platform/ui/XvfbFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PulseDaemon.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/ornvis/ui/ProgramProbes.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kCameraRow = 1;  // 320x240 among the device's standard sizes
constexpr int kBands = 10;     // frame numbers up to 1023
constexpr int kBandWidth = kWidth / kBands;
// The preview's place in the window's client area and its width, as the window lays it out.
constexpr int kPreviewLeft = 4;
constexpr int kPreviewTop = 5;
constexpr int kPreviewWidth = 640;
constexpr int kPreviewHeight = kPreviewWidth * kHeight / kWidth;

// ---------------------------------------------------------------------------------------------------------
// Fixtures

bool CanEncode(const std::vector<std::string>& encoders) {
  static const std::string listed = CommandOutput("ffmpeg -hide_banner -encoders 2>/dev/null");
  return std::all_of(encoders.begin(), encoders.end(),
                     [](const std::string& e) { return listed.find(" " + e + " ") != std::string::npos; });
}

// In the test's runtime folder, which goes with the test.
std::filesystem::path ClipFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const auto dir = (runtime != nullptr ? std::filesystem::path(runtime) : std::filesystem::temp_directory_path()) /
                   ("ornvis-clips-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// ffmpeg's input for `seconds` of numbered pictures at `fps`: band k (32 pixels wide, upper half) is white
// (luma 235) when bit k of the frame number is set, else black (16); the lower half is magenta.
std::string NumberedPictures(int fps, double seconds) {
  std::ostringstream s;
  s << "-f lavfi -i \"color=c=black:s=" << kWidth << "x" << kHeight << ":r=" << fps << ":d=" << seconds
    << ",format=yuv420p,geq=lum='if(lt(Y\\," << kHeight / 2 << ")\\,16+219*gt(bitand(N\\,pow(2\\,floor(X/"
    << kBandWidth << ")))\\,0)\\,16)':cb=128:cr=128,drawbox=x=0:y=" << kHeight / 2 << ":w=" << kWidth
    << ":h=" << kHeight / 2 << ":color=magenta:t=fill\"";
  return s.str();
}

std::string Sine(int hz, double seconds) {
  return "-f lavfi -i sine=frequency=" + std::to_string(hz) + ":sample_rate=48000:duration=" + std::to_string(seconds);
}

// Made once per test process; empty when ffmpeg failed.
std::string MakeClip(const std::string& name, const std::string& args) {
  const std::string path = (ClipFolder() / name).string();
  if (!std::filesystem::exists(path)) {
    const std::string command = "ffmpeg -v error -y " + args + " '" + path + "' </dev/null";
    if (std::system(command.c_str()) != 0) return "";
  }
  return path;
}

constexpr const char* kH264 = "-c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p";

// Two sound tracks, 440 Hz and 880 Hz; the second is marked as the default one, so a player left to itself
// would not take the first.
std::string TwoTrackMkv() {
  return MakeClip("two-tracks.mkv", NumberedPictures(25, 12) + " " + Sine(440, 12) + " " + Sine(880, 12) +
                                        " -map 0 -map 1 -map 2 " + kH264 +
                                        " -c:a aac -metadata:s:a:0 title=Low -metadata:s:a:1 title=High"
                                        " -disposition:a:0 0 -disposition:a:1 default");
}

// ---------------------------------------------------------------------------------------------------------
// The virtual camera as this process reads it

struct CameraFrame {
  // The device's frame counter: it counts every frame the program sends, so a frame the reader missed shows
  // as a gap in it. The program sends each picture once, late rather than never on a loaded machine (its
  // renderers present late pictures too), so a number missing where the counter has no gap is a picture
  // lost, whatever the clock says.
  std::uint64_t count;
  int number;           // the number the picture carries; -1 when it cannot be read
  Clock::time_point at;
};

// What the camera shows from the moment the clip is paused, while `held` was the picture shown: the held
// picture, and at most one more (the picture a paused renderer takes to complete its pause), never an earlier
// one. Empty when it held so.
std::string PauseFault(int held, const std::vector<CameraFrame>& after) {
  std::vector<int> newer;
  for (const CameraFrame& frame : after) {
    if (frame.number < 0) return "an unreadable picture while paused";
    if (frame.number == held || (!newer.empty() && frame.number == newer.back())) continue;
    if (frame.number < held) return "picture " + std::to_string(frame.number) + " after pausing at " + std::to_string(held);
    newer.push_back(frame.number);
  }
  if (newer.size() <= 1) return {};
  std::ostringstream out;
  out << "paused at " << held << ", the camera went on to";
  for (int n : newer) out << ' ' << n;
  return out.str();
}

// Frames that reached the camera between two frames the reader saw, without the reader seeing them.
int UnseenBetween(const CameraFrame& before, const CameraFrame& after) {
  return after.count > before.count ? static_cast<int>(after.count - before.count - 1) : 0;
}

// A jump: a picture that does not play on from the readable one before it: lower, or further on than the
// frames the reader missed in between could hold, give or take a few. `unseen`: those frames.
struct Jump {
  CameraFrame frame;
  int unseen;
};

std::optional<Jump> FindJump(std::optional<CameraFrame> last, const std::vector<CameraFrame>& frames) {
  for (const CameraFrame& frame : frames) {
    if (frame.number < 0) continue;
    if (last) {
      const int unseen = UnseenBetween(*last, frame);
      if (frame.number < last->number || frame.number > last->number + unseen + 1 + 3) return Jump{frame, unseen};
    }
    last = frame;
  }
  return std::nullopt;
}

// Where a jump may land: from `lowest` to `highest`, and on by one picture for each frame the reader missed
// just before it (the camera showed the landing picture and the reader saw a later one first), within the
// clip. Empty when it landed there.
std::string LandingFault(const Jump& jump, int lowest, int highest, int clipLast) {
  const int upper = std::min(highest + jump.unseen, clipLast);
  if (jump.frame.number >= lowest && jump.frame.number <= upper) return {};
  std::ostringstream out;
  out << "landed at " << jump.frame.number << ", outside " << lowest << " to " << upper << " (" << jump.unseen
      << " frames unseen before it)";
  return out.str();
}

// A band is read at three heights; every sample must be clearly white or clearly black.
int PictureNumber(const std::vector<BYTE>& pixels) {
  if (pixels.size() < static_cast<size_t>(kWidth) * kHeight * 3) return -1;
  auto at = [&](int x, int y) {  // top-down y; the device keeps the bottom row first, B, G, R
    const BYTE* p = pixels.data() + (static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 3;
    return p;
  };
  const BYTE* magenta = at(kWidth / 2, kHeight * 3 / 4);
  if (magenta[0] < 170 || magenta[1] > 85 || magenta[2] < 170) return -1;
  int number = 0;
  for (int band = 0; band < kBands; ++band) {
    int bit = -1;
    for (int y : {kHeight / 8, kHeight / 4, kHeight * 3 / 8}) {
      const BYTE* p = at(band * kBandWidth + kBandWidth / 2, y);
      const int luma = (p[0] + p[1] + p[2]) / 3;
      const int sample = luma > 170 ? 1 : luma < 85 ? 0 : -1;
      if (sample < 0 || (bit >= 0 && sample != bit)) return -1;
      bit = sample;
    }
    number |= bit << band;
  }
  return number;
}

// Polls the device every few milliseconds and keeps every new frame's number, as a camera client would see
// them.
class CCameraReader {
 public:
  CCameraReader() : m_device(CVirtualCameraDevice::Open()) {
    if (m_device) m_thread = std::thread([this] { Run(); });
  }
  ~CCameraReader() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  CCameraReader(const CCameraReader&) = delete;
  CCameraReader& operator=(const CCameraReader&) = delete;

  bool Ready() const { return m_device != nullptr; }
  size_t Size() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_frames.size();
  }
  std::vector<CameraFrame> Since(size_t from) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return from >= m_frames.size() ? std::vector<CameraFrame>() : std::vector<CameraFrame>(m_frames.begin() + from, m_frames.end());
  }
  // The first frame from index `from` on whose number passes; none when the limit passes first.
  std::optional<CameraFrame> WaitFor(const std::function<bool(int)>& pass, Clock::duration limit, size_t from) const {
    const auto end = Clock::now() + limit;
    for (;;) {
      for (const CameraFrame& frame : Since(from)) {
        if (frame.number >= 0 && pass(frame.number)) return frame;
      }
      if (Clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }
  // Where the frames stand now: what comes after is told from what came before.
  struct Mark {
    size_t from;                      // the index of the next frame
    std::optional<CameraFrame> last;  // the last readable picture so far
    Clock::time_point at;             // when the mark was taken

    int LastNumber() const { return last ? last->number : -1; }
    // Where the pictures went from the mark to `frame`, and when, for a message.
    std::string JumpTo(const CameraFrame& frame) const {
      std::ostringstream out;
      out << "went from " << LastNumber() << " to " << frame.number << ", seen "
          << std::chrono::duration<double>(frame.at - at).count() << " s after it was asked for";
      return out.str();
    }
  };
  Mark Now() const {
    std::lock_guard<std::mutex> hold(m_lock);
    Mark mark{m_frames.size(), std::nullopt, Clock::now()};
    for (auto it = m_frames.rbegin(); it != m_frames.rend() && !mark.last; ++it) {
      if (it->number >= 0) mark.last = *it;
    }
    return mark;
  }
  // The first jump after the mark (see FindJump): where a seek took the clip. A loaded machine may hold the
  // reader up, which then misses frames; that is no jump. None when the limit passes first.
  std::optional<Jump> WaitForJump(const Mark& mark, Clock::duration limit) const {
    const auto end = Clock::now() + limit;
    for (;;) {
      if (auto jump = FindJump(mark.last, Since(mark.from))) return jump;
      if (Clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }
  // The frames of the next `span`.
  std::vector<CameraFrame> Watch(Clock::duration span) const {
    const size_t from = Size();
    std::this_thread::sleep_for(span);
    return Since(from);
  }

 private:
  void Run() {
    std::vector<BYTE> pixels;
    std::uint64_t last = 0;
    while (!m_stop) {
      std::uint64_t count = 0;
      if (SUCCEEDED(m_device->CopyLatestFrame(kCameraRow, &pixels, &count)) && count != last) {
        last = count;
        const CameraFrame frame{count, PictureNumber(pixels), Clock::now()};
        std::lock_guard<std::mutex> hold(m_lock);
        m_frames.push_back(frame);
      }
      std::this_thread::sleep_for(3ms);
    }
  }

  std::shared_ptr<CVirtualCameraDevice> m_device;
  mutable std::mutex m_lock;  // m_frames
  std::vector<CameraFrame> m_frames;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// How a stretch of frames played, read from their numbers.
struct PlayStats {
  int frames = 0;      // delivered to the camera
  int unreadable = 0;  // pictures whose number could not be read
  int pictures = 0;    // distinct pictures in a row
  int repeated = 0;    // a picture delivered again
  int skipped = 0;     // numbers the reader never saw
  // Of those, numbers that may have been in frames the reader missed (see CameraFrame::count), and the gaps
  // of the reader they fell in: a reader held up by a loaded machine. The rest were lost by the program.
  int readerGaps = 0;
  int skippedUnseen = 0;
  int backwards = 0;   // a number lower than the one before, other than a loop to the start
  // A lower number that goes on from the one before through the clip's end and its start, with no more
  // pictures between them than frames the reader missed.
  int loops = 0;
  int loopsFromLastFrame = 0;       // loops whose previous picture was the clip's last one
  int loopsAcrossReaderGaps = 0;    // other loops, whose last picture the reader may have missed
  double clipSeconds = 0;      // clip time the pictures went through
  double seconds = 0;          // time they took
  // Clip time per second of the clock, from the pictures that came on time: see Pace.
  double pace = 0;
  std::vector<int> numbers;
};

// A picture's lateness: when it came, less its place in the clip. A picture that comes late (the reader or
// the program held up by a loaded machine) only raises it; a clip played ahead of the clock lowers it with
// every picture. So the pace is read from the lowest lateness in the first and in the last quarter of the
// watch, not from the first and last picture alone, one of which may simply have come late.
struct Lateness {
  double at;     // seconds since the first picture
  double value;  // seconds
};

double Pace(const std::vector<Lateness>& lateness, double clipSeconds, double seconds) {
  const Lateness* early = nullptr;
  const Lateness* late = nullptr;
  for (const Lateness& l : lateness) {
    if (l.at <= seconds / 4 && (early == nullptr || l.value < early->value)) early = &l;
    if (l.at >= seconds * 3 / 4 && (late == nullptr || l.value < late->value)) late = &l;
  }
  if (early == nullptr || late == nullptr || late->at - early->at < 0.5) return seconds > 0 ? clipSeconds / seconds : 0;
  return 1 + (early->value - late->value) / (late->at - early->at);
}

PlayStats Analyse(const std::vector<CameraFrame>& frames, int lastNumber, int fps) {
  PlayStats s;
  int previous = -1;
  std::optional<CameraFrame> before;  // the readable frame before this one
  Clock::time_point first{}, last{};
  int advance = 0;
  std::vector<Lateness> lateness;
  auto skip = [&](int missing, int unseen) {
    s.skipped += missing;
    const int excused = std::min(missing, unseen);
    if (excused > 0) {
      ++s.readerGaps;
      s.skippedUnseen += excused;
    }
  };
  for (const CameraFrame& frame : frames) {
    ++s.frames;
    if (frame.number < 0) {
      ++s.unreadable;
      continue;
    }
    s.numbers.push_back(frame.number);
    const int unseen = before ? UnseenBetween(*before, frame) : 0;
    if (previous < 0) {
      first = frame.at;
      s.pictures = 1;
    } else if (frame.number == previous) {
      ++s.repeated;
    } else if (frame.number > previous) {
      ++s.pictures;
      skip(frame.number - previous - 1, unseen);
      advance += frame.number - previous;
    } else if ((lastNumber - previous) + frame.number <= unseen) {
      ++s.pictures;
      ++s.loops;
      if (previous == lastNumber) {
        ++s.loopsFromLastFrame;
      } else {
        ++s.loopsAcrossReaderGaps;
      }
      skip((lastNumber - previous) + frame.number, unseen);
      advance += (lastNumber - previous) + frame.number + 1;
    } else {
      ++s.backwards;
    }
    previous = frame.number;
    before = frame;
    last = frame.at;
    const double at = std::chrono::duration<double>(frame.at - first).count();
    lateness.push_back({at, at - static_cast<double>(advance) / fps});
  }
  s.clipSeconds = static_cast<double>(advance) / fps;
  s.seconds = std::chrono::duration<double>(last - first).count();
  s.pace = Pace(lateness, s.clipSeconds, s.seconds);
  return s;
}

int LastNumber(const std::vector<CameraFrame>& frames) {
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (it->number >= 0) return it->number;
  }
  return -1;
}

std::string Describe(const PlayStats& s) {
  std::ostringstream out;
  out << s.frames << " frames, " << s.unreadable << " unreadable, " << s.pictures << " pictures, " << s.repeated
      << " repeated, " << s.skipped << " skipped (" << s.skippedUnseen << " in " << s.readerGaps
      << " gaps of the reader), "
      << s.backwards << " backwards, " << s.loops << " loops (" << s.loopsFromLastFrame << " from the last frame, "
      << s.loopsAcrossReaderGaps << " across gaps of the reader), " << s.clipSeconds << " s of clip in " << s.seconds
      << " s, pace " << s.pace << "; numbers:";
  for (size_t i = 0; i < s.numbers.size() && i < 400; ++i) out << ' ' << s.numbers[i];
  return out.str();
}

// Plays in order: each picture comes once and hardly one is lost (a number missing where the reader missed
// no frame, see CameraFrame::count).
void ExpectPlaysInOrder(const PlayStats& s, int fps, const std::string& label) {
  ASSERT_GT(s.pictures, fps) << label << ": " << Describe(s);
  EXPECT_EQ(s.unreadable, 0) << label << ": " << Describe(s);
  EXPECT_EQ(s.backwards, 0) << label << ": " << Describe(s);
  EXPECT_LE(s.repeated, s.frames / 20) << label << ": " << Describe(s);
  EXPECT_LE(s.skipped - s.skippedUnseen, s.pictures / 20) << label << ": " << Describe(s);
}

// At the clip's own pace: never ahead of the clock (the renderers wait for each picture's time). How close to
// the clock it keeps, and how long a loaded machine holds it up, depend on the processor time the machine
// leaves a sanitized build: that is recorded, not asserted (bench/clip measures the graph's speed).
void ExpectNotAheadOfTheClock(const PlayStats& s, const std::string& label) {
  EXPECT_LE(s.pace, 1.1) << label << ": ahead of the clock; " << Describe(s);
  ::testing::Test::RecordProperty(label + " pace", std::to_string(s.pace));
}

// ---------------------------------------------------------------------------------------------------------
// The program

int ThreadsOf(pid_t pid) {
  int count = 0;
  if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Processor time the process has used (user and system), in seconds.
double CpuSecondsOf(const std::string& statPath) {
  std::ifstream stat(statPath);
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double CpuSeconds(pid_t pid) { return CpuSecondsOf("/proc/" + std::to_string(pid) + "/stat"); }

// Processor seconds of each thread of the process, by thread id, with the thread's name.
std::map<std::string, std::pair<std::string, double>> ThreadCpu(pid_t pid) {
  std::map<std::string, std::pair<std::string, double>> threads;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    threads[entry.path().filename().string()] = {name, CpuSecondsOf((entry.path() / "stat").string())};
  }
  return threads;
}

// The busiest threads between two readings, for a message.
std::string BusiestThreads(const std::map<std::string, std::pair<std::string, double>>& before,
                           const std::map<std::string, std::pair<std::string, double>>& after) {
  std::vector<std::pair<double, std::string>> used;
  for (const auto& [tid, named] : after) {
    const auto was = before.find(tid);
    used.emplace_back(named.second - (was != before.end() ? was->second.second : 0.0), named.first + "/" + tid);
  }
  std::sort(used.rbegin(), used.rend());
  std::string text;
  for (size_t i = 0; i < used.size() && i < 6; ++i) text += " " + used[i].second + " " + std::to_string(used[i].first);
  return text;
}

size_t CountInLog(const std::string& text) {
  const std::string log = ReadOrnvisLog();
  size_t found = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
  return found;
}

bool WaitForLogCount(const std::string& text, size_t count, Clock::duration limit) {
  const auto end = Clock::now() + limit;
  while (CountInLog(text) < count) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

bool Post(UINT msg, WPARAM wParam) {
  HWND window = FindWindow("Ornvis");
  return window != nullptr && PostMessage(window, msg, wParam, 0);
}

std::string StartedText(const std::string& clip, int fps) {
  return "Video source: " + clip + "\nResolutions: " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
         "\nFPS: " + std::to_string(fps) + "\n";
}

// The settings a user left with the clip mode and this clip; the program builds it at its start.
void SaveClipSettings(const std::string& clip) {
  CArch arch;
  arch.m_Settings.m_nSourceMode = 1;
  arch.m_Settings.m_strVideoClip = clip;
  ASSERT_TRUE(arch.Save("Ornvis.arc"));
}

// The program's environment: a small allocation quarantine for a sanitized build, so that its resident
// memory tells a leak rather than the sanitizer's own keeping.
std::map<std::string, std::string> ProgramEnvironment() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=8"}};
}

// Where the window's client area begins on the screen, found from the preview's magenta half.
struct ClientOrigin {
  int x = -1, y = -1;
};

ClientOrigin FindClientOrigin(Display* display) {
  const cv::Mat screen = probes::ScreenPicture(display);
  int left = screen.cols, top = screen.rows, right = -1;
  for (int y = 0; y < screen.rows; ++y) {
    for (int x = 0; x < screen.cols; ++x) {
      const cv::Vec3b p = screen.at<cv::Vec3b>(y, x);
      if (p[0] > 170 && p[1] < 85 && p[2] > 170) {
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x);
      }
    }
  }
  if (right - left < kPreviewWidth - 8) return {};
  return {left - kPreviewLeft, top - kPreviewHeight / 2 - kPreviewTop};
}

// The centre of a control on the screen: the controls sit below the preview by its height.
std::pair<int, int> ControlCentre(const ClientOrigin& origin, int id) {
  for (const ControlTemplate& t : MainWindowControls()) {
    if (t.id == id) return {origin.x + t.x + t.width / 2, origin.y + t.y + kPreviewHeight + t.height / 2};
  }
  return {-1, -1};
}

// A point on the clip's track bar on the screen: `along` pixels from its left edge, halfway down.
std::pair<int, int> TrackBarPoint(const ClientOrigin& origin, int along) {
  for (const ControlTemplate& t : MainWindowControls()) {
    if (t.id == IDC_CLIP_POSITION) return {origin.x + t.x + along, origin.y + t.y + kPreviewHeight + t.height / 2};
  }
  return {-1, -1};
}

int TrackBarWidth() {
  for (const ControlTemplate& t : MainWindowControls()) {
    if (t.id == IDC_CLIP_POSITION) return t.width;
  }
  return 0;
}

// The window as the screen shows it.
cv::Mat WindowPicture(Display* display, const ClientOrigin& origin) {
  const cv::Mat screen = probes::ScreenPicture(display);
  const cv::Rect window = cv::Rect(origin.x, origin.y, kMainClientWidth, kMainClientHeight + kPreviewHeight) &
                          cv::Rect(0, 0, screen.cols, screen.rows);
  return screen(window).clone();
}

// The window as the screen shows it, kept beside the build to be looked at.
cv::Mat SaveWindowPicture(Display* display, const ClientOrigin& origin, const std::string& label) {
  cv::Mat picture = WindowPicture(display, origin);
  cv::imwrite(std::string(ORN_BIN_DIR) + "/../clip-window-" + label + ".png", picture);
  return picture;
}

cv::Mat ControlPicture(const cv::Mat& window, int id) {
  for (const ControlTemplate& t : MainWindowControls()) {
    if (t.id == id) {
      return window(cv::Rect(t.x, t.y + kPreviewHeight, t.width, t.height) & cv::Rect(0, 0, window.cols, window.rows))
          .clone();
    }
  }
  return {};
}

bool Differ(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() || b.empty() || a.size() != b.size()) return false;
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  return cv::countNonZero(diff.reshape(1)) > 20;
}

// A control's look once it has stopped changing (the same in two looks in a row), and, when `other` is
// given, differs from it: past the pointer's hover and a press's passing look. Empty when the limit passes
// first.
cv::Mat SettledLook(Display* display, const ClientOrigin& origin, int id, const cv::Mat& other,
                    Clock::duration limit) {
  const auto end = Clock::now() + limit;
  cv::Mat before = ControlPicture(WindowPicture(display, origin), id);
  while (Clock::now() < end) {
    std::this_thread::sleep_for(150ms);
    const cv::Mat now = ControlPicture(WindowPicture(display, origin), id);
    if (!now.empty() && !Differ(before, now) && (other.empty() || Differ(other, now))) return now;
    before = now;
  }
  return {};
}

class OrnvisClip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    if (!CanEncode({"libx264", "mpeg4", "mpeg2video", "mjpeg", "aac", "mp2", "pcm_s16le"})) {
      GTEST_SKIP() << "this ffmpeg lacks an encoder the clips need";
    }
    m_display = XOpenDisplay(TestDisplay().c_str());
    ASSERT_NE(m_display, nullptr);
    // The program finds Framecatch through its registration; the splitter and the decoders by their file
    // names beside it.
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    ASSERT_EQ(RunVcamCli({"create"}).exitCode, kVcamExitOk);
    ASSERT_EQ(RunVcamCli({"mask", "320x240"}).exitCode, kVcamExitOk);
    std::filesystem::remove(DefaultLogPath());
  }
  void TearDown() override {
    if (m_display != nullptr) XCloseDisplay(m_display);
  }

  // Starts the program on the clip and waits until it says the clip plays.
  std::unique_ptr<COrnvisProcess> StartOn(const std::string& clip, int fps) {
    SaveClipSettings(clip);
    auto ornvis = std::make_unique<COrnvisProcess>(ProgramEnvironment());
    EXPECT_TRUE(WaitForLog(StartedText(clip, fps), kProgramStart)) << ReadOrnvisLog();
    return ornvis;
  }
  void Close(COrnvisProcess& ornvis) {
    ASSERT_TRUE(CloseOrnvisWindow());
    EXPECT_EQ(ornvis.WaitForExit(kProgramStart), 0);
  }

  Display* m_display = nullptr;
};

}  // namespace

// The pace a watch of 4 s at 25 pictures a second is given, from the pictures' numbers and arrival times.
TEST(ClipPace, OnlyAClipPlayedAheadOfTheClockReadsAsAhead) {
  struct Case {
    const char* label;
    double clockPerPicture;  // seconds of the clock between pictures
    double heldUntil;        // pictures before this time (s) come only then, all at once; 0: none held
    double expected;
  } cases[] = {
      {"on time", 0.04, 0, 1.0},
      {"the first pictures held up, then on time", 0.04, 0.5, 1.0},
      {"played a fifth faster than the clock", 0.04 / 1.2, 0, 1.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Clock::time_point start{};
    std::vector<CameraFrame> frames;
    for (int n = 0; n * c.clockPerPicture < 4; ++n) {
      const double at = std::max(n * c.clockPerPicture, c.heldUntil > 0 && n * c.clockPerPicture < c.heldUntil
                                                            ? c.heldUntil
                                                            : 0.0);
      frames.push_back({static_cast<std::uint64_t>(n), n,
                        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at))});
    }
    EXPECT_NEAR(Analyse(frames, 499, 25).pace, c.expected, 0.02);
  }
}

// Pictures missing where the device's counter shows frames the reader missed may have been in those frames:
// the reader was held up. Pictures missing where it shows none were lost by the program, however long no
// picture came (a program held up shows its pictures late, not never). A loop goes from the clip's last
// picture to its first, or across frames the reader missed that can hold the pictures between.
TEST(ClipSkips, AHoldUpOfTheReaderIsToldFromLostPicturesAndALoopFromARestart) {
  // Pictures `first` to `last` (of a clip of `clipLast` + 1, at 25 a second), every `step`-th, 40 ms of clip
  // apart, from `at` seconds on; `unseen` frames reached the camera before the run's first without the
  // reader seeing them (the device counts every frame).
  struct Run {
    int first, last, step;
    double at;
    int unseen;
  };
  struct Case {
    const char* label;
    int clipLast;
    std::vector<Run> runs;
    int skipped, skippedUnseen, loops, loopsFromLastFrame, backwards;
  } cases[] = {
      {"the reader held up for 0.76 s", 499, {{0, 30, 1, 0, 0}, {49, 100, 1, 1.96, 18}}, 18, 18, 0, 0, 0},
      {"every other picture lost", 499, {{0, 100, 2, 0, 0}}, 50, 0, 0, 0, 0},
      {"a loop the reader saw late, from picture 12", 499, {{470, 499, 1, 0, 0}, {12, 40, 1, 1.68, 12}}, 12, 12, 1,
       1, 0},
      {"a loop across a hold-up of the reader that hid the last pictures", 499,
       {{470, 493, 1, 0, 0}, {2, 40, 1, 1.4, 8}}, 8, 8, 1, 0, 0},
      {"a picture from before the end after it", 499, {{470, 499, 1, 0, 0}, {200, 210, 1, 1.2, 0}}, 0, 0, 0, 0, 1},
      {"the clip started again from its middle", 499, {{0, 9, 1, 0, 0}, {0, 20, 1, 0.4, 0}}, 0, 0, 0, 0, 1},
      // Faults that came late enough to pass for a hold-up: no frame went past the reader meanwhile.
      {"pictures lost while none came for 0.76 s", 499, {{0, 30, 1, 0, 0}, {49, 100, 1, 1.96, 0}}, 18, 0, 0, 0, 0},
      {"half the pictures lost in runs of four", 499,
       {{0, 3, 1, 0, 0}, {8, 11, 1, 0.32, 0}, {16, 19, 1, 0.64, 0}, {24, 27, 1, 0.96, 0}}, 12, 0, 0, 0, 0},
      {"a loop that lost the clip's last three pictures, its restart 200 ms late", 29,
       {{0, 26, 1, 0, 0}, {0, 20, 1, 1.28, 0}}, 0, 0, 0, 0, 1},
      {"a loop that lost the clip's first twelve pictures", 499, {{470, 499, 1, 0, 0}, {12, 40, 1, 1.68, 0}}, 0, 0,
       0, 0, 1},
      {"a restart from the middle of the clip after a short freeze", 29, {{0, 15, 1, 0, 0}, {0, 20, 1, 0.9, 0}}, 0, 0,
       0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<CameraFrame> frames;
    std::uint64_t count = 0;
    for (const Run& run : c.runs) {
      count += static_cast<std::uint64_t>(run.unseen);
      for (int n = run.first; n <= run.last; n += run.step) {
        const double at = run.at + (n - run.first) * 0.04;
        frames.push_back({++count, n, Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(
                                                                std::chrono::duration<double>(at))});
      }
    }
    const PlayStats s = Analyse(frames, c.clipLast, 25);
    EXPECT_EQ(s.skipped, c.skipped) << Describe(s);
    EXPECT_EQ(s.skippedUnseen, c.skippedUnseen) << Describe(s);
    EXPECT_EQ(s.loops, c.loops) << Describe(s);
    EXPECT_EQ(s.loopsFromLastFrame, c.loopsFromLastFrame) << Describe(s);
    EXPECT_EQ(s.loopsAcrossReaderGaps, c.loops - c.loopsFromLastFrame) << Describe(s);
    EXPECT_EQ(s.backwards, c.backwards) << Describe(s);
  }
}

CameraFrame At(int number, std::uint64_t count, double seconds) {
  return {count, number,
          Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))};
}

// Where a seek to 300 (of 500 pictures) landed, asked for at 0 s while picture 120 (frame 100) showed: told
// by the frames the reader missed before the landing, however late it was seen.
TEST(ClipSeeks, ALandingIsJudgedByTheFramesTheReaderMissedNotByTheTimeItTook) {
  struct Case {
    const char* label;
    std::vector<CameraFrame> after;
    bool sound;
  } cases[] = {
      {"at its place at once", {At(121, 101, 0.04), At(300, 102, 0.2), At(301, 103, 0.24)}, true},
      {"at the last place allowed", {At(121, 101, 0.04), At(330, 102, 0.2)}, true},
      {"seen after the reader missed its first twelve pictures", {At(121, 101, 0.04), At(312, 114, 0.7)}, true},
      {"after the reader missed frames of the play before it",
       {At(121, 101, 0.04), At(130, 110, 0.4), At(300, 111, 0.5)}, true},
      {"at 350, seen a second later", {At(121, 101, 0.04), At(350, 102, 1.0)}, false},
      {"at 340, after the reader missed five frames", {At(121, 101, 0.04), At(340, 107, 0.3)}, false},
      {"before its place", {At(121, 101, 0.04), At(280, 102, 0.2)}, false},
      {"nowhere: it plays on", {At(121, 101, 0.04), At(122, 102, 0.08), At(123, 103, 0.12)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<Jump> jump = FindJump(At(120, 100, 0), c.after);
    const std::string fault = jump ? LandingFault(*jump, 295, 330, 499) : "no jump";
    EXPECT_EQ(fault.empty(), c.sound) << fault;
  }
}

// What the camera shows once the window shows the clip paused at picture 200.
TEST(ClipPause, APauseHoldsFromTheMomentTheWindowShowsIt) {
  struct Case {
    const char* label;
    std::vector<int> numbers;
    bool sound;
  } cases[] = {
      {"held", {200, 200, 200}, true},
      {"no frame at all", {}, true},
      {"the picture that completes the pause, then held", {201, 201, 201}, true},
      {"playing on", {201, 202, 203, 204}, false},
      {"held, then moving on", {200, 200, 200, 201, 202}, false},
      {"an earlier picture", {200, 195}, false},
      {"an unreadable picture", {200, -1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<CameraFrame> after;
    for (int n : c.numbers) after.push_back(At(n, after.size() + 1, 0.04 * static_cast<double>(after.size())));
    const std::string fault = PauseFault(200, after);
    EXPECT_EQ(fault.empty(), c.sound) << fault;
  }
}

TEST_F(OrnvisClip, EveryContainerReachesTheCameraInOrderAtTheClipsOwnRate) {
  CLoopbackHttpServer server;
  struct Case {
    const char* label;
    std::string clip;  // a file, or an address on the loopback server
    int fps;
    int pictures;
  } cases[] = {
      {"MKV with two sound tracks", TwoTrackMkv(), 25, 300},
      {"MP4", MakeClip("clip.mp4", NumberedPictures(30, 10) + " " + Sine(440, 10) + " " + kH264 +
                                       " -c:a aac -movflags +faststart"), 30, 300},
      {"MPEG-TS", MakeClip("clip.ts", NumberedPictures(25, 10) + " " + Sine(440, 10) +
                                          " -c:v mpeg2video -q:v 2 -c:a mp2"), 25, 250},
      {"AVI", MakeClip("clip.avi", NumberedPictures(15, 12) + " " + Sine(440, 12) + " -c:v mpeg4 -q:v 2 -c:a pcm_s16le"),
       15, 180},
      {"MOV without sound", MakeClip("silent.mov", NumberedPictures(24, 10) + " -c:v mjpeg -q:v 2"), 24, 240},
      // A raw H.264 stream: no container to state a rate, only the stream's own timing.
      {"raw H.264", MakeClip("raw.h264", NumberedPictures(20, 12) + " " + kH264 + " -bf 0"), 20, 240},
      {"MPEG-TS over HTTP", "", 25, 250},
  };
  {
    std::ifstream ts(cases[2].clip, std::ios::binary);
    std::stringstream bytes;
    bytes << ts.rdbuf();
    server.Put("/clip.ts", bytes.str());
    cases[6].clip = server.Url("/clip.ts");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_FALSE(c.clip.empty()) << "ffmpeg could not make the clip";
    std::filesystem::remove(DefaultLogPath());
    CCameraReader camera;
    ASSERT_TRUE(camera.Ready());
    auto ornvis = StartOn(c.clip, c.fps);
    ASSERT_TRUE(camera.WaitFor([](int n) { return n >= 0; }, 30s, 0)) << "no numbered picture reached the camera";
    std::this_thread::sleep_for(1s);  // past the start
    const double cpuBefore = CpuSeconds(ornvis->Pid());
    const auto threadsBefore = ThreadCpu(ornvis->Pid());
    PlayStats s = Analyse(camera.Watch(4s), c.pictures - 1, c.fps);
    ExpectPlaysInOrder(s, c.fps, std::string(c.label) + ", watch 1");
    // A clip held up on a loaded machine catches up after, showing its late pictures at once, and reads as
    // ahead of the clock until it is on time again; a clip ahead of the clock stays ahead. So a watch that
    // reads ahead is followed by another, for the pace; every watch plays in order.
    int watches = 1;
    for (; watches < 3 && s.pace > 1.1; ++watches) {
      s = Analyse(camera.Watch(4s), c.pictures - 1, c.fps);
      ExpectPlaysInOrder(s, c.fps, std::string(c.label) + ", watch " + std::to_string(watches + 1));
    }
    const double cpu = CpuSeconds(ornvis->Pid()) - cpuBefore;
    ExpectNotAheadOfTheClock(s, std::string(c.label) + " (the program used " + std::to_string(cpu) +
                                    " s of processor time in " + std::to_string(4 * watches) +
                                    " s; busiest threads:" + BusiestThreads(threadsBefore, ThreadCpu(ornvis->Pid())) +
                                    ")");
    Close(*ornvis);
  }
}

TEST_F(OrnvisClip, TheTrackBarFollowsAndSeeksWithinTheClipAndPauseHoldsThePicture) {
  // 20 s at 25 frames a second: 500 pictures, so the track bar's place p (of 500) is picture p.
  const std::string clip = MakeClip("long.mkv", NumberedPictures(25, 20) + " " + kH264);
  ASSERT_FALSE(clip.empty());
  CCameraReader camera;
  ASSERT_TRUE(camera.Ready());
  auto ornvis = StartOn(clip, 25);
  ASSERT_TRUE(camera.WaitFor([](int n) { return n >= 25; }, 30s, 0));
  const ClientOrigin origin = FindClientOrigin(m_display);
  ASSERT_GE(origin.x, 0) << "the preview is not on the screen";

  // The track bar and the clip time move with the clip.
  const cv::Mat early = SaveWindowPicture(m_display, origin, "early");
  std::this_thread::sleep_for(2s);
  const cv::Mat later = SaveWindowPicture(m_display, origin, "later");
  EXPECT_TRUE(Differ(ControlPicture(early, IDC_CLIP_POSITION), ControlPicture(later, IDC_CLIP_POSITION)));
  EXPECT_TRUE(Differ(ControlPicture(early, IDC_CLIP_TIME), ControlPicture(later, IDC_CLIP_TIME)));

  // A click on the track bar sends its place; the picture goes there (the first picture after the jump) and
  // plays on from it. On a loaded machine the reader may miss the first pictures after the jump: no further
  // on than the frames it missed (see LandingFault).
  struct Seek {
    int place;
    int lowest, highest;  // where the first picture after the jump may be, seen at once
    const char* label;
  } seeks[] = {
      {300, 295, 330, "the middle"},
      {-20, 0, 10, "left of the bar: the start"},
      {490, 485, 499, "just before the end"},
      {250, 245, 280, "back to the middle"},
  };
  for (const Seek& seek : seeks) {
    SCOPED_TRACE(seek.label);
    const CCameraReader::Mark mark = camera.Now();
    ASSERT_TRUE(Post(WM_SLIDER_POSITION, static_cast<WPARAM>(static_cast<intptr_t>(seek.place))));
    const auto landed = camera.WaitForJump(mark, 10s);
    EXPECT_TRUE(landed.has_value()) << "no jump from " << mark.LastNumber() << ": "
                                    << Describe(Analyse(camera.Since(mark.from), 499, 25));
    if (!landed) continue;
    EXPECT_EQ(LandingFault(*landed, seek.lowest, seek.highest, 499), "") << mark.JumpTo(landed->frame);
    const PlayStats after = Analyse(camera.Watch(2s), 499, 25);
    EXPECT_GT(after.pictures, 5) << "it plays on: " << Describe(after);
    EXPECT_EQ(after.backwards, 0) << Describe(after);
  }
  {
    // Right of the bar: held to the end, so the clip ends there and loops to its start.
    SCOPED_TRACE("right of the bar");
    const CCameraReader::Mark mark = camera.Now();
    ASSERT_TRUE(Post(WM_SLIDER_POSITION, static_cast<WPARAM>(600)));
    const auto landed = camera.WaitForJump(mark, 10s);
    EXPECT_TRUE(landed.has_value()) << "no jump from " << mark.LastNumber() << ": "
                                    << Describe(Analyse(camera.Since(mark.from), 499, 25));
    if (landed) {
      EXPECT_TRUE(LandingFault(*landed, 495, 499, 499).empty() || LandingFault(*landed, 0, 10, 499).empty())
          << mark.JumpTo(landed->frame) << "; " << landed->unseen << " frames unseen before it";
    }
    const PlayStats after = Analyse(camera.Watch(2s), 499, 25);
    EXPECT_GT(after.pictures, 5) << "it plays on: " << Describe(after);
  }
  SaveWindowPicture(m_display, origin, "after-seeks");

  // The track bar clicked with the pointer: the press alone seeks, once, to the clicked place (the button is
  // held until the jump shows, and let go after it). The bar's channel, where the thumb's centre travels from
  // the first place (0) to the last (499), is the bar less half a thumb at either end: three quarters of the
  // bar's width is place 374 for a bar without a thumb and a little more the larger the thumb (388 for a thumb
  // of 40 pixels). A press in the left margin, left of the channel, is held to the clip's start.
  probes::CFakePointer pointer(m_display);
  ASSERT_TRUE(pointer.Ready());
  struct Click {
    int along;  // pixels from the bar's left edge
    int lowest, highest;
    const char* label;
  } clicks[] = {
      {TrackBarWidth() * 3 / 4, 370, 400, "three quarters along the bar"},
      {2, 0, 2, "the bar's left margin"},
  };
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.label);
    const auto [x, y] = TrackBarPoint(origin, click.along);
    pointer.MoveTo(x, y);
    std::this_thread::sleep_for(600ms);  // not part of a double click with what came before
    const CCameraReader::Mark mark = camera.Now();
    const int previous = mark.LastNumber();
    pointer.Press(1);
    const auto jump = camera.WaitForJump(mark, 10s);
    pointer.Release(1);
    ASSERT_TRUE(jump.has_value()) << "no jump from " << previous << " while the button was down: "
                                  << Describe(Analyse(camera.Since(mark.from), 499, 25));
    const CameraFrame* landed = &jump->frame;
    const double seconds = std::chrono::duration<double>(landed->at - mark.at).count();
    std::cout << click.label << ": from picture " << previous << " to " << landed->number << " in " << seconds
              << " s\n";
    EXPECT_EQ(LandingFault(*jump, click.lowest, click.highest, 499), "") << mark.JumpTo(*landed);
    // From the jump on it plays forward: no picture from before the place, and no second seek when the
    // button goes up.
    std::this_thread::sleep_for(2s);
    std::vector<CameraFrame> since = camera.Since(mark.from);
    since.erase(since.begin(), std::find_if(since.begin(), since.end(),
                                            [&](const CameraFrame& f) { return f.count == landed->count; }));
    const PlayStats after = Analyse(since, 499, 25);
    EXPECT_GT(after.pictures, 5) << "it plays on: " << Describe(after);
    EXPECT_EQ(after.backwards, 0) << Describe(after);
    EXPECT_EQ(after.loops, 0) << Describe(after);
    SaveWindowPicture(m_display, origin, click.along == 2 ? "clicked-left-margin" : "clicked-three-quarters");
  }

  // Pause holds the picture; play goes on from it. A loaded machine may take a while to carry the click to
  // the program; the window shows the pause once its handler has paused the graph, and from then on the
  // picture holds.
  const auto [pauseX, pauseY] = ControlCentre(origin, IDC_PAUSE_PLAY);
  pointer.MoveTo(pauseX, pauseY);
  const cv::Mat playingLook = SettledLook(m_display, origin, IDC_PAUSE_PLAY, cv::Mat(), 10s);
  ASSERT_FALSE(playingLook.empty()) << "the pause button's look did not settle under the pointer";
  pointer.Click(1);
  ASSERT_FALSE(SettledLook(m_display, origin, IDC_PAUSE_PLAY, playingLook, 30s).empty())
      << "the button never showed the pause";
  const CCameraReader::Mark pausedAt = camera.Now();
  std::this_thread::sleep_for(2s);
  const std::vector<CameraFrame> paused = camera.Since(pausedAt.from);
  EXPECT_EQ(PauseFault(pausedAt.LastNumber(), paused), "") << Describe(Analyse(paused, 499, 25));
  SaveWindowPicture(m_display, origin, "paused");
  const int heldAt = LastNumber(camera.Since(0));
  ASSERT_GE(heldAt, 0);
  const size_t beforePlay = camera.Size();
  pointer.Click(1);
  const auto resumed = camera.WaitFor([&](int n) { return n != heldAt; }, 10s, beforePlay);
  ASSERT_TRUE(resumed.has_value()) << "play did not resume";
  EXPECT_GE(resumed->number, heldAt) << "resumed at " << resumed->number << " after pausing at " << heldAt;
  EXPECT_LE(resumed->number, heldAt + 40) << "resumed at " << resumed->number << " after pausing at " << heldAt;
  const PlayStats playing = Analyse(camera.Watch(2s), 499, 25);
  EXPECT_GT(playing.pictures, 5) << Describe(playing);
  Close(*ornvis);
}

TEST_F(OrnvisClip, AShortClipLoopsTenTimesWithItsLastFrameAndWithoutGrowing) {
  // 1.2 s at 25 frames a second: pictures 0 to 29.
  const std::string clip = MakeClip("short.mkv", NumberedPictures(25, 1.2) + " " + Sine(440, 1.2) + " " + kH264 +
                                                     " -c:a aac");
  ASSERT_FALSE(clip.empty());
  CCameraReader camera;
  ASSERT_TRUE(camera.Ready());
  auto ornvis = StartOn(clip, 25);
  ASSERT_TRUE(camera.WaitFor([](int n) { return n >= 0; }, 30s, 0));
  // Two loops to settle, then ten watched.
  std::this_thread::sleep_for(2600ms);
  const long rssBefore = ResidentKilobytes(ornvis->Pid());
  const int threadsBefore = ThreadsOf(ornvis->Pid());
  const size_t from = camera.Size();
  const auto end = Clock::now() + 150s;
  while (Analyse(camera.Since(from), 29, 25).loops < 11 && Clock::now() < end) std::this_thread::sleep_for(100ms);
  const PlayStats s = Analyse(camera.Since(from), 29, 25);
  EXPECT_GE(s.loops, 10) << Describe(s);
  EXPECT_EQ(s.loopsFromLastFrame + s.loopsAcrossReaderGaps, s.loops)
      << "every loop shows the last picture, unless the camera was held up then: " << Describe(s);
  EXPECT_EQ(s.backwards, 0) << Describe(s);
  EXPECT_EQ(s.unreadable, 0) << Describe(s);
  const long rssAfter = ResidentKilobytes(ornvis->Pid());
  const int threadsAfter = ThreadsOf(ornvis->Pid());
  EXPECT_LE(rssAfter, rssBefore + 16 * 1024) << "resident kB before " << rssBefore << ", after " << rssAfter;
  EXPECT_LE(threadsAfter, threadsBefore + 1) << "threads before " << threadsBefore << ", after " << threadsAfter;
  Close(*ornvis);
}

TEST_F(OrnvisClip, WhatCannotBePlayedIsRefusedWithItsMessageAndTheProgramGoesOn) {
  const std::string notMedia = (ClipFolder() / "notes.mkv").string();
  {
    std::ofstream file(notMedia);
    file << "These are plain words, not a clip.\n";
  }
  struct Case {
    const char* label;
    std::string clip;
  } cases[] = {
      {"an address nobody answers", "http://127.0.0.1:9/x.mkv"},
      {"a file that is not media", notMedia},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(DefaultLogPath());
    SaveClipSettings(c.clip);
    COrnvisProcess ornvis(ProgramEnvironment());
    EXPECT_TRUE(WaitForLog("CVideoClipCapture::BuildVideoClipGraph() - Load(strFileName) - err 0x", kProgramStart))
        << ReadOrnvisLog();
    // (The start-up summary names the clip too; only a clip that runs logs its resolution after it.)
    EXPECT_EQ(ReadOrnvisLog().find("Video source: " + c.clip + "\nResolutions:"), std::string::npos);
    // The program goes on: another mode runs and reaches the camera.
    ASSERT_TRUE(Post(WM_COMMAND, ID_MODE_DESKTOP));
    ASSERT_TRUE(WaitForLog("Mode: Desktop.", 30s)) << ReadOrnvisLog();
    EXPECT_TRUE(probes::WaitForNewFrames(5, 30s));
    Close(ornvis);
  }
}

// The sound of the chosen track goes to the virtual audio device (a PulseAudio null sink here), heard on
// its monitor; the track list, turned with the wheel as a user may, switches it while the clip plays.
TEST_F(OrnvisClip, TheChosenTrackIsHeardOnTheVirtualAudioDeviceAndTheListSwitchesIt) {
  CPulseDaemon pulse;
  ASSERT_TRUE(pulse.Running()) << "no private PulseAudio server";
  // The daemon's clients keep to it; the private display announces no sound server.
  setenv("DISPLAY", TestDisplay().c_str(), 1);
  const std::string clip = TwoTrackMkv();
  ASSERT_FALSE(clip.empty());
  CCameraReader camera;
  ASSERT_TRUE(camera.Ready());
  auto ornvis = StartOn(clip, 25);
  ASSERT_TRUE(camera.WaitFor([](int n) { return n >= 0; }, 30s, 0));
  EXPECT_EQ(ReadOrnvisLog().find("no renderer of the Ornvis audio device"), std::string::npos) << ReadOrnvisLog();

  auto heard = [](const std::string& file) {
    CPulseMonitorRecording recording(kVaudioMonitor, file);
    std::this_thread::sleep_for(3s);
    const std::vector<int16_t> samples = recording.Finish();
    return MeasureTone(samples, CPulseMonitorRecording::kRate, CPulseMonitorRecording::kChannels, 0);
  };
  std::this_thread::sleep_for(1s);
  const HeardTone first = heard("first-track.raw");
  EXPECT_NEAR(first.hz, 440, 10) << "heard for " << first.seconds << " s";
  EXPECT_GT(first.seconds, 2.0);

  const ClientOrigin origin = FindClientOrigin(m_display);
  ASSERT_GE(origin.x, 0) << "the preview is not on the screen";
  SaveWindowPicture(m_display, origin, "first-track");
  probes::CFakePointer pointer(m_display);
  ASSERT_TRUE(pointer.Ready());
  const auto [listX, listY] = ControlCentre(origin, IDC_AUDIOTRACK_LIST);
  pointer.MoveTo(listX, listY);
  pointer.Wheel(-1);  // toward the user: the next entry
  ASSERT_TRUE(WaitForLogCount(StartedText(clip, 25), 2, 30s)) << "the clip was not rebuilt: " << ReadOrnvisLog();
  ASSERT_TRUE(camera.WaitFor([](int n) { return n >= 0; }, 30s, camera.Size()));
  std::this_thread::sleep_for(1s);
  const HeardTone second = heard("second-track.raw");
  EXPECT_NEAR(second.hz, 880, 15) << "heard for " << second.seconds << " s";
  SaveWindowPicture(m_display, origin, "second-track");
  Close(*ornvis);
}

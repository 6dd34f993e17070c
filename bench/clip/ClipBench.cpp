// The clip graph's filters playing a one-minute 1080p clip (H.264 with an AAC track, in Matroska) as fast as
// they can, beside the ffmpeg tool decoding the same file to nowhere. The graph is the one the program
// builds for a clip: the splitter's source filter, the outside video decoder, Framecatch at 32 bits with the
// clip's size in and out and a callback that only counts, a null renderer; the sound through the outside
// audio decoder to another null renderer. It runs without a reference clock until the end of the clip.
//
// Floors, decoding both tracks with the same number of decoder threads as the outside video decoder (one):
//   ffmpeg -threads 1 -v error -i FILE -f null -                                   (decoding alone)
//   ffmpeg -threads 1 -filter_threads 1 -v error -i FILE -pix_fmt bgra -f null -   (and the 32-bit conversion)
// The graph must also convert every picture to bottom-up 32-bit RGB, which the second floor prices.
//
// The three runs take turns for a number of rounds (3 unless given), and the closing lines give the minimum
// and the median of each, in wall time and in CPU time (this process for the graph, the child for the tool;
// CPU time holds better than wall time on a busy machine), with the ratios graph/floor. Each graph run also
// gives the CPU time of its streaming threads (the splitter's demux thread, the pins' delivery threads, on
// which the decoders, Framecatch and the renderers work), to show where the time goes.
//
//   clip_bench [ROUNDS] [FILE]
// FILE plays a clip of one's own instead (1920x1080 video); otherwise the clip is made in a temporary
// folder, or kept in $ORNVIS_BENCH_DIR for later runs when that is set.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/BenchLine.h"
#include "include/Framecatch.h"
#include "include/OrnDecoderSettings.h"
#include "platform/base/ModuleLoader.h"
#include "platform/base/Unicode.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "platform/dshow/graph/GraphPins.h"
#include "splitter/SplitterInterfaces.h"
#include "tests/support/PluginEntry.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr LONG kCompletionMs = 600000;

// A clip like a user's: x264's "veryfast" (CABAC, B-frames, deblocking), a key frame every two seconds.
const char* const kClipRecipe =
    "-f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 "
    "-map 0 -map 1 -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -b:a 128k";

struct Run {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  long frames = 0;
  std::map<std::string, double> threadSeconds;  // the graph's streaming threads by name
};

class CPlugin {
 public:
  explicit CPlugin(const char* path) : m_module(LoadLibrary(path)) {}
  ~CPlugin() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  CPlugin(const CPlugin&) = delete;
  CPlugin& operator=(const CPlugin&) = delete;
  template <class I>
  CGraphRef<I> Create(REFCLSID clsid, REFIID iid) {
    if (m_module == nullptr) return {};
    return CGraphRef<I>::Adopt(CreateThroughClassFactory<I>(GetProcAddress(m_module, "DllGetClassObject"), clsid, iid));
  }

 private:
  HMODULE m_module;
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of this process's threads whose names start with prefix, by name (the kernel keeps 15
// characters of a name).
std::map<std::string, double> ThreadCpuSeconds(const std::string& prefix) {
  std::map<std::string, double> seconds;
  const double ticks = double(sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream file(task.path() / "stat");
    std::string line;
    std::getline(file, line);
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    if (name.rfind(prefix, 0) != 0) continue;
    // After the name: the state is field 3, user and system time fields 14 and 15.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double total = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) total += std::stod(field) / ticks;
    }
    seconds[name] += total;
  }
  return seconds;
}

// ---- The graph

std::atomic<long> g_frames{0};
void CountFrame(void* context, double, BYTE*, int, SIZE*, int) {
  static_cast<std::atomic<long>*>(context)->fetch_add(1);
}

template <class T>
CGraphRef<T> QueryRef(IUnknown* object, REFIID iid) {
  CGraphRef<T> result;
  if (object != nullptr) object->QueryInterface(iid, result.put_void());
  return result;
}

CGraphRef<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
  auto pins = FilterPins(filter, dir);
  return pins.empty() ? CGraphRef<IPin>() : pins.front();
}

CGraphRef<IPin> NamedPin(IBaseFilter* filter, const char16_t* name) {
  IPin* pin = nullptr;
  return filter->FindPin(name, &pin) == S_OK ? CGraphRef<IPin>::Adopt(pin) : CGraphRef<IPin>();
}

struct Plugins {
  CPlugin splitter{ORN_SPLITTER_PLUGIN};
  CPlugin video{ORN_VIDEO_DECODER_PLUGIN};
  CPlugin audio{ORN_AUDIO_DECODER_PLUGIN};
  CPlugin framecatch{ORN_FRAMECATCH_PLUGIN};
};

class CClipGraphRun {
 public:
  explicit CClipGraphRun(Plugins& plugins) : m_plugins(plugins) {}

  // Empty when the graph is built and connected; otherwise the step that failed.
  std::string Build(const std::string& path) {
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                m_graph.put_void())))
      return "no filter graph";
    auto source = m_plugins.splitter.Create<IBaseFilter>(CLSID_OrnSplitterSource, IID_IBaseFilter);
    if (!source || m_graph->AddFilter(source.get(), u"OrnSplitter") != S_OK) return "no splitter";
    auto file = QueryRef<IFileSourceFilter>(source.get(), IID_IFileSourceFilter);
    if (!file || file->Load(Utf8ToUtf16(path).c_str(), nullptr) != S_OK) return "the splitter does not open the clip";
    std::string failed = BuildVideo(source.get());
    if (failed.empty()) failed = BuildSound(source.get());
    return failed;
  }

  // threadSeconds: the CPU time of the streaming threads, taken before they end with the stop.
  bool Play(std::map<std::string, double>* threadSeconds) {
    if (FAILED(QueryRef<IMediaFilter>(m_graph.get(), IID_IMediaFilter)->SetSyncSource(nullptr))) return false;
    auto control = QueryRef<IMediaControl>(m_graph.get(), IID_IMediaControl);
    if (FAILED(control->Run())) return false;
    LONG code = 0;
    const HRESULT hr = QueryRef<IMediaEvent>(m_graph.get(), IID_IMediaEvent)->WaitForCompletion(kCompletionMs, &code);
    *threadSeconds = ThreadCpuSeconds("COrn");
    control->Stop();
    return hr == S_OK && code == EC_COMPLETE;
  }

 private:
  std::string BuildVideo(IBaseFilter* source) {
    auto decoder = m_plugins.video.Create<IBaseFilter>(CLSID_OrnVideoDecoder, IID_IBaseFilter);
    if (!decoder || m_graph->AddFilter(decoder.get(), kOrnVideoDecoderName) != S_OK) return "no video decoder";
    auto videoPin = NamedPin(source, u"Video");
    if (!videoPin || m_graph->Connect(videoPin.get(), FirstPin(decoder.get(), PINDIR_INPUT).get()) != S_OK)
      return "the splitter's video does not reach the decoder";
    auto grabber = m_plugins.framecatch.Create<IBaseFilter>(CLSID_OrnFramecatchFilter, IID_IBaseFilter);
    auto framecatch = QueryRef<IFramecatch>(grabber.get(), IID_IFramecatch);
    if (!framecatch || m_graph->AddFilter(grabber.get(), u"Video Grabber") != S_OK) return "no Framecatch";
    framecatch->SetCallback(CountFrame, &g_frames);
    framecatch->SetRGB32(TRUE);
    framecatch->SetInputSize(kWidth, kHeight);
    framecatch->SetOutputSize(kWidth, kHeight);
    framecatch->SetTimeOffset(0);
    const auto decoded = FirstPin(decoder.get(), PINDIR_OUTPUT);
    if (m_graph->Connect(decoded.get(), FirstPin(grabber.get(), PINDIR_INPUT).get()) != S_OK)
      return "the decoder does not reach Framecatch (is the clip 1920x1080?)";
    return Render(FirstPin(grabber.get(), PINDIR_OUTPUT).get(), u"Video Null Renderer");
  }

  std::string BuildSound(IBaseFilter* source) {
    auto audioPin = NamedPin(source, u"Audio");
    if (!audioPin) return "";  // a clip without sound
    auto decoder = m_plugins.audio.Create<IBaseFilter>(CLSID_OrnAudioDecoder, IID_IBaseFilter);
    if (!decoder || m_graph->AddFilter(decoder.get(), kOrnAudioDecoderName) != S_OK) return "no audio decoder";
    if (m_graph->Connect(audioPin.get(), FirstPin(decoder.get(), PINDIR_INPUT).get()) != S_OK)
      return "the splitter's sound does not reach the decoder";
    return Render(FirstPin(decoder.get(), PINDIR_OUTPUT).get(), u"Audio Null Renderer");
  }

  std::string Render(IPin* from, const char16_t* name) {
    CGraphRef<IBaseFilter> renderer;
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.put_void());
    if (!renderer || m_graph->AddFilter(renderer.get(), name) != S_OK ||
        m_graph->Connect(from, FirstPin(renderer.get(), PINDIR_INPUT).get()) != S_OK)
      return "no null renderer";
    return "";
  }

  Plugins& m_plugins;
  CGraphRef<IGraphBuilder> m_graph;
};

// Building, playing to the end and stopping, as the tool's run opens, decodes and closes.
bool PlayGraph(Plugins& plugins, const std::string& path, Run* run) {
  g_frames = 0;
  const double cpuBefore = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  {
    CClipGraphRun graph(plugins);
    const std::string failed = graph.Build(path);
    if (!failed.empty()) {
      std::fprintf(stderr, "the clip graph: %s\n", failed.c_str());
      return false;
    }
    if (!graph.Play(&run->threadSeconds)) {
      std::fprintf(stderr, "the clip graph did not play to the end\n");
      return false;
    }
  }
  run->wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run->cpuSeconds = ProcessCpuSeconds() - cpuBefore;
  run->frames = g_frames.load();
  return true;
}

// ---- The tool

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The tool's own count of the video frames it decoded: the last "frame=" line of its progress report.
bool RunTool(const std::string& arguments, Run* run) {
  const std::string command = "ffmpeg -nostdin -progress pipe:1 " + arguments;
  const double cpuBefore = ChildrenCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (std::string(line).rfind("frame=", 0) == 0) run->frames = std::atol(line + 6);
  }
  const int status = pclose(pipe);
  run->wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run->cpuSeconds = ChildrenCpuSeconds() - cpuBefore;
  if (status != 0) std::fprintf(stderr, "the ffmpeg tool failed: %s\n", command.c_str());
  return status == 0;
}

// ---- The clip and the report

struct ClipFile {
  std::string path;
  fs::path temporaryFolder;  // removed at the end when the clip was made for this run only
  ~ClipFile() {
    std::error_code ec;
    if (!temporaryFolder.empty()) fs::remove_all(temporaryFolder, ec);
  }
};

bool MakeClip(ClipFile* clip) {
  fs::path folder;
  if (const char* kept = std::getenv("ORNVIS_BENCH_DIR")) {
    folder = kept;
  } else {
    std::string pattern = (fs::temp_directory_path() / "ornclipbench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return false;
    folder = clip->temporaryFolder = pattern;
  }
  const fs::path file = folder / "ornvis-clip-bench-1080p-60s.mkv";
  clip->path = file.string();
  if (fs::exists(file)) return true;
  const fs::path part = folder / "ornvis-clip-bench-1080p-60s.part.mkv";
  std::printf("making the clip %s ...\n", clip->path.c_str());
  std::fflush(stdout);
  const std::string make = "ffmpeg -nostdin -v error -y " + std::string(kClipRecipe) + " " + Quoted(part.string());
  if (std::system(make.c_str()) != 0) return false;
  std::error_code ec;
  fs::rename(part, file, ec);
  return !ec;
}

struct Summary {
  double min = 0;
  double median = 0;
};

Summary Summarize(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return {values.front(), n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2};
}

struct Series {
  const char* name;
  std::vector<Run> runs;
  Summary Wall() const {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(r.wallSeconds);
    return Summarize(v);
  }
  Summary Cpu() const {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(r.cpuSeconds);
    return Summarize(v);
  }
};

void PrintRun(int round, const char* name, const Run& run) {
  std::printf("round %d  %-26s %6ld frames  wall %7.2f s  cpu %7.2f s", round, name, run.frames, run.wallSeconds,
              run.cpuSeconds);
  const char* separator = " (";
  for (const auto& [thread, seconds] : run.threadSeconds) {
    std::printf("%s%s %.2f s", separator, thread.c_str(), seconds);
    separator = ", ";
  }
  std::printf("%s\n", run.threadSeconds.empty() ? "" : ")");
  std::fflush(stdout);
}

void PrintSummary(const Series& graph, const std::vector<Series>& floors) {
  const Summary gw = graph.Wall(), gc = graph.Cpu();
  std::printf("\n%-26s wall min %.2f s median %.2f s, cpu min %.2f s median %.2f s\n", graph.name, gw.min, gw.median,
              gc.min, gc.median);
  for (const Series& floor : floors) {
    const Summary fw = floor.Wall(), fc = floor.Cpu();
    std::printf("%-26s wall min %.2f s median %.2f s, cpu min %.2f s median %.2f s\n", floor.name, fw.min,
                fw.median, fc.min, fc.median);
  }
  for (const Series& floor : floors) {
    const Summary fw = floor.Wall(), fc = floor.Cpu();
    std::printf("graph/%-20s wall %.2f (min) %.2f (median), cpu %.2f (min) %.2f (median)\n", floor.name,
                gw.min / fw.min, gw.median / fw.median, gc.min / fc.min, gc.median / fc.median);
  }
  // The machine-readable line: CPU per round against the floor that does the same work (decoding and the
  // 32-bit conversion), round by round.
  CInterleavedRatios cpu;
  for (std::size_t i = 0; i < graph.runs.size() && i < floors.back().runs.size(); ++i)
    cpu.Add(graph.runs[i].cpuSeconds, floors.back().runs[i].cpuSeconds);
  PrintBenchLine("clip_graph_cpu", cpu, "s_cpu", "-");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  ClipFile clip;
  if (argc > 2) {
    clip.path = argv[2];
  } else if (!MakeClip(&clip)) {
    std::fprintf(stderr, "the clip could not be made (is ffmpeg with libx264 installed?)\n");
    return 1;
  }
  const std::string file = Quoted(clip.path);
  const std::string decodeOnly = "-threads 1 -v error -i " + file + " -f null -";
  const std::string decodeToBgra = "-threads 1 -filter_threads 1 -v error -i " + file + " -pix_fmt bgra -f null -";
  std::printf("clip %s; ffmpeg decodes with 1 thread, as the outside video decoder does\n", clip.path.c_str());

  Plugins plugins;
  Series graph{"clip graph", {}};
  std::vector<Series> floors = {{"ffmpeg decode", {}}, {"ffmpeg decode to bgra", {}}};
  for (int round = 1; round <= rounds; ++round) {
    Run run;
    if (!PlayGraph(plugins, clip.path, &run)) return 1;
    PrintRun(round, graph.name, run);
    graph.runs.push_back(run);
    for (Series& floor : floors) {
      Run toolRun;
      if (!RunTool(&floor == &floors[0] ? decodeOnly : decodeToBgra, &toolRun)) return 1;
      PrintRun(round, floor.name, toolRun);
      floor.runs.push_back(toolRun);
    }
  }
  PrintSummary(graph, floors);
  return 0;
}

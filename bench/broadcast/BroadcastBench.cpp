// 600 pictures of 1280x720 recorded to MP4 through the streaming library, loaded by name as the main program
// loads it and fed 24-bit bottom-up frames as the host feeds them, beside the floor: the same pictures (already
// planar) through the OpenH264 adapter alone with the session's options. The ratio is the library's overhead
// (colour conversion, queues, muxing, file writing). Video only, so that both sides do the same encoding.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "bench/support/RateReporter.h"
#include "broadcast/OpenH264Encoder.h"
#include "broadcast/PixelConversion.h"
#include "include/BroadcastCallbacks.h"
#include "include/BroadcastParameters.h"
#include "platform/base/ModuleLoader.h"

namespace {
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kPictures = 600;
constexpr int kDistinct = 25;  // pictures cycle through this many generated ones (memory)
constexpr int kFps = 25;
constexpr int kQueueHigh = 8;  // the feeder backs off above this many queued pictures, as a host would

std::vector<std::vector<std::uint8_t>> MakePictures() {
  std::vector<std::vector<std::uint8_t>> pictures(kDistinct);
  for (int n = 0; n < kDistinct; ++n) {
    auto& p = pictures[static_cast<std::size_t>(n)];
    p.resize(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* px = &p[(static_cast<std::size_t>(y) * kWidth + x) * 3];
        px[0] = static_cast<std::uint8_t>(x + 8 * n);
        px[1] = static_cast<std::uint8_t>(y - 4 * n);
        px[2] = static_cast<std::uint8_t>((x ^ y) + n);
      }
  }
  return pictures;
}

const std::vector<std::vector<std::uint8_t>>& Pictures() {
  static const auto pictures = MakePictures();
  return pictures;
}

struct Library {
  HMODULE module = LoadLibrary("Broadcast.dll");
  template <typename T>
  T Get(const char* name) const {
    return reinterpret_cast<T>(GetProcAddress(module, name));
  }
  ~Library() {
    if (module != nullptr) FreeLibrary(module);
  }
};

void Quiet(void*, const char*) {}

// One recording session; seconds from the first picture handed over to Stop's return (file closed).
double RecordOnce(const std::string& path) {
  Library lib;
  if (lib.module == nullptr) return -1;
  lib.Get<SetParentLogProc>("SetParentLog")(Quiet);
  BroadcastParameters block(nullptr, nullptr);
  block.nMode = MODE_RECORD;
  block.iWidth = kWidth;
  block.iHeight = kHeight;
  block.iFPS = kFps;
  block.nPixelFormat = PIXEL_BGR24;
  block.flagDisableAudio = true;
  block.iMaxInputVideoFrames = kPictures * 2;
  std::snprintf(block.szFormatName, sizeof block.szFormatName, "mp4");
  std::snprintf(block.szOutputFile, sizeof block.szOutputFile, "%s", path.c_str());
  if (lib.Get<InitParametersProc>("InitParameters")(&block) != 1) return -1;
  if (lib.Get<StartProc>("Start")() != 1) return -1;
  // The encoder thread empties the queues once it is ready; give it that moment before the clock starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto write = lib.Get<WriteFrameProc>("WriteVideoFrame");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPictures; ++i) {
    const auto& picture = Pictures()[static_cast<std::size_t>(i % kDistinct)];
    const int queued = write(picture.data(), static_cast<std::uint32_t>(picture.size()), 400000LL * (i + 1));
    if (queued > kQueueHigh) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  lib.Get<StopProc>("Stop")();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RecordThroughLibrary(benchmark::State& state) {
  const std::string path = "/tmp/broadcast-bench-" + std::to_string(getpid()) + ".mp4";
  for (auto _ : state) {
    const double seconds = RecordOnce(path);
    if (seconds <= 0) {
      state.SkipWithError("the library did not record");
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::remove(path.c_str());
  state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kPictures, benchmark::Counter::kIsRate);
}

AVDictionary* SessionOptions() {
  AVDictionary* d = nullptr;
  const char* const pairs[][2] = {
      {"bufsize", "2500K"}, {"maxrate", "2500K"}, {"g", "50"},          {"slices", "0"},
      {"b", "1250K"},       {"iRCMode", "1"},     {"slice_mode", "0"}, {"iMaxQP", "40"},
      {"iMinQP", "20"},     {"cabac", "1"},       {"iUsageType", "0"}, {"iComplexityMode", "0"},
      {"iSpatialLayerNum", "1"}, {"log_level", "0"}, {"qcomp", "1.0"}, {"profile", "baseline"},
      {"threads", "auto"}};
  for (const auto& pair : pairs) av_dict_set(&d, pair[0], pair[1], 0);
  return d;
}

void BM_AdapterAloneFloor(benchmark::State& state) {
  std::vector<std::vector<std::uint8_t>> planar;
  for (const auto& picture : Pictures()) {
    planar.emplace_back(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
    ConvertPackedToI420(picture.data(), kWidth, kHeight, true, planar.back().data());
  }
  for (auto _ : state) {
    COpenH264Encoder encoder;
    AVCodecContext* ctx = encoder.Context();
    ctx->width = kWidth;
    ctx->height = kHeight;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, kFps};
    ctx->framerate = AVRational{kFps, 1};
    ctx->qmin = 20;
    ctx->qmax = 40;
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_LOW_DELAY;
    AVDictionary* options = SessionOptions();
    const int opened = encoder.Open(&options);
    av_dict_free(&options);
    if (opened < 0) {
      state.SkipWithError("the adapter did not open");
      break;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPictures; ++i) {
      std::uint8_t* data = planar[static_cast<std::size_t>(i % kDistinct)].data();
      frame->data[0] = data;
      frame->data[1] = data + kWidth * kHeight;
      frame->data[2] = data + kWidth * kHeight * 5 / 4;
      frame->linesize[0] = kWidth;
      frame->linesize[1] = frame->linesize[2] = kWidth / 2;
      frame->pts = i;
      encoder.SendFrame(frame);
      while (encoder.ReceivePacket(packet) == 0) {
        benchmark::DoNotOptimize(packet->data);
        av_packet_unref(packet);
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    av_packet_free(&packet);
    for (auto& p : frame->data) p = nullptr;
    av_frame_free(&frame);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kPictures, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RecordThroughLibrary)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdapterAloneFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void PrintRatio(const CRateReporter& rates) {
  const auto library = rates.Fps("BM_RecordThroughLibrary");
  const auto adapter = rates.Fps("BM_AdapterAloneFloor");
  if (!library || !adapter) return;
  std::printf("%d pictures %dx%d to MP4: library %.1f fps, adapter alone %.1f fps, library/adapter %.2f\n", kPictures,
              kWidth, kHeight, *library, *adapter, *library / *adapter);
}
}  // namespace

int main(int argc, char** argv) { return RunBenchmarksWithRates(argc, argv, PrintRatio); }

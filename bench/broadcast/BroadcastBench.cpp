// 600 pictures of 1280x720 recorded to MP4 with their sound through the streaming library, loaded by name as
// the main program loads it and fed 24-bit bottom-up frames and 16-bit stereo PCM as the host feeds them,
// beside the floor: the same pictures (already planar) through the OpenH264 adapter alone with the session's
// options. The library's side pays for everything the floor does not: the colour conversion on the caller's
// thread, the sound's encoding, the queues, muxing and file writing.
//
// Both sides take turns for a number of rounds (5, or the first argument), the order swapped every round,
// and each round gives a ratio of frames per second and one of CPU time per frame (this process, all its
// threads: the library's threads are this process's). Printed: the medians and the minimum and median of
// the ratios, as ORNBENCH lines (bench/support/RateReporter.h).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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
constexpr int kRate = 44100;
constexpr int kChannels = 2;
// The feeder backs off above this many queued pictures, as a host would; more than the second of pictures
// the library waits for before its first alignment of sound and pictures.
constexpr int kQueueHigh = 30;
constexpr std::int64_t kFrameStamp = 10000000 / kFps;  // 100 ns units

struct Run {
  double seconds = 0;
  double cpuSeconds = 0;
  double Fps() const { return kPictures / seconds; }
  double CpuMsPerFrame() const { return cpuSeconds * 1000.0 / kPictures; }
};

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class CMeasure {
 public:
  Run Stop() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(),
            ProcessCpuSeconds() - m_cpu};
  }

 private:
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  double m_cpu = ProcessCpuSeconds();
};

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

// A 440 Hz square-ish tone, one picture's worth of samples (the encoder's work does not depend on the sound).
std::vector<std::uint8_t> MakeSound() {
  std::vector<std::uint8_t> pcm(static_cast<std::size_t>(kRate / kFps) * kChannels * 2);
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    const auto value = static_cast<std::int16_t>(((i / kChannels) * 440 * 2 / kRate) % 2 ? 8000 : -8000);
    pcm[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    pcm[2 * i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  }
  return pcm;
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

// One recording session, from the first picture handed over to Stop's return (file closed); false when the
// library did not record.
bool RecordOnce(const std::vector<std::vector<std::uint8_t>>& pictures, const std::vector<std::uint8_t>& sound,
                const std::string& path, Run* run) {
  Library lib;
  if (lib.module == nullptr) return false;
  lib.Get<SetParentLogProc>("SetParentLog")(Quiet);
  BroadcastParameters block(nullptr, nullptr);
  block.nMode = MODE_RECORD;
  block.iWidth = kWidth;
  block.iHeight = kHeight;
  block.iFPS = kFps;
  block.nPixelFormat = PIXEL_BGR24;
  block.flagDisableAudio = false;
  block.iAudioSampleRate = kRate;
  block.iAudioChannels = kChannels;
  block.iMaxInputVideoFrames = kPictures * 2;
  std::snprintf(block.szFormatName, sizeof block.szFormatName, "mp4");
  std::snprintf(block.szOutputFile, sizeof block.szOutputFile, "%s", path.c_str());
  if (lib.Get<InitParametersProc>("InitParameters")(&block) != 1) return false;
  if (lib.Get<StartProc>("Start")() != 1) return false;
  // The encoder thread empties the queues once it is ready; give it that moment before the clock starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto writeVideo = lib.Get<WriteFrameProc>("WriteVideoFrame");
  const auto writeAudio = lib.Get<WriteFrameProc>("WriteAudioFrame");
  const CMeasure measure;
  for (int i = 0; i < kPictures; ++i) {
    const auto& picture = pictures[static_cast<std::size_t>(i % kDistinct)];
    writeAudio(sound.data(), static_cast<std::uint32_t>(sound.size()), kFrameStamp * i);
    const int queued = writeVideo(picture.data(), static_cast<std::uint32_t>(picture.size()), kFrameStamp * i);
    // Backing off in proportion to the backlog keeps the queue near the mark, as a live host's pace does; a
    // fixed short pause let the feeder run hundreds of pictures ahead, and the library's buffers with it.
    if (queued > kQueueHigh) std::this_thread::sleep_for(std::chrono::milliseconds(4 * (queued - kQueueHigh)));
  }
  lib.Get<StopProc>("Stop")();
  *run = measure.Stop();
  return true;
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

// The same pictures, planar already, through the adapter with the session's options; the clock runs from the
// first picture to the last packet.
bool EncodeAlone(const std::vector<std::vector<std::uint8_t>>& planar, Run* run) {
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
  if (opened < 0) return false;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  const CMeasure measure;
  std::size_t bytes = 0;
  for (int i = 0; i < kPictures; ++i) {
    std::uint8_t* data = const_cast<std::uint8_t*>(planar[static_cast<std::size_t>(i % kDistinct)].data());
    frame->data[0] = data;
    frame->data[1] = data + kWidth * kHeight;
    frame->data[2] = data + kWidth * kHeight * 5 / 4;
    frame->linesize[0] = kWidth;
    frame->linesize[1] = frame->linesize[2] = kWidth / 2;
    frame->pts = i;
    encoder.SendFrame(frame);
    while (encoder.ReceivePacket(packet) == 0) {
      bytes += static_cast<std::size_t>(packet->size);
      av_packet_unref(packet);
    }
  }
  *run = measure.Stop();
  benchmark::DoNotOptimize(bytes);
  av_packet_free(&packet);
  for (auto& p : frame->data) p = nullptr;
  av_frame_free(&frame);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto pictures = MakePictures();
  const auto sound = MakeSound();
  std::vector<std::vector<std::uint8_t>> planar;
  for (const auto& picture : pictures) {
    planar.emplace_back(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
    ConvertPackedToI420(picture.data(), kWidth, kHeight, true, planar.back().data());
  }
  const std::string path = "/tmp/broadcast-bench-" + std::to_string(getpid()) + ".mp4";
  std::printf("%d pictures %dx%d at %d fps with %d Hz stereo sound to MP4, beside the encoder alone; %d rounds\n",
              kPictures, kWidth, kHeight, kFps, kRate, rounds);
  CInterleavedRatios fps, cpu;
  for (int round = 0; round < rounds; ++round) {
    Run library, alone;
    bool ok = true;
    for (int side = 0; side < 2 && ok; ++side) {
      // The order alternates, so that neither side always runs on a warmer (or busier) machine.
      if ((side + round) % 2 == 0)
        ok = RecordOnce(pictures, sound, path, &library);
      else
        ok = EncodeAlone(planar, &alone);
    }
    std::remove(path.c_str());
    if (!ok) {
      std::fprintf(stderr, "round %d: the library did not record or the adapter did not open\n", round);
      return 1;
    }
    std::printf("round %d  library %6.1f fps %6.2f ms CPU/frame   encoder alone %6.1f fps %6.2f ms CPU/frame\n", round,
                library.Fps(), library.CpuMsPerFrame(), alone.Fps(), alone.CpuMsPerFrame());
    // Frames per second as a rate (ours over the floor, higher is better), CPU per frame as a cost.
    fps.Add(library.Fps(), alone.Fps());
    cpu.Add(library.CpuMsPerFrame(), alone.CpuMsPerFrame());
  }
  PrintBenchLine("broadcast_record_fps", fps, "fps", ">=0.95");
  PrintBenchLine("broadcast_record_cpu", cpu, "ms_cpu/frame", "<=1.10");
  return 0;
}

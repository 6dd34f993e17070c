// 600 pictures of 1280x720 recorded to MP4 with their sound through the streaming library, loaded by name as
// the main program loads it and fed 24-bit bottom-up frames and 16-bit stereo PCM as the host feeds them (with
// the host's stamps), beside the floor: the same work done directly on one thread, with no queue and no
// container. For every picture the floor converts the same 24-bit picture to planar 4:2:0 with the library's
// conversion, encodes it with the OpenH264 adapter and the session's options, and encodes the same sound with
// the AAC encoder at the session's rate (resampled to its planar float and cut into its frames as the library
// does). The library's side pays on top for its queues, thread hand-offs, muxing and file writing.
//
// Both sides take turns for a number of rounds (5, or the first argument), the order swapped every round,
// and each round gives a ratio of frames per second and one of CPU time per frame (this process, all its
// threads: the library's threads are this process's). Printed: the medians and the minimum and median of
// the ratios, as ORNBENCH lines (bench/support/RateReporter.h). A second argument "library" or "floor" runs
// that side alone for the rounds and prints no ratio (for a profiler).
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include "bench/support/RateReporter.h"
#include "broadcast/OpenH264Encoder.h"
#include "broadcast/PixelConversion.h"
#include "include/BroadcastCallbacks.h"
#include "include/BroadcastParameters.h"
#include "platform/base/ModuleLoader.h"
#include "tests/broadcast/HostTimeStamp.h"

namespace {
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kPictures = 600;
constexpr int kDistinct = 25;  // pictures cycle through this many generated ones (memory)
constexpr int kFps = 25;
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kAudioBitrate = 131072;  // the session block's default
// The feeder backs off above this many queued pictures. A host feeds at the real rate, so the library's
// backlog stays near one picture; a few more keep the encoder from ever waiting on this faster feeder, and a
// deep backlog would only measure cache misses on pictures that a host never leaves waiting.
constexpr int kQueueHigh = 8;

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

// Set by the library's log line that says its encoder thread has emptied the queues and takes frames: a
// frame handed over before it is thrown away, so the clock may start only then.
std::atomic<bool> g_transcodeStarted{false};
void WatchLog(void*, const char* text) {
  if (text != nullptr && std::strstr(text, "Transcode started!") != nullptr) g_transcodeStarted = true;
}

// One recording session, from the first picture handed over to Stop's return (file closed); false when the
// library did not record.
bool RecordOnce(const std::vector<std::vector<std::uint8_t>>& pictures, const std::vector<std::uint8_t>& sound,
                const std::string& path, Run* run) {
  Library lib;
  if (lib.module == nullptr) return false;
  g_transcodeStarted = false;
  lib.Get<SetParentLogProc>("SetParentLog")(WatchLog);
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
  for (int wait = 0; wait < 3000 && !g_transcodeStarted.load(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!g_transcodeStarted.load()) return false;
  const auto writeVideo = lib.Get<WriteFrameProc>("WriteVideoFrame");
  const auto writeAudio = lib.Get<WriteFrameProc>("WriteAudioFrame");
  const CMeasure measure;
  for (int i = 0; i < kPictures; ++i) {
    const auto& picture = pictures[static_cast<std::size_t>(i % kDistinct)];
    writeAudio(sound.data(), static_cast<std::uint32_t>(sound.size()), HostTimeStamp());
    const int queued = writeVideo(picture.data(), static_cast<std::uint32_t>(picture.size()), HostTimeStamp());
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

// The floor's sound: 16-bit interleaved PCM resampled to the AAC encoder's planar float, gathered into its
// frames and encoded at the session's rate; the packets are only counted.
class CSoundAlone {
 public:
  ~CSoundAlone() {
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    if (m_fifo != nullptr) av_audio_fifo_free(m_fifo);
    swr_free(&m_swr);
    avcodec_free_context(&m_ctx);
  }

  bool Open() {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    m_ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (m_ctx == nullptr) return false;
    m_ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&m_ctx->ch_layout, kChannels);
    m_ctx->sample_rate = kRate;
    m_ctx->bit_rate = kAudioBitrate;
    m_ctx->time_base = AVRational{1, kRate};
    m_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) return false;
    AVChannelLayout input{};
    av_channel_layout_default(&input, kChannels);
    const bool resampler = swr_alloc_set_opts2(&m_swr, &m_ctx->ch_layout, AV_SAMPLE_FMT_FLTP, kRate, &input,
                                               AV_SAMPLE_FMT_S16, kRate, 0, nullptr) >= 0 &&
                           swr_init(m_swr) >= 0;
    av_channel_layout_uninit(&input);
    m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kChannels, 4 * m_ctx->frame_size);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!resampler || m_fifo == nullptr || m_frame == nullptr || m_packet == nullptr) return false;
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = kRate;
    m_frame->nb_samples = m_ctx->frame_size;
    av_channel_layout_copy(&m_frame->ch_layout, &m_ctx->ch_layout);
    return av_frame_get_buffer(m_frame, 0) >= 0;
  }

  void Encode(const std::vector<std::uint8_t>& pcm) {
    const int samples = static_cast<int>(pcm.size()) / (2 * kChannels);
    const int capacity = swr_get_out_samples(m_swr, samples);
    for (auto& plane : m_planes)
      if (plane.size() < static_cast<std::size_t>(capacity)) plane.resize(static_cast<std::size_t>(capacity));
    std::uint8_t* out[kChannels] = {reinterpret_cast<std::uint8_t*>(m_planes[0].data()),
                                    reinterpret_cast<std::uint8_t*>(m_planes[1].data())};
    const std::uint8_t* in[1] = {pcm.data()};
    const int converted = swr_convert(m_swr, out, capacity, in, samples);
    if (converted > 0) av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(out), converted);
    EncodeFrames(false);
  }

  // The rest as a short last frame, then the encoder drained.
  std::size_t Finish() {
    EncodeFrames(true);
    avcodec_send_frame(m_ctx, nullptr);
    Drain();
    return m_bytes;
  }

 private:
  void EncodeFrames(bool all) {
    while (av_audio_fifo_size(m_fifo) >= m_ctx->frame_size || (all && av_audio_fifo_size(m_fifo) > 0)) {
      if (av_frame_make_writable(m_frame) < 0) return;
      const int samples = std::min(m_ctx->frame_size, av_audio_fifo_size(m_fifo));
      av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), samples);
      m_frame->nb_samples = samples;
      m_frame->pts = m_sent;
      m_sent += samples;
      if (avcodec_send_frame(m_ctx, m_frame) < 0) return;
      Drain();
    }
  }

  void Drain() {
    while (avcodec_receive_packet(m_ctx, m_packet) == 0) {
      m_bytes += static_cast<std::size_t>(m_packet->size);
      av_packet_unref(m_packet);
    }
  }

  AVCodecContext* m_ctx = nullptr;
  SwrContext* m_swr = nullptr;
  AVAudioFifo* m_fifo = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  std::vector<float> m_planes[kChannels];
  std::int64_t m_sent = 0;
  std::size_t m_bytes = 0;
};

// The floor: for every picture the same 24-bit picture converted into one planar buffer and encoded with the
// session's options, and the same sound encoded; the clock runs from the first picture to the last packet of
// both encoders.
bool EncodeAlone(const std::vector<std::vector<std::uint8_t>>& pictures, const std::vector<std::uint8_t>& sound,
                 Run* run) {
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
  CSoundAlone audio;
  if (opened < 0 || !audio.Open()) return false;
  std::vector<std::uint8_t> planar(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  frame->data[0] = planar.data();
  frame->data[1] = planar.data() + kWidth * kHeight;
  frame->data[2] = planar.data() + kWidth * kHeight * 5 / 4;
  frame->linesize[0] = kWidth;
  frame->linesize[1] = frame->linesize[2] = kWidth / 2;
  std::size_t bytes = 0;
  auto drain = [&] {
    while (encoder.ReceivePacket(packet) == 0) {
      bytes += static_cast<std::size_t>(packet->size);
      av_packet_unref(packet);
    }
  };
  const CMeasure measure;
  for (int i = 0; i < kPictures; ++i) {
    ConvertPackedToI420(pictures[static_cast<std::size_t>(i % kDistinct)].data(), kWidth, kHeight, true,
                        planar.data());
    frame->pts = i;
    encoder.SendFrame(frame);
    drain();
    audio.Encode(sound);
  }
  encoder.SendFrame(nullptr);
  drain();
  bytes += audio.Finish();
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
  const std::string alone = argc > 2 ? argv[2] : "";
  if (!alone.empty() && alone != "library" && alone != "floor") {
    std::fprintf(stderr, "usage: broadcast_bench [ROUNDS] [library|floor]\n");
    return 2;
  }
  const auto pictures = MakePictures();
  const auto sound = MakeSound();
  const std::string path = "/tmp/broadcast-bench-" + std::to_string(getpid()) + ".mp4";
  std::printf("%d pictures %dx%d at %d fps with %d Hz stereo sound to MP4, beside the same conversion and "
              "encoders alone; %d rounds\n",
              kPictures, kWidth, kHeight, kFps, kRate, rounds);
  CInterleavedRatios fps, cpu;
  for (int round = 0; round < rounds; ++round) {
    Run library, floor;
    bool ok = true;
    for (int side = 0; side < 2 && ok; ++side) {
      // The order alternates, so that neither side always runs on a warmer (or busier) machine.
      const bool librarySide = (side + round) % 2 == 0;
      if (librarySide && alone != "floor")
        ok = RecordOnce(pictures, sound, path, &library);
      else if (!librarySide && alone != "library")
        ok = EncodeAlone(pictures, sound, &floor);
    }
    std::remove(path.c_str());
    if (!ok) {
      std::fprintf(stderr, "round %d: the library did not record or the encoders did not open\n", round);
      return 1;
    }
    std::printf("round %d  library %6.1f fps %6.2f ms CPU/frame   floor %6.1f fps %6.2f ms CPU/frame\n", round,
                library.seconds > 0 ? library.Fps() : 0.0, library.CpuMsPerFrame(),
                floor.seconds > 0 ? floor.Fps() : 0.0, floor.CpuMsPerFrame());
    if (!alone.empty()) continue;
    // Frames per second as a rate (ours over the floor, higher is better), CPU per frame as a cost.
    fps.Add(library.Fps(), floor.Fps());
    cpu.Add(library.CpuMsPerFrame(), floor.CpuMsPerFrame());
  }
  if (!alone.empty()) return 0;
  PrintBenchLine("broadcast_record_fps", fps, "fps", ">=0.95");
  PrintBenchLine("broadcast_record_cpu", cpu, "ms_cpu/frame", "<=1.10");
  return 0;
}

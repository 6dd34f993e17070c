// A live broadcast of 1280x720 at 30 fps with a 2.5 Mbit/s video target (the block's maximum is twice the
// target) and a 44.1 kHz stereo tone, fed at the real rate for 60 s (ORN_LIVE_SECONDS to change it) through
// the streaming library to nginx-rtmp on loopback, with a receiver in this process reading the stream back
// from the server (libavformat and libavcodec) as a viewer would.
//
// The picture is two layers of block noise with a grain sliding past each other in different directions, which no
// single motion vector predicts, so it needs the whole rate; its number is drawn in as a row of 16 black or
// white blocks of 16x16 pixels (on macroblock bounds, readable after lossy coding). Printed:
//   - the bytes per second that reached the server (the size of its recording over the stream's length,
//     which goes on for 2 s after the measured pictures as a host's sources go on until it stops),
//   - the stream delay indicator's values,
//   - the real delay: for every picture the receiver decoded, its arrival there against the wall-clock
//     moment it was handed to WriteVideoFrame (median, 95th percentile, maximum), and pictures lost.
// Targets: the rate sustained, the real delay under 1 s, no picture lost.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "bench/support/RateReporter.h"
#include "tests/broadcast/BroadcastHost.h"
#include "tests/broadcast/NginxRtmpServer.h"
#include "tests/broadcast/SyntheticMedia.h"
#include "tests/support/TempFolder.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
constexpr int kTargetKbps = 2500;
constexpr int kNumberBits = 16;
constexpr int kNumberBlock = 16;
constexpr int kMargin = 256;  // how far the layers slide before they wrap
constexpr int kBlock = 32;  // the layers' blocks of one colour (pixels per side)
constexpr int kGrain = 4;   // the finer grain on them (plus or minus)
constexpr int kTailPictures = 2 * kFps;  // handed over after the measured ones, until the Stop

int LiveSeconds() {
  const char* text = std::getenv("ORN_LIVE_SECONDS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 60;
}

std::int64_t Nanos(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Two noise layers larger than the picture by the sliding margin, 24-bit, top row first.
class CMovingPicture {
 public:
  CMovingPicture() : m_stride((kWidth + kMargin) * 3) {
    std::mt19937 random(7);
    for (auto* layer : {&m_a, &m_b}) {
      layer->resize(static_cast<std::size_t>(m_stride) * (kHeight + kMargin));
      // Blocks of random colour with a finer grain on top; the sizes set how much rate the picture needs.
      for (int y = 0; y < kHeight + kMargin; ++y)
        for (int x = 0; x < kWidth + kMargin; ++x)
          for (int c = 0; c < 3; ++c) {
            const unsigned block = (static_cast<unsigned>(y / kBlock) * 7919u + static_cast<unsigned>(x / kBlock) * 104729u +
                                    static_cast<unsigned>(c) * 15485863u + (layer == &m_a ? 0u : 32452843u)) *
                                   2654435761u;
            const int grain = static_cast<int>(random() % (2 * kGrain + 1)) - kGrain;
            (*layer)[static_cast<std::size_t>(y) * m_stride + x * 3 + c] =
                static_cast<std::uint8_t>(std::clamp(static_cast<int>((block >> 24) & 0xFF) + grain, 0, 255));
          }
    }
  }

  // Picture `number`, bottom row first (the host's BGR24 layout).
  void Draw(int number, std::vector<std::uint8_t>* picture) const {
    picture->resize(static_cast<std::size_t>(kWidth) * kHeight * 3);
    const int ax = (3 * number) % kMargin, ay = number % kMargin;
    const int bx = kMargin - 1 - (5 * number) % kMargin, by = (2 * number) % kMargin;
    for (int y = 0; y < kHeight; ++y) {
      const std::uint8_t* a = &m_a[static_cast<std::size_t>(y + ay) * m_stride + ax * 3];
      const std::uint8_t* b = &m_b[static_cast<std::size_t>(y + by) * m_stride + bx * 3];
      std::uint8_t* out = &(*picture)[static_cast<std::size_t>(kHeight - 1 - y) * kWidth * 3];
      for (int i = 0; i < kWidth * 3; ++i) out[i] = static_cast<std::uint8_t>((a[i] + b[i] + 1) >> 1);
    }
    for (int bit = 0; bit < kNumberBits; ++bit) {
      const std::uint8_t level = ((number >> bit) & 1) != 0 ? 255 : 0;
      for (int y = 0; y < kNumberBlock; ++y) {
        std::uint8_t* row = &(*picture)[static_cast<std::size_t>(kHeight - 1 - y) * kWidth * 3];
        std::fill_n(row + bit * kNumberBlock * 3, kNumberBlock * 3, level);
      }
    }
  }

 private:
  int m_stride;
  std::vector<std::uint8_t> m_a, m_b;
};

int ReadNumber(const std::uint8_t* luma, int linesize) {
  int number = 0;
  for (int bit = 0; bit < kNumberBits; ++bit) {
    const int centre = kNumberBlock / 2;
    if (luma[static_cast<std::size_t>(centre) * linesize + bit * kNumberBlock + centre] >= 128) number |= 1 << bit;
  }
  return number;
}

// What the receiver saw: for each picture number, the arrival time (ns of the steady clock, 0 = never).
struct Reception {
  std::vector<std::atomic<std::int64_t>> arrivals;
  std::atomic<bool> stop{false};
  std::atomic<bool> opened{false};
  std::string error;
  explicit Reception(std::size_t pictures) : arrivals(pictures) {}
};

int Interrupted(void* opaque) { return static_cast<Reception*>(opaque)->stop.load() ? 1 : 0; }

// Reads the stream back from the server until it ends or stop is set; every decoded picture's number and time.
void Receive(const std::string& url, Reception* reception) {
  AVFormatContext* format = avformat_alloc_context();
  format->interrupt_callback = AVIOInterruptCB{Interrupted, reception};
  format->flags |= AVFMT_FLAG_NOBUFFER;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rtmp_live", "live", 0);
  av_dict_set(&options, "analyzeduration", "500000", 0);
  if (avformat_open_input(&format, url.c_str(), nullptr, &options) < 0) {
    av_dict_free(&options);
    reception->error = "the receiver could not open the stream";
    return;
  }
  av_dict_free(&options);
  avformat_find_stream_info(format, nullptr);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = video >= 0 ? avcodec_find_decoder(format->streams[video]->codecpar->codec_id) : nullptr;
  AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  bool ready = decoder != nullptr && avcodec_parameters_to_context(decoder, format->streams[video]->codecpar) >= 0;
  if (ready) {
    // One thread and low delay: frame threads would hold pictures back and add to the delay measured.
    decoder->thread_count = 1;
    decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
    ready = avcodec_open2(decoder, codec, nullptr) >= 0;
  }
  if (!ready) {
    reception->error = "the receiver found no video it could decode";
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return;
  }
  reception->opened = true;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool keySeen = false;  // a viewer joining late decodes from the first key picture on
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video && (keySeen || (packet->flags & AV_PKT_FLAG_KEY) != 0)) {
      keySeen = true;
      if (avcodec_send_packet(decoder, packet) >= 0) {
        while (avcodec_receive_frame(decoder, frame) == 0) {
          const std::int64_t now = Nanos(Clock::now());
          const int number = ReadNumber(frame->data[0], frame->linesize[0]);
          if (number >= 0 && static_cast<std::size_t>(number) < reception->arrivals.size()) {
            std::int64_t unseen = 0;
            reception->arrivals[static_cast<std::size_t>(number)].compare_exchange_strong(unseen, now);
          }
        }
      }
    }
    av_packet_unref(packet);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
}

std::vector<int> IndicatorValues(HostRecord& record, const std::string& name) {
  std::lock_guard<std::mutex> lock(record.mutex);
  std::vector<int> values;
  for (const auto& [indicator, value] : record.indicators)
    if (indicator == name) values.push_back(value);
  return values;
}

// The numbers from `first` on that never arrived, as ranges ("none" when every one did).
std::string MissingRanges(const Reception& reception, int first, int fed) {
  std::string text;
  for (int i = std::max(first, 0); i < fed;) {
    if (reception.arrivals[static_cast<std::size_t>(i)].load() != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end + 1 < fed && reception.arrivals[static_cast<std::size_t>(end + 1)].load() == 0) ++end;
    char range[32];
    if (end > i) std::snprintf(range, sizeof range, " %d-%d", i, end);
    else std::snprintf(range, sizeof range, " %d", i);
    text += range;
    i = end + 1;
  }
  return text.empty() ? " none" : text;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * double(values.size() - 1))];
}
}  // namespace

int main() {
  const int seconds = LiveSeconds();
  const int pictures = seconds * kFps;
  CTempFolder folder;
  CNginxRtmpServer server(folder.File("nginx"));
  if (!server.Start()) {
    std::fprintf(stderr, "nginx with its RTMP module did not start\n");
    return 1;
  }
  const std::string key = "live720";
  CBroadcastHost host;
  if (!host.Load()) {
    std::fprintf(stderr, "the library did not load\n");
    return 1;
  }
  host.RegisterCallbacks();
  BroadcastParameters block = MakeBroadcastParameters(&host.record, server.Url(), key);
  block.iWidth = kWidth;
  block.iHeight = kHeight;
  block.iFPS = kFps;
  block.iVideoBitrate = kTargetKbps * 2;  // the block holds the maximum; the encoder aims at half of it
  block.iMaxInputVideoFrames = kFps * 8;

  std::printf("making the pictures ...\n");
  std::fflush(stdout);
  const CMovingPicture moving;
  std::vector<std::uint8_t> picture;

  // The receiver joins first and waits for the stream (the server holds a player until the key is published).
  Reception reception(static_cast<std::size_t>(pictures));
  std::thread receiver(Receive, server.Url() + "/" + key, &reception);

  if (host.InitParameters(&block) != 1 || host.Start() != 1 || !host.record.WaitForLog("Transcode started!")) {
    std::fprintf(stderr, "the broadcast did not start:\n%s\n", host.record.AllLog().c_str());
    reception.stop = true;
    receiver.join();
    return 1;
  }
  std::vector<std::int64_t> handedOver(static_cast<std::size_t>(pictures), 0);
  const int samplesPerPicture = block.iAudioSampleRate / kFps;
  const auto start = Clock::now();
  int fed = 0, streamed = 0;
  // After the measured pictures the host goes on for a while, as the program's sources do until it stops the
  // broadcast: the library interleaves sound and pictures, so a picture leaves only once the sound of its
  // time has come, and a Stop drops what is still queued.
  for (int i = 0; i < pictures + kTailPictures && !host.IsFinish(); ++i, ++streamed) {
    moving.Draw(i, &picture);
    const auto pcm = MakeTone(samplesPerPicture, block.iAudioSampleRate, block.iAudioChannels,
                              std::int64_t{i} * samplesPerPicture);
    std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / kFps));
    // Stamped as the program stamps them (the system time at the hand-over): the library's first alignment
    // of sound and pictures works on these stamps, and with stamps counted from 0 it throws away the first
    // 0.75 s of sound (the audio delay), after which every picture waits that long for its sound.
    host.WriteAudioFrame(pcm.data(), static_cast<std::uint32_t>(pcm.size()), HostTimeStamp());
    if (i < pictures) {
      handedOver[static_cast<std::size_t>(i)] = Nanos(Clock::now());
      fed = i + 1;
    }
    host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size()), HostTimeStamp());
  }
  host.Stop();
  host.WaitForFinish();
  // The server ends the receiver's stream when the publisher leaves; stop it anyway after a grace period.
  for (int wait = 0; wait < 50 && reception.arrivals[static_cast<std::size_t>(fed - 1)].load() == 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  reception.stop = true;
  receiver.join();
  if (!reception.error.empty()) std::fprintf(stderr, "%s\n", reception.error.c_str());

  double serverBytes = 0;
  if (server.WaitForRecording(key)) serverBytes = double(std::filesystem::file_size(server.Recording(key)));
  const double streamSeconds = std::max(1, streamed) / double(kFps);
  const double kbps = serverBytes * 8 / 1000 / streamSeconds;

  std::vector<double> delays;
  std::vector<int> delayed;  // the picture of each delay
  int received = 0, firstReceived = -1;
  for (int i = 0; i < fed; ++i) {
    const std::int64_t arrival = reception.arrivals[static_cast<std::size_t>(i)].load();
    if (arrival == 0) continue;
    ++received;
    if (firstReceived < 0) firstReceived = i;
    delays.push_back(double(arrival - handedOver[static_cast<std::size_t>(i)]) / 1e9);
    delayed.push_back(i);
  }
  // Pictures before the first one received are the viewer's join (up to the first key picture), not a loss.
  const int expected = firstReceived < 0 ? fed : fed - firstReceived;
  const auto longest = std::max_element(delays.begin(), delays.end());
  const double maxDelay = delays.empty() ? -1 : *longest;
  // Which picture waited longest (a spike in the middle of a minute is the machine, one at the start the set-up).
  const int longestPicture = delays.empty() ? -1 : delayed[static_cast<std::size_t>(longest - delays.begin())];
  // The same after the receiver's first two seconds (its own start: probing the stream, the first key picture).
  const std::size_t settled = std::min<std::size_t>(delays.size(), 2 * kFps);
  const double maxSettled =
      delays.size() > settled ? *std::max_element(delays.begin() + static_cast<std::ptrdiff_t>(settled), delays.end()) : -1;

  std::printf("%dx%d at %d fps, %d kbit/s video target, %d s: %d pictures handed over\n", kWidth, kHeight, kFps,
              kTargetKbps, seconds, fed);
  std::printf("  server received %.0f B/s over the %.0f s streamed (%.0f kbit/s, audio and container included)\n",
              serverBytes / streamSeconds, streamSeconds, kbps);
  std::printf("  delay indicator:");
  for (const int delay : IndicatorValues(host.record, "SetStreamDelayIndicator")) std::printf(" %d", delay);
  const std::vector<int> outputKbps = IndicatorValues(host.record, "SetOutputBitrateIndicator");
  std::printf(" s; output bitrate indicator (last) %d\n", outputKbps.empty() ? -1 : outputKbps.back());
  std::printf("  receiver: first picture %d, %d of %d from there decoded; real delay median %.3f s, 95%% %.3f s, "
              "max %.3f s at picture %d (%.3f s after the receiver's first 2 s)\n",
              firstReceived, received, expected, Percentile(delays, 0.5), Percentile(delays, 0.95), maxDelay,
              longestPicture, maxSettled);
  std::printf("  pictures not received after the first:%s\n", MissingRanges(reception, firstReceived, fed).c_str());
  if (!host.record.abnormalEnds.empty()) std::printf("  abnormal end: %s\n", host.record.abnormalEnds[0].c_str());

  PrintBenchLine(BenchLine{"broadcast_live_kbps", kbps, double(kTargetKbps), "kbit/s", kbps / kTargetKbps,
                           kbps / kTargetKbps, ">=0.95", 1});
  PrintBenchLine(BenchLine{"broadcast_live_delay_max", maxDelay, 1.0, "s", maxDelay, maxDelay, "<1.00", 1});
  PrintBenchLine(BenchLine{"broadcast_live_pictures", double(received), double(expected), "pictures",
                           expected > 0 ? double(received) / expected : 0, expected > 0 ? double(received) / expected : 0,
                           "=1.00", 1});
  return 0;
}

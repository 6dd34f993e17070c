// Whether the asked video bit rate holds over a minute of live pictures: 1280x720 and 1920x1080 at 30 fps,
// each recorded for 60 s (ORN_LIVE_SECONDS to change it) through the streaming library, loaded by name as the
// main program loads it and fed at the real rate with the host's stamps, sound included. The file's video
// stream is then read back and its bytes over its length give the rate the encoder held, against the target
// the session asks of it (half the block's iVideoBitrate: the block holds the maximum), with the encoder
// settings the program sends (OpenH264, main profile, CBR, a key picture every 2 s).
//
// The picture is a minute of what a camera gives, not one steady pan: a room of coloured blocks seen in
// scenes of 5 s, each starting elsewhere in the room (a cut), that alternate between the camera standing, a
// slow pan, standing in dim light and a quick turn, under sensor grain that changes with every picture (about
// 14 levels of deviation in room light, twice that in dim light). The scenes and the dim light are what make
// the encoder's own rate control overshoot (in a minute without the steering: 1.42 times the target at 720p,
// 2.33 at 1080p; with it 1.03): a steady pan under light grain is held by it alone, so shows nothing. (Two
// layers sliding past each other, which no motion vector predicts, need more than 3 Mbit/s at 1080p even at
// the coarsest quantizer: no rate control that keeps every picture can hold that.)
// Printed per size: the target, the rate held and their ratio (target 0.90 to 1.10: services cap the rate
// they take, and a stream that keeps under it by far wastes what the viewer could see).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench/support/BenchLine.h"
#include "tests/broadcast/BroadcastHost.h"
#include "tests/broadcast/SyntheticMedia.h"
#include "tests/support/TempFolder.h"

namespace {
constexpr int kFps = 30;
constexpr int kMargin = 256;  // how far the layers slide before they wrap
constexpr int kBlock = 32;    // the layers' blocks of one colour (pixels per side)
constexpr int kGrain = 12;    // the unit of the sensor grain (plus or minus), new in every picture
constexpr int kSceneSeconds = 5;

struct Scene {
  int speed;  // how fast the camera moves (0: it stands)
  int grain;  // the sensor grain's strength, in kGrain
};
// Standing and a slow pan in room light, standing in dim light, a quick turn.
constexpr Scene kScenes[] = {{0, 2}, {1, 2}, {0, 4}, {6, 2}};

int LiveSeconds() {
  const char* text = std::getenv("ORN_LIVE_SECONDS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 60;
}

// Pictures of one size, 24-bit, bottom row first (the host's BGR24 layout).
class CCameraPicture {
 public:
  CCameraPicture(int width, int height) : m_width(width), m_height(height), m_stride((width + kMargin) * 3) {
    std::mt19937 random(7);
    m_layer.resize(static_cast<std::size_t>(m_stride) * (height + kMargin));
    for (int y = 0; y < height + kMargin; ++y)
      for (int x = 0; x < (width + kMargin) * 3; ++x) {
        const unsigned block = (static_cast<unsigned>(y / kBlock) * 7919u + static_cast<unsigned>(x / 3 / kBlock) * 104729u +
                                static_cast<unsigned>(x % 3) * 15485863u) *
                               2654435761u;
        m_layer[static_cast<std::size_t>(y) * m_stride + x] = static_cast<std::uint8_t>((block >> 24) & 0xFF);
      }
    // The grain of a picture is read from a start that moves with every picture: no two pictures share it.
    m_grain.resize(static_cast<std::size_t>(width) * height * 3 + 4096);
    for (auto& g : m_grain) g = static_cast<std::int8_t>(static_cast<int>(random() % (2 * kGrain + 1)) - kGrain);
  }

  // Picture `number` of the minute: its scene, where the camera stands in it, and its own grain.
  void Draw(int number, std::vector<std::uint8_t>* picture) const {
    picture->resize(static_cast<std::size_t>(m_width) * m_height * 3);
    const Scene& scene = kScenes[static_cast<std::size_t>(number / (kFps * kSceneSeconds)) % std::size(kScenes)];
    const int cut = number / (kFps * kSceneSeconds) * 97;  // where in the room each scene starts
    const int ax = (cut + scene.speed * 3 * number) % kMargin, ay = (cut / 2 + scene.speed * number) % kMargin;
    const std::int8_t* grain = &m_grain[static_cast<std::size_t>(number * 389 % 4096)];
    for (int y = 0; y < m_height; ++y) {
      const std::uint8_t* a = &m_layer[static_cast<std::size_t>(y + ay) * m_stride + ax * 3];
      const std::int8_t* g = grain + static_cast<std::size_t>(y) * m_width * 3;
      std::uint8_t* out = &(*picture)[static_cast<std::size_t>(m_height - 1 - y) * m_width * 3];
      for (int i = 0; i < m_width * 3; ++i)
        out[i] = static_cast<std::uint8_t>(std::clamp(a[i] + scene.grain * g[i], 0, 255));
    }
  }

 private:
  int m_width, m_height, m_stride;
  std::vector<std::uint8_t> m_layer;
  std::vector<std::int8_t> m_grain;
};

// Bits per second of the file's video stream over its length; -1 when it cannot be read.
double VideoBitsPerSecond(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
  double rate = -1;
  const int video = avformat_find_stream_info(format, nullptr) >= 0
                        ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                        : -1;
  if (video >= 0) {
    AVPacket* packet = av_packet_alloc();
    std::int64_t bytes = 0, first = AV_NOPTS_VALUE, last = 0, lastDuration = 0;
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == video) {
        bytes += packet->size;
        if (first == AV_NOPTS_VALUE || packet->pts < first) first = packet->pts;
        if (packet->pts >= last) {
          last = packet->pts;
          lastDuration = packet->duration;
        }
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    const double seconds = static_cast<double>(last - first + lastDuration) * av_q2d(format->streams[video]->time_base);
    if (seconds > 0) rate = static_cast<double>(bytes) * 8 / seconds;
  }
  avformat_close_input(&format);
  return rate;
}

// One size for `seconds` of live pictures and sound; the rate held, -1 on a failure (said on stderr).
double RecordLive(int width, int height, int targetKbps, int seconds) {
  CTempFolder folder;
  const std::string path = folder.File("live.mp4");
  CBroadcastHost host;
  if (!host.Load()) return -1;
  BroadcastParameters block = MakeRecordParameters(&host.record, "mp4", path);
  block.iWidth = width;
  block.iHeight = height;
  block.iFPS = kFps;
  block.iMaxInputVideoFrames = kFps * 8;
  block.iVideoBitrate = targetKbps * 2;  // the block holds the maximum; the encoder aims at half of it
  // The encoder settings the program's recording and broadcast dialogs always send. The block's own default,
  // baseline, codes CAVLC: at 1080p this picture then costs about 3.9 Mbit/s even at the coarsest quantizer,
  // more than the target, and nothing the program sends asks for it.
  block.nEncoder = ENCODER_OPENH264;
  block.nBitrateType = BITRATE_CBR;
  block.nProfile = PROFILE_MAIN;
  block.iKeyInterval = 2;
  host.RegisterCallbacks();
  if (host.InitParameters(&block) != 1 || host.Start() != 1 || !host.record.WaitForLog("Transcode started!")) {
    std::fprintf(stderr, "%dx%d: the recording did not start:\n%s\n", width, height, host.record.AllLog().c_str());
    return -1;
  }
  const CCameraPicture camera(width, height);
  std::vector<std::uint8_t> picture;
  const int samplesPerPicture = block.iAudioSampleRate / kFps;
  const std::int64_t frameStamp = 10000000 / kFps;  // 100-ns units
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFps * seconds && !host.IsFinish(); ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(1000LL * i / kFps));
    const auto pcm = MakeTone(samplesPerPicture, block.iAudioSampleRate, block.iAudioChannels,
                              std::int64_t{i} * samplesPerPicture);
    host.WriteAudioFrame(pcm.data(), static_cast<std::uint32_t>(pcm.size()), i * frameStamp);
    camera.Draw(i, &picture);
    host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size()), i * frameStamp);
  }
  host.Stop();
  if (!host.WaitForFinish() || !host.record.abnormalEnds.empty()) {
    std::fprintf(stderr, "%dx%d: the recording ended badly: %s\n", width, height,
                 host.record.abnormalEnds.empty() ? "no end" : host.record.abnormalEnds[0].c_str());
    return -1;
  }
  return VideoBitsPerSecond(path);
}
}  // namespace

int main() {
  const int seconds = LiveSeconds();
  const struct {
    const char* name;
    int width, height, targetKbps;
  } sizes[] = {{"broadcast_rate_720p30", 1280, 720, 2500}, {"broadcast_rate_1080p30", 1920, 1080, 3000}};
  int status = 0;
  for (const auto& size : sizes) {
    const double held = RecordLive(size.width, size.height, size.targetKbps, seconds);
    const double target = size.targetKbps * 1000.0;
    const double ratio = held > 0 ? held / target : 0;
    std::printf("%dx%d at %d fps, %d s live: video target %.0f kbit/s, held %.0f kbit/s, ratio %.3f\n", size.width,
                size.height, kFps, seconds, target / 1000, held / 1000, ratio);
    PrintBenchLine(BenchLine{size.name, held / 1000, target / 1000, "kbit/s", ratio, ratio, "0.90-1.10", 1});
    if (held <= 0) status = 1;
  }
  return status;
}

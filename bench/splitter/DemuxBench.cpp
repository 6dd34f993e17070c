// Every packet of a one-minute 1080p H.264/AAC clip, as MP4 and as MKV, delivered by COrnFDemuxer with every
// stream of the file selected, beside the floor: libavformat's own read loop on the same file in this process
// (av_read_frame into one reused packet). Opening (probing the streams) is outside the clock on both sides,
// so the ratio is what the demuxer adds per packet: its packet records and their hand-over. Both sides read
// on the calling thread, so its CPU time is what is compared (wall time, which a busy machine stretches at
// random, is printed beside it).
//
// The two sides take turns for a number of rounds (15, or the first argument), the order swapped every
// round, after one unmeasured run of each. The clips are made once with the ffmpeg tool (in
// $ORNVIS_BENCH_DIR, else /tmp) and kept.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench/support/RateReporter.h"
#include "platform/base/CriticalSection.h"
#include "platform/base/Unicode.h"
#include "splitter/OrnFDemuxer.h"

namespace {
struct ReadRun {
  double seconds = 0;     // wall
  double cpuSeconds = 0;  // of the reading thread: both sides read on the calling thread
  long packets = 0;
};

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Wall and CPU time of the calling thread from construction to Stop.
class CReadClock {
 public:
  void Stop(ReadRun* run) const {
    run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    run->cpuSeconds = ThreadCpuSeconds() - m_cpu;
  }

 private:
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  double m_cpu = ThreadCpuSeconds();
};

std::string BenchFile(const std::string& ext) {
  const char* dir = std::getenv("ORNVIS_BENCH_DIR");
  const std::string file = std::string(dir ? dir : "/tmp") + "/ornvis-demux-bench-1080p-60s-av." + ext;
  if (!std::filesystem::exists(file)) {
    std::printf("making %s ...\n", file.c_str());
    std::fflush(stdout);
    const std::string part = file + ".part." + ext;
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=frequency=440 -t 60 "
        "-map 0 -map 1 -c:v libx264 -preset ultrafast -g 50 -c:a aac '" + part + "' && mv '" + part + "' '" + file + "'";
    if (std::system(make.c_str()) != 0) return "";
  }
  return file;
}

// The demuxer with the first stream of every kind selected; false unless that is every stream of the file
// (the demuxer delivers one stream of each kind at a time, and the clips hold one of each).
bool SelectEveryStream(COrnFDemuxer* demuxer, unsigned fileStreams) {
  unsigned listed = 0, selected = 0;
  for (const auto type : {CBaseDemuxer::video, CBaseDemuxer::audio, CBaseDemuxer::subtitle}) {
    const CBaseDemuxer::CStreamList* streams = demuxer->GetStreams(type);
    if (streams == nullptr || streams->empty()) continue;
    listed += static_cast<unsigned>(streams->size());
    if (FAILED(demuxer->SetActiveStream(type, streams->front().pid))) return false;
    ++selected;
  }
  return selected == listed && listed == fileStreams;
}

bool ReadWithDemuxer(const std::string& file, unsigned fileStreams, ReadRun* run) {
  const std::u16string path = Utf8ToUtf16(file);
  CCriticalSection lock;
  auto* demuxer = new COrnFDemuxer(&lock, nullptr);
  demuxer->GetNonDelegatingUnknown()->AddRef();
  bool ok = demuxer->Open(path.c_str()) == S_OK && SelectEveryStream(demuxer, fileStreams);
  if (ok) {
    const CReadClock clock;
    for (;;) {
      Packet* packet = nullptr;
      const HRESULT hr = demuxer->GetNextPacket(&packet);
      if (packet != nullptr) ++run->packets;
      delete packet;
      if (FAILED(hr)) break;
    }
    clock.Stop(run);
  }
  demuxer->GetNonDelegatingUnknown()->Release();
  return ok;
}

bool ReadWithLibrary(const std::string& file, ReadRun* run, unsigned* fileStreams) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return false;
  }
  *fileStreams = format->nb_streams;
  AVPacket* packet = av_packet_alloc();
  const CReadClock clock;
  while (av_read_frame(format, packet) >= 0) {
    if (packet->size > 0) ++run->packets;
    av_packet_unref(packet);
  }
  clock.Stop(run);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return true;
}

bool Measure(const std::string& ext, int rounds) {
  const std::string file = BenchFile(ext);
  if (file.empty()) {
    std::fprintf(stderr, "the %s clip could not be made (is ffmpeg with libx264 installed?)\n", ext.c_str());
    return false;
  }
  // One unmeasured run of each side first: the first read of the file takes it from the disk into the page
  // cache, and would make whichever side came first look many times slower.
  {
    ReadRun ours, floor;
    unsigned fileStreams = 2;
    if (!ReadWithLibrary(file, &floor, &fileStreams) || !ReadWithDemuxer(file, fileStreams, &ours)) {
      std::fprintf(stderr, "%s: the file could not be read, or a stream could not be selected\n", ext.c_str());
      return false;
    }
  }
  CInterleavedRatios cost;
  for (int round = 0; round < rounds; ++round) {
    ReadRun ours, floor;
    unsigned fileStreams = 2;
    bool ok = true;
    for (int side = 0; side < 2 && ok; ++side) {
      // The floor runs first on even rounds; it also tells how many streams the file holds.
      if ((side + round) % 2 == 0)
        ok = ReadWithLibrary(file, &floor, &fileStreams);
      else
        ok = ReadWithDemuxer(file, fileStreams, &ours);
    }
    if (!ok) {
      std::fprintf(stderr, "%s: the file could not be read, or a stream could not be selected\n", ext.c_str());
      return false;
    }
    std::printf("round %d %s  demuxer %ld packets %.3f s (cpu %.3f s)   libavformat %ld packets %.3f s (cpu %.3f s)\n",
                round, ext.c_str(), ours.packets, ours.seconds, ours.cpuSeconds, floor.packets, floor.seconds,
                floor.cpuSeconds);
    if (ours.packets != floor.packets) {
      std::fprintf(stderr, "%s: the demuxer delivered %ld packets of the file's %ld\n", ext.c_str(), ours.packets,
                   floor.packets);
      return false;
    }
    cost.Add(ours.cpuSeconds * 1e6 / double(ours.packets), floor.cpuSeconds * 1e6 / double(floor.packets));
  }
  PrintBenchLine("splitter_demux_" + ext, cost, "us_cpu/packet", "<=1.10");
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  bool ok = true;
  for (const char* ext : {"mp4", "mkv"}) ok = Measure(ext, rounds) && ok;
  return ok ? 0 : 1;
}

// Packets per second demuxing a one-minute 1080p MKV with two audio tracks through COrnFDemuxer, beside
// `ffmpeg -i file -c copy -f null -` on the same file. Both rates count the file's packets, so the ratio is the
// demuxer's own overhead over the library it shares with the tool. The file is made once with the ffmpeg tool
// (in $ORNVIS_BENCH_DIR, else /tmp) and kept for later runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/RateReporter.h"
#include "tests/support/CommandOutput.h"
#include "platform/base/CriticalSection.h"
#include "platform/base/Unicode.h"
#include "splitter/OrnFDemuxer.h"

namespace {

const std::string& BenchFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("ORNVIS_BENCH_DIR");
    std::string file = std::string(dir ? dir : "/tmp") + "/ornvis-demux-bench-1080p-60s.mkv";
    if (!std::filesystem::exists(file)) {
      const std::string make =
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=frequency=440 "
          "-f lavfi -i sine=frequency=880 -t 60 -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -g 50 "
          "-c:a aac -metadata:s:a:0 language=eng -metadata:s:a:1 language=deu '" + file + ".part.mkv' && mv '" +
          file + ".part.mkv' '" + file + "'";
      if (std::system(make.c_str()) != 0) std::fprintf(stderr, "could not make %s\n", file.c_str());
    }
    return file;
  }();
  return path;
}

// Every packet of every stream in the file, as the ffprobe tool counts them.
double FilePackets() {
  static const double packets = [] {
    const std::string out = CommandOutput("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                                       BenchFile() + "'");
    double total = 0;
    for (size_t start = 0; start < out.size();) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      total += std::atof(out.substr(start, end - start).c_str());
      start = end + 1;
    }
    return total;
  }();
  return packets;
}

void SetPacketRate(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(double(state.iterations()) * FilePackets(), benchmark::Counter::kIsRate);
}

void BM_OrnFDemuxer(benchmark::State& state) {
  const std::u16string path = Utf8ToUtf16(BenchFile());
  for (auto _ : state) {
    CCriticalSection lock;
    auto* demuxer = new COrnFDemuxer(&lock, nullptr);
    demuxer->GetNonDelegatingUnknown()->AddRef();
    if (demuxer->Open(path.c_str()) != S_OK) {
      state.SkipWithError("the demuxer did not open the file");
      demuxer->GetNonDelegatingUnknown()->Release();
      break;
    }
    for (;;) {
      Packet* packet = nullptr;
      const HRESULT hr = demuxer->GetNextPacket(&packet);
      delete packet;
      if (hr == E_FAIL) break;
    }
    demuxer->GetNonDelegatingUnknown()->Release();
  }
  SetPacketRate(state);
}

void BM_FfmpegCopyFloor(benchmark::State& state) {
  const std::string command = "ffmpeg -v error -i '" + BenchFile() + "' -c copy -f null - > /dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the ffmpeg tool failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  SetPacketRate(state);
}

BENCHMARK(BM_OrnFDemuxer)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopyFloor)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintRatio(const CRateReporter& rates) {
  const auto demuxer = rates.Fps("BM_OrnFDemuxer");
  const auto tool = rates.Fps("BM_FfmpegCopyFloor");
  if (!demuxer || !tool) return;
  std::printf("%.0f packets, 1080p MKV with two audio tracks: demuxer %.0f packets/s, ffmpeg copy %.0f packets/s, "
              "demuxer/ffmpeg %.2f\n",
              FilePackets(), *demuxer, *tool, *demuxer / *tool);
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksWithRates(argc, argv, PrintRatio); }

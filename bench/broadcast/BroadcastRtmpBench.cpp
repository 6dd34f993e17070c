// Ten seconds of live pictures and tone (the broadcast test's session: numbered pictures, a 1 kHz tone, 25 fps,
// fed at the real rate) published through the streaming library to nginx-rtmp on loopback, beside the same input
// recorded by the library to a file (MP4, the recording host's first container). Per second of stream: the
// bytes that reached the server (what it recorded) against the bytes of the file, and the encoded payload on
// both sides; for the broadcast, the end-to-end delay indicator (0 at the start, the start delay once the
// header went out, then the start delay plus the late checks) and the output bitrate indicator. Each benchmark
// and size takes about 12 s; run by hand (CI builds benchmarks but does not run them), e.g.
//   bin/broadcast_rtmp_bench --benchmark_filter=720
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/RateReporter.h"
#include "tests/broadcast/BroadcastHost.h"
#include "tests/broadcast/NginxRtmpServer.h"
#include "tests/support/TempFolder.h"

namespace {
constexpr int kSeconds = 10;

// What one session showed, summed over the iterations of a benchmark.
struct SessionFigures {
  double streamBytes = 0;   // arrived at the server, or written to the file
  double encodedBytes = 0;  // the encoders' packets (ReadSizeOutputFile)
  std::vector<int> delays;  // stream delay indicator values of the last iteration
  int lastKbps = 0;         // last output bitrate indicator value of the last iteration
  int sessions = 0;
};
std::map<std::string, SessionFigures> g_figures;  // by "broadcast WxH" / "record WxH"

std::vector<int> IndicatorValues(HostRecord& record, const std::string& name) {
  std::lock_guard<std::mutex> lock(record.mutex);
  std::vector<int> values;
  for (const auto& [indicator, value] : record.indicators)
    if (indicator == name) values.push_back(value);
  return values;
}

std::string SizeName(const benchmark::State& state) {
  return std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
}

void SetCounters(benchmark::State& state, const SessionFigures& figures) {
  const double perSecond = 1.0 / (kSeconds * double(figures.sessions));
  state.counters["stream_Bps"] = figures.streamBytes * perSecond;
  state.counters["encoded_Bps"] = figures.encodedBytes * perSecond;
}

// One live session, started and fed as the main program does; seconds from Start to the end of the session.
// False when the library did not run it.
bool RunLive(CBroadcastHost& host, const BroadcastParameters& block, bool broadcast, double* seconds) {
  host.RegisterCallbacks();
  // A recording host watches the queue through WriteVideoFrame's result instead of this indicator.
  if (!broadcast) host.SetIndicator[5](nullptr);
  const auto start = std::chrono::steady_clock::now();
  if (host.InitParameters(&block) != 1 || host.Start() != 1) return false;
  if (!host.record.WaitForLog("Transcode started!")) return false;
  FeedLive(host, block, kSeconds);
  // A broadcast Stop drops the tags still queued: let what is encoded go out first, as the test does.
  if (broadcast) std::this_thread::sleep_for(std::chrono::seconds(2));
  host.Stop();
  if (broadcast && !host.WaitForFinish()) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return host.record.abnormalEnds.empty();
}

void BM_BroadcastToLoopbackServer(benchmark::State& state) {
  CTempFolder folder;
  CNginxRtmpServer server(folder.File("nginx"));
  if (!server.Start()) {
    state.SkipWithError("nginx with its RTMP module did not start");
    return;
  }
  SessionFigures& figures = g_figures["broadcast " + SizeName(state)];
  for (auto _ : state) {
    const std::string key = "bench" + std::to_string(figures.sessions);
    CBroadcastHost host;
    if (!host.Load()) {
      state.SkipWithError("the library did not load");
      break;
    }
    BroadcastParameters block = MakeBroadcastParameters(&host.record, server.Url(), key);
    block.iWidth = static_cast<int>(state.range(0));
    block.iHeight = static_cast<int>(state.range(1));
    double seconds = 0;
    if (!RunLive(host, block, true, &seconds) || !server.WaitForRecording(key)) {
      state.SkipWithError("the broadcast did not reach the server");
      break;
    }
    state.SetIterationTime(seconds);
    figures.streamBytes += double(std::filesystem::file_size(server.Recording(key)));
    figures.encodedBytes += double(host.ReadSizeOutputFile());
    figures.delays = IndicatorValues(host.record, "SetStreamDelayIndicator");
    const std::vector<int> kbps = IndicatorValues(host.record, "SetOutputBitrateIndicator");
    figures.lastKbps = kbps.empty() ? 0 : kbps.back();
    ++figures.sessions;
  }
  if (figures.sessions == 0) return;
  SetCounters(state, figures);
  state.counters["delay_start_s"] = figures.delays.size() > 1 ? figures.delays[1] : -1;
  state.counters["delay_last_s"] = figures.delays.empty() ? -1 : figures.delays.back();
  state.counters["bitrate_kbps"] = figures.lastKbps;
}

void BM_RecordToFile(benchmark::State& state) {
  CTempFolder folder;
  SessionFigures& figures = g_figures["record " + SizeName(state)];
  for (auto _ : state) {
    const std::string path = folder.File("record" + std::to_string(figures.sessions) + ".mp4");
    CBroadcastHost host;
    if (!host.Load()) {
      state.SkipWithError("the library did not load");
      break;
    }
    BroadcastParameters block = MakeRecordParameters(&host.record, "mp4", path);
    block.iWidth = static_cast<int>(state.range(0));
    block.iHeight = static_cast<int>(state.range(1));
    double seconds = 0;
    if (!RunLive(host, block, false, &seconds)) {
      state.SkipWithError("the library did not record");
      break;
    }
    state.SetIterationTime(seconds);
    figures.streamBytes += double(std::filesystem::file_size(path));
    figures.encodedBytes += double(host.ReadSizeOutputFile());
    ++figures.sessions;
  }
  if (figures.sessions > 0) SetCounters(state, figures);
}

BENCHMARK(BM_BroadcastToLoopbackServer)
    ->Args({320, 240})
    ->Args({1280, 720})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_RecordToFile)->Args({320, 240})->Args({1280, 720})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void PrintComparison(const CRateReporter&) {
  for (const auto& [name, broadcast] : g_figures) {
    if (name.rfind("broadcast ", 0) != 0 || broadcast.sessions == 0) continue;
    const std::string size = name.substr(10);
    const auto record = g_figures.find("record " + size);
    if (record == g_figures.end() || record->second.sessions == 0) continue;
    const double sent = broadcast.streamBytes / (kSeconds * broadcast.sessions);
    const double written = record->second.streamBytes / (kSeconds * record->second.sessions);
    std::printf("%s, %d s: server received %.0f B/s, file %.0f B/s (ratio %.2f); delay indicator:", size.c_str(),
                kSeconds, sent, written, sent / written);
    for (const int delay : broadcast.delays) std::printf(" %d", delay);
    std::printf(" s; output bitrate indicator %d Kb/s\n", broadcast.lastKbps);
  }
}
}  // namespace

int main(int argc, char** argv) { return RunBenchmarksWithRates(argc, argv, PrintComparison); }

// A 60-second 1080p H.264/AAC clip, as MP4 and as MKV, delivered through the source filter to null renderers
// as fast as the graph allows (no clock), beside the demuxer alone reading every packet and beside
// `ffmpeg -c copy -f null` on the same file. The closing lines give the times and the ratios; the filter's
// aim is to stay within 1.2 times the demuxer alone. The files are made once with the ffmpeg tool (in
// $ORNVIS_BENCH_DIR, else /tmp) and kept for later runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/base/Unicode.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphEventQueue.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "platform/dshow/graph/GraphPins.h"
#include "splitter/OrnFDemuxer.h"
#include "splitter/OrnSplitterSource.h"

namespace {

const std::string& BenchFile(const std::string& ext) {
  static std::map<std::string, std::string> files;
  auto it = files.find(ext);
  if (it != files.end()) return it->second;
  const char* dir = std::getenv("ORNVIS_BENCH_DIR");
  std::string file = std::string(dir ? dir : "/tmp") + "/ornvis-splitter-bench-1080p-60s." + ext;
  if (!std::filesystem::exists(file)) {
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i "
                             "sine=frequency=440 -t 60 -map 0 -map 1 -c:v libx264 -preset ultrafast -g 50 -c:a aac '" +
                             file + ".part." + ext + "' && mv '" + file + ".part." + ext + "' '" + file + "'";
    if (std::system(make.c_str()) != 0) std::fprintf(stderr, "could not make %s\n", file.c_str());
  }
  return files[ext] = file;
}

void BM_Demuxer(benchmark::State& state, const char* ext) {
  const std::u16string path = Utf8ToUtf16(BenchFile(ext));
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
      if (FAILED(hr)) break;
    }
    demuxer->GetNonDelegatingUnknown()->Release();
  }
}

template <class T>
CGraphRef<T> QueryRef(IUnknown* object, REFIID iid) {
  CGraphRef<T> result;
  object->QueryInterface(iid, result.put_void());
  return result;
}

// Opening the file, building the graph and playing it to the end, every output pin to a null renderer.
void BM_SourceFilter(benchmark::State& state, const char* ext) {
  const std::u16string path = Utf8ToUtf16(BenchFile(ext));
  for (auto _ : state) {
    CGraphRef<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void());
    HRESULT hr = S_OK;
    CUnknown* object = COrnSplitterSource::CreateInstance(nullptr, &hr);
    CGraphRef<IBaseFilter> source;
    object->NonDelegatingQueryInterface(IID_IBaseFilter, source.put_void());
    graph->AddFilter(source.get(), u"OrnSplitter");
    if (QueryRef<IFileSourceFilter>(source.get(), IID_IFileSourceFilter)->Load(path.c_str(), nullptr) != S_OK) {
      state.SkipWithError("the source filter did not open the file");
      break;
    }
    for (auto& pin : FilterPins(source.get(), PINDIR_OUTPUT)) {
      CGraphRef<IBaseFilter> renderer;
      CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.put_void());
      graph->AddFilter(renderer.get(), nullptr);
      graph->ConnectDirect(pin.get(), FilterPins(renderer.get(), PINDIR_INPUT).front().get(), nullptr);
    }
    QueryRef<IMediaFilter>(graph.get(), IID_IMediaFilter)->SetSyncSource(nullptr);
    auto control = QueryRef<IMediaControl>(graph.get(), IID_IMediaControl);
    control->Run();
    LONG code = 0;
    QueryRef<IMediaEvent>(graph.get(), IID_IMediaEvent)->WaitForCompletion(120000, &code);
    control->Stop();
  }
}

void BM_FfmpegCopy(benchmark::State& state, const char* ext) {
  const std::string command = "ffmpeg -v error -i '" + BenchFile(ext) + "' -c copy -f null - > /dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the ffmpeg tool failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

BENCHMARK_CAPTURE(BM_Demuxer, mp4, "mp4")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SourceFilter, mp4, "mp4")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfmpegCopy, mp4, "mp4")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Demuxer, mkv, "mkv")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SourceFilter, mkv, "mkv")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfmpegCopy, mkv, "mkv")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Times come from the console reporter's lines; the ratios are printed from the same runs.
  benchmark::Initialize(&argc, argv);
  struct Times : benchmark::ConsoleReporter {
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) ms[run.benchmark_name()] = run.GetAdjustedRealTime();
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* ext : {"mp4", "mkv"}) {
    const std::string tag = std::string("/") + ext;
    auto find = [&](const char* name) {
      for (auto& [key, value] : reporter.ms)
        if (key.rfind(std::string(name) + tag, 0) == 0) return value;
      return 0.0;
    };
    const double demuxer = find("BM_Demuxer"), filter = find("BM_SourceFilter"), tool = find("BM_FfmpegCopy");
    if (demuxer > 0 && filter > 0 && tool > 0) {
      std::printf("%s: source filter %.0f ms, demuxer alone %.0f ms, ffmpeg copy %.0f ms; filter/demuxer %.2f "
                  "(aim: at most 1.2), filter/ffmpeg %.2f\n",
                  ext, filter, demuxer, tool, filter / demuxer, filter / tool);
    }
  }
  benchmark::Shutdown();
  return 0;
}

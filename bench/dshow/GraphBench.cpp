// Samples per second through a running graph: a source that copies a prepared 1280x720 RGB32 picture into
// every sample, three in-place pass-through filters and a sink, beside a loop that only copies the same
// pictures. The difference per sample is what the runtime adds (buffers, delivery, locks, thread hand-off).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/dshow/GraphInterfaces.h"
#include "tests/platform/dshow/kit/PassThroughTransform.h"
#include "tests/platform/dshow/kit/RecordingSink.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {
constexpr size_t kBatch = 50;  // frames per benchmark iteration
constexpr DWORD kWaitMs = 60000;

TestVideoFormat Hd() {
  TestVideoFormat format;
  format.subtype = MEDIASUBTYPE_RGB32;
  format.width = 1280;
  format.height = 720;
  format.bitCount = 32;
  format.frameDuration = 333333;
  return format;
}

void BM_GraphThreePassThroughFilters(benchmark::State& state) {
  TestSourceConfig config;
  config.format = Hd();
  config.frameCount = 0;  // for ever
  config.fillFrames = true;
  CGraphRef<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()))) {
    state.SkipWithError("no filter graph");
    return;
  }
  auto source = CTestSource::Create(config);
  auto sink = CRecordingSink::Create();
  std::vector<CGraphRef<CPassThroughTransform>> chain;
  graph->AddFilter(source.get(), u"Source");
  IPin* out = source->OutputPin();
  for (int i = 0; i < 3; ++i) {
    chain.push_back(CPassThroughTransform::Create());
    graph->AddFilter(chain.back().get(), u"Pass");
    graph->ConnectDirect(out, chain.back()->InputPin(), nullptr);
    out = chain.back()->OutputPin();
  }
  graph->AddFilter(sink.get(), u"Sink");
  if (FAILED(graph->ConnectDirect(out, sink->InputPin(), nullptr))) {
    state.SkipWithError("chain does not connect");
    return;
  }
  CGraphRef<IMediaControl> control;
  graph->QueryInterface(IID_IMediaControl, control.put_void());
  control->Run();
  for (auto _ : state) {
    sink->Clear();
    if (!sink->WaitForSamples(kBatch, kWaitMs)) {
      state.SkipWithError("the graph stalled");
      break;
    }
  }
  control->Stop();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBatch) * Hd().FrameBytes());
}
BENCHMARK(BM_GraphThreePassThroughFilters)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainCopyOfTheSameFrames(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(Hd().FrameBytes());
  std::vector<BYTE> picture(bytes, 0x5A);
  std::vector<BYTE> frames[3] = {std::vector<BYTE>(bytes), std::vector<BYTE>(bytes), std::vector<BYTE>(bytes)};
  size_t next = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kBatch; ++i) {
      std::memcpy(frames[next].data(), picture.data(), bytes);
      benchmark::DoNotOptimize(frames[next].data());
      next = (next + 1) % 3;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBatch) * Hd().FrameBytes());
}
BENCHMARK(BM_PlainCopyOfTheSameFrames)->UseRealTime()->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();

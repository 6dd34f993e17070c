// Frames through a running graph: a source that copies a prepared 1280x720 RGB32 picture into every sample,
// three in-place pass-through filters and a sink, beside a loop that only copies the same pictures. The
// difference per frame is what the runtime adds (buffers, delivery, locks, thread hand-off).
//
// The two sides take turns for a number of rounds (25, or the first argument), the order swapped every round;
// the graph runs only during its own turn (started, warmed up, timed over a batch, stopped). Printed: the CPU
// milliseconds per frame of each, and the minimum and median of the per-round ratios as an ORNBENCH line.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/RateReporter.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "tests/platform/dshow/kit/PassThroughTransform.h"
#include "tests/platform/dshow/kit/RecordingSink.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {
constexpr size_t kWarmUp = 20;   // frames before the clock starts (buffers committed, threads running)
constexpr size_t kBatch = 150;   // frames timed per round
constexpr DWORD kWaitMs = 60000;

// CPU time rather than wall time: on a busy machine the wall clock of a sub-millisecond frame is mostly
// the scheduler's doing.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

TestVideoFormat Hd() {
  TestVideoFormat format;
  format.subtype = MEDIASUBTYPE_RGB32;
  format.width = 1280;
  format.height = 720;
  format.bitCount = 32;
  format.frameDuration = 333333;
  return format;
}

// Source -> three pass-through filters -> sink, connected and stopped.
class CPassThroughGraph {
 public:
  bool Build() {
    TestSourceConfig config;
    config.format = Hd();
    config.frameCount = 0;  // for ever
    config.fillFrames = true;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                m_graph.put_void())))
      return false;
    m_source = CTestSource::Create(config);
    m_sink = CRecordingSink::Create();
    m_graph->AddFilter(m_source.get(), u"Source");
    IPin* out = m_source->OutputPin();
    for (int i = 0; i < 3; ++i) {
      m_chain.push_back(CPassThroughTransform::Create());
      m_graph->AddFilter(m_chain.back().get(), u"Pass");
      if (FAILED(m_graph->ConnectDirect(out, m_chain.back()->InputPin(), nullptr))) return false;
      out = m_chain.back()->OutputPin();
    }
    m_graph->AddFilter(m_sink.get(), u"Sink");
    if (FAILED(m_graph->ConnectDirect(out, m_sink->InputPin(), nullptr))) return false;
    return SUCCEEDED(m_graph->QueryInterface(IID_IMediaControl, m_control.put_void()));
  }

  // CPU milliseconds of this process per frame over one batch of a freshly started graph (the streaming
  // thread works, this one waits on an event); negative when the graph stalled.
  double TimeBatch() {
    m_sink->Clear();
    m_control->Run();
    double ms = -1;
    if (m_sink->WaitForSamples(kWarmUp, kWaitMs)) {
      m_sink->Clear();
      const double start = ProcessCpuMs();
      if (m_sink->WaitForSamples(kBatch, kWaitMs)) ms = (ProcessCpuMs() - start) / kBatch;
    }
    m_control->Stop();
    return ms;
  }

 private:
  CGraphRef<IGraphBuilder> m_graph;
  CGraphRef<CTestSource> m_source;
  CGraphRef<CRecordingSink> m_sink;
  std::vector<CGraphRef<CPassThroughTransform>> m_chain;
  CGraphRef<IMediaControl> m_control;
};

// The floor: the same picture copied into one buffer, frame after frame. The graph's allocator hands back the
// sample just released, so the graph too writes every frame into the same (cache-warm) buffer; copying into
// buffers in turn would make the floor slower than the graph.
double TimeCopies(const std::vector<BYTE>& picture, std::vector<BYTE>* frame) {
  const double start = ProcessCpuMs();
  for (size_t i = 0; i < kBatch; ++i) {
    std::memcpy(frame->data(), picture.data(), picture.size());
    benchmark::DoNotOptimize(frame->data());
    benchmark::ClobberMemory();
  }
  return (ProcessCpuMs() - start) / kBatch;
}
}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
  CPassThroughGraph graph;
  if (!graph.Build()) {
    std::fprintf(stderr, "the graph could not be built\n");
    return 1;
  }
  const size_t bytes = static_cast<size_t>(Hd().FrameBytes());
  const std::vector<BYTE> picture(bytes, 0x5A);
  std::vector<BYTE> frame(bytes, 1);
  std::printf("1280x720 RGB32: source -> 3 pass-through filters -> sink, beside a copy loop; %zu frames a round\n",
              kBatch);
  CInterleavedRatios cost;
  for (int round = 0; round < rounds; ++round) {
    double ours = 0, floor = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side + round) % 2 == 0)
        ours = graph.TimeBatch();
      else
        floor = TimeCopies(picture, &frame);
    }
    if (ours < 0) {
      std::fprintf(stderr, "the graph stalled\n");
      return 1;
    }
    std::printf("round %d  graph %.3f ms/frame  copy loop %.3f ms/frame\n", round, ours, floor);
    cost.Add(ours, floor);
  }
  PrintBenchLine("dshow_three_pass_through", cost, "ms_cpu/frame", "<=1.20");
  return 0;
}

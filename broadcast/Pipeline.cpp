/*
 * Holds the pipeline's shared state and tears it down. The array names are references into one
 * storage object, so nothing may use them after DestroyPipeline. FreePipeline locks g_csPipeline
 * itself, so its caller must not hold it, and it leaves everything empty so that it can run again.
 */
#include "broadcast/Pipeline.h"

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/SessionStorage.h"

std::mutex g_csPipeline;

namespace {
struct PipelineArrays {
  std::vector<InputFile> inputFiles;
  std::vector<InputStream> inputStreams;
  std::vector<OutputFile> outputFiles;
  std::vector<std::unique_ptr<OutputStream>> outputStreams;
  CSwr swr;
};
CSessionStorage<PipelineArrays> g_arrays;
}  // namespace

std::vector<InputFile>& input_files = g_arrays->inputFiles;
std::vector<InputStream>& input_streams = g_arrays->inputStreams;
std::vector<OutputFile>& output_files = g_arrays->outputFiles;
std::vector<std::unique_ptr<OutputStream>>& output_streams = g_arrays->outputStreams;
CSwr& g_CSwr = g_arrays->swr;
AVIOContext* g_pb = nullptr;
int g_nCountCPULoadingForRecord = 0;

namespace {
int InterruptRequested(void*) { return g_flagAbortIo.load() ? 1 : 0; }
}  // namespace

const AVIOInterruptCB g_InterruptCallback = {InterruptRequested, nullptr};

OutputStream::~OutputStream() {
  // The body runs before the members are destroyed, so video still tells the two kinds apart.
  if (!video) avcodec_free_context(&enc_ctx);  // the video encoder frees its own
  av_dict_free(&encoder_opts);
  if (fifo != nullptr) av_audio_fifo_free(fifo);
}

int FreePipeline() {
  std::lock_guard<std::mutex> lock(g_csPipeline);
  output_streams.clear();
  int ret = 0;
  if (g_pb != nullptr) ret = avio_closep(&g_pb);
  for (OutputFile& of : output_files) {
    // The output I/O is closed through g_pb above, so the container must not keep a pointer to it.
    if (of.ctx != nullptr) of.ctx->pb = nullptr;
    avformat_free_context(of.ctx);
    av_dict_free(&of.opts);
  }
  output_files.clear();
  for (InputStream& ist : input_streams) avcodec_parameters_free(&ist.par);
  input_streams.clear();
  input_files.clear();
  swr_free(&g_CSwr.m_pSwr);
  g_CSwr.m_planes.clear();
  av_channel_layout_uninit(&g_CSwr.in_layout);
  return ret;
}

void DestroyPipeline() {
  // The input and container arrays hold raw FFmpeg pointers that no destructor releases, so this
  // must come before the storage goes.
  FreePipeline();
  g_arrays.Destroy();
}

#pragma once
// The encode pipeline that InitMpeg builds, Transcode_init opens and Transcode runs: raw inputs standing
// for the two intake queues, one output container, its H.264 and AAC encoders and the resampler.
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "broadcast/VideoEncoder.h"

struct InputFile {
  int ist_index;   // its first input stream
  int nb_streams;
};

// One raw input. Its frames are never decoded: queue entries are already raw pictures or PCM, so they are
// wrapped in frames as they are.
struct InputStream {
  int file_index = 0;
  AVCodecParameters* par = nullptr;
  AVRational time_base{0, 1};
  int discard = 1;          // 0 once an output uses it
  int decoding_needed = 0;
  std::int64_t next_dts = 0;  // microseconds
  double ts_scale = 1.0;
};

struct OutputStream {
  int file_index = 0;
  int index = 0;         // stream index in its file
  int source_index = -1; // input stream that feeds it
  AVStream* st = nullptr;
  std::unique_ptr<CVideoEncoder> video;   // video: the encoder, whose context is enc_ctx
  const AVCodec* enc = nullptr;           // audio: the libavcodec encoder
  AVCodecContext* enc_ctx = nullptr;      // owned for audio; the video encoder's context for video
  AVDictionary* encoder_opts = nullptr;
  AVRational frame_rate{0, 1};
  std::int64_t max_frames = INT64_MAX;
  int sws_flags = 4;  // bicubic
  AVAudioFifo* fifo = nullptr;
  std::int64_t frame_number = 0;  // pictures or samples sent to the encoder
  std::int64_t last_mux_dts = AV_NOPTS_VALUE;
  bool encoding_needed = false;
  bool finished = false;

  ~OutputStream();
};

struct OutputFile {
  AVFormatContext* ctx = nullptr;
  AVDictionary* opts = nullptr;
  int ost_index = 0;
  std::int64_t recording_time = INT64_MAX;
  std::uint64_t limit_filesize = UINT64_MAX;
  std::int64_t start_time = 0;
};

// The resampler from interleaved 16-bit PCM to the encoder's planar float, and its output buffer (one
// plane per output channel, grown when a block needs more).
struct CSwr {
  SwrContext* m_pSwr = nullptr;
  std::vector<std::vector<float>> m_planes;
  AVChannelLayout in_layout{};
  AVSampleFormat in_format = AV_SAMPLE_FMT_S16;
  int in_rate = 0;
  int in_channels = 0;
};

// Guards the output arrays' existence (and the encoder contexts and container they hold) against the RTMP
// sender, which reads them on its own thread to build its first header: the encoder thread holds it while it
// adds to them, frees them or writes the trailer; the sender while it reads them (MakeDefaultBuffer). The
// encoder thread reads them without it, being their only writer.
extern std::mutex g_csPipeline;

// The arrays live in session storage (SessionStorage.h): an encoder thread let go at the process's exit
// still finds them whole.
extern std::vector<InputFile>& input_files;
extern std::vector<InputStream>& input_streams;
extern std::vector<OutputFile>& output_files;
extern std::vector<std::unique_ptr<OutputStream>>& output_streams;
extern CSwr& g_CSwr;
extern AVIOContext* g_pb;  // the output I/O, kept to close it at the end
extern int g_nCountCPULoadingForRecord;

// The I/O interrupt: blocking FFmpeg calls give up once the library is told to abort.
extern const AVIOInterruptCB g_InterruptCallback;

// Frees everything the pipeline holds (closing g_pb too) and empties the arrays. Result of closing g_pb.
int FreePipeline();
// At the library's unload, once no thread of the session is left: frees the pipeline and its storage.
void DestroyPipeline();

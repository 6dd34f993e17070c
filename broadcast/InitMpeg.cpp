/*
 * Prepares one encode session from g_BroadcastParameters: the raw inputs, the output container
 * with its streams, and the encoder contexts with their option dictionaries. Inputs go in first,
 * video at index 0 and audio at index 1, because the output helpers refer to them by those fixed
 * indexes. The audio input also leaves its format in g_CSwr for the resampler that the audio
 * output builds. Encoders are configured here but not opened; that is left to Transcode_init. A
 * failing step ends in Fail, which raises the abnormal end and frees the pipeline, so whoever
 * called it just passes on -1.
 */
#include "broadcast/InitMpeg.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

extern "C" {
#include <libavutil/opt.h>
}

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/MessageRoute.h"
#include "broadcast/Pipeline.h"
#include "broadcast/SessionNames.h"

namespace {
// The option texts of one session.
struct OptionTexts {
  // Plain bits per second, without the K suffix the two video rates carry.
  char audioBitrate[32];
  char maxRate[32];   // also the buffer size
  char targetRate[32];
  char gop[32];
};

// The video rate is in thousands of bits: 2500 gives maxRate "2500K" and targetRate "1250K", and
// an odd rate loses its half. The GOP is counted in frames, so 30 fps with a key interval of 2
// seconds gives "60".
OptionTexts MakeOptionTexts(const BroadcastParameters& p) {
  OptionTexts t{};
  std::snprintf(t.audioBitrate, sizeof t.audioBitrate, "%i", p.iAudioBitrate);
  std::snprintf(t.maxRate, sizeof t.maxRate, "%iK", p.iVideoBitrate);
  std::snprintf(t.targetRate, sizeof t.targetRate, "%iK", p.iVideoBitrate / 2);
  std::snprintf(t.gop, sizeof t.gop, "%d", p.iFPS * p.iKeyInterval);
  return t;
}

// Fails the set-up the one way every step does: exit flag, abnormal end, partial pipeline freed.
int Fail(const char* format, const char* detail = "") {
  // The text is composed before anything is freed, because detail may point into something the
  // pipeline owns. A format without %s simply ignores the empty default detail.
  char text[2048];
  std::snprintf(text, sizeof text, format, detail);
  g_flagExit = true;
  StopBroadcast(text);
  FreePipeline();
  return -1;
}

// Takes ownership; the lock covers only the append, so a caller may go on to Fail and FreePipeline
// without holding it.
void AddOutputStream(std::unique_ptr<OutputStream> ost) {
  std::lock_guard<std::mutex> lock(g_csPipeline);
  output_streams.push_back(std::move(ost));
}

// The temporary FLV of a broadcast: a per-user folder, one file per process, so users and sessions never
// share it.
std::string TemporaryFlvPath() {
  // An unset or empty variable falls back to the system's temporary folder. If that lookup fails
  // too, the folder is empty and so is the result, which InitMpeg treats as an error. With
  // /run/user/1000 and process 4321 the path is /run/user/1000/broadcast-4321-tmp.flv.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  const std::filesystem::path folder =
      runtime != nullptr && runtime[0] != '\0' ? std::filesystem::path(runtime) : std::filesystem::temp_directory_path(error);
  if (folder.empty()) return {};
  return (folder / ("broadcast-" + std::to_string(getpid()) + "-tmp.flv")).string();
}

// Needs valid encoder and profile values, since their names go straight to %s; InitMpeg checks
// them first.
void LogParameters(const BroadcastParameters& p, const OptionTexts& t) {
  LogParent("******START PARAMETERS********");
  if (p.nMode == MODE_RECORD) AvLogMy(nullptr, AV_LOG_INFO, "File for record: %s", p.szOutputFile);
  AvLogMy(nullptr, AV_LOG_INFO, "Max Video bitrate: %s", t.maxRate);
  AvLogMy(nullptr, AV_LOG_INFO, "Target Video bitrate:%s", t.targetRate);
  AvLogMy(nullptr, AV_LOG_INFO, "Buffer size: %s", t.maxRate);
  AvLogMy(nullptr, AV_LOG_INFO, "Audio bitrate: %s", t.audioBitrate);
  AvLogMy(nullptr, AV_LOG_INFO, "Audio sample rate: %i", p.iAudioSampleRate);
  AvLogMy(nullptr, AV_LOG_INFO, "Move detect: %f", 1.0);
  if (p.nEncoder == ENCODER_OPENH264) {
    AvLogMy(nullptr, AV_LOG_INFO, "Minimum quantizer: %i", p.iMinQP);
    AvLogMy(nullptr, AV_LOG_INFO, "Maximum quantizer: %i", p.iMaxQP);
  }
  AvLogMy(nullptr, AV_LOG_INFO, "FPS: %i", p.iFPS);
  AvLogMy(nullptr, AV_LOG_INFO, "Key interval(Sec): %i", p.iKeyInterval);
  AvLogMy(nullptr, AV_LOG_INFO, "GOP size:%s", t.gop);
  AvLogMy(nullptr, AV_LOG_INFO, "Pixel format: %s", PixelFormatLabel(p.nPixelFormat));
  AvLogMy(nullptr, AV_LOG_INFO, "Resolution: %dx%d", g_nWidth, g_nHeight);
  AvLogMy(nullptr, AV_LOG_INFO, "Encoder: %s", VideoEncoderName(p.nEncoder));
  AvLogMy(nullptr, AV_LOG_INFO, "Profile: %s", H264ProfileName(p.nProfile));
  AvLogMy(nullptr, AV_LOG_INFO, "Output audio: %s", g_flagDisableAudio ? "off" : "on");
  AvLogMy(nullptr, AV_LOG_INFO, "Mode: %s", p.nBitrateType == BITRATE_CBR ? "CBR" : "VBR");
  AvLogMy(nullptr, AV_LOG_INFO, "Audio delay: %f Sec", static_cast<double>(p.fAudioDelay));
  LogParent("*************************");
}

// Adds a one-stream input file and its stream as a pair. The file entry goes first because it
// records the index the stream is about to get: the second call stores stream index 1 and file
// index 1. The pointer par is stored as it is, not copied.
void AddInput(AVCodecParameters* par, AVRational timeBase) {
  input_files.push_back({static_cast<int>(input_streams.size()), 1});
  InputStream ist;
  ist.file_index = static_cast<int>(input_files.size()) - 1;
  ist.par = par;
  ist.time_base = timeBase;
  input_streams.push_back(ist);
}

// The input is always declared planar 4:2:0, whatever the session's pixel format, because
// WriteVideoFrame converts packed RGB pictures before queueing them. The time base is one frame,
// 1/30 at 30 fps, so iFPS must be positive by now.
bool AddVideoInput(const BroadcastParameters& p) {
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (par == nullptr) return false;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->width = g_nWidth;
  par->height = g_nHeight;
  par->format = AV_PIX_FMT_YUV420P;
  AddInput(par, AVRational{1, p.iFPS});
  return true;
}

// Besides the input itself this fills the in_ fields of g_CSwr, which AddAudioOutput reads to
// build the resampler. The time base is one sample, 1/48000 at 48 kHz.
bool AddAudioInput(const BroadcastParameters& p) {
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (par == nullptr) return false;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = AV_CODEC_ID_PCM_S16LE;
  par->sample_rate = p.iAudioSampleRate;
  par->bits_per_coded_sample = p.iAudioBitsPerSample;
  par->format = AV_SAMPLE_FMT_S16;
  // The layout follows the channel count: a mono input declared stereo would be taken at half its length.
  av_channel_layout_default(&par->ch_layout, p.iAudioChannels);
  AddInput(par, AVRational{1, p.iAudioSampleRate});
  av_channel_layout_uninit(&g_CSwr.in_layout);
  av_channel_layout_copy(&g_CSwr.in_layout, &par->ch_layout);
  g_CSwr.in_format = AV_SAMPLE_FMT_S16;
  g_CSwr.in_rate = p.iAudioSampleRate;
  g_CSwr.in_channels = p.iAudioChannels;
  return true;
}

// Only fills the dictionary; the values are parsed when the encoder is opened. The two branches
// use different key names because each encoder has its own private options. For OpenH264,
// TakeOptions offers the keys to the private table first and then to the codec context.
void SetVideoOptions(const BroadcastParameters& p, const OptionTexts& t, AVDictionary** d) {
  av_dict_set(d, "bufsize", t.maxRate, 0);
  av_dict_set(d, "maxrate", t.maxRate, 0);
  av_dict_set(d, "g", t.gop, 0);
  if (p.nEncoder == ENCODER_NVENC) {
    av_dict_set(d, "preset", "medium", 0);
    av_dict_set_int(d, "qmax", p.iMaxQP, 0);
    av_dict_set_int(d, "qmin", p.iMinQP, 0);
    av_dict_set_int(d, "bf", 2, 0);
    av_dict_set(d, "cbr", p.nBitrateType == BITRATE_CBR ? "true" : "false", 0);
  } else {
    av_dict_set_int(d, "slices", 0, 0);
    av_dict_set(d, "b", t.targetRate, 0);
    av_dict_set_int(d, "iRCMode", 1, 0);
    av_dict_set_int(d, "slice_mode", 0, 0);
    av_dict_set_int(d, "iMaxQP", p.iMaxQP, 0);
    av_dict_set_int(d, "iMinQP", p.iMinQP, 0);
    av_dict_set_int(d, "cabac", 1, 0);
    av_dict_set_int(d, "iUsageType", 0, 0);
    av_dict_set_int(d, "iComplexityMode", p.nQuality == QUALITY_NORMAL ? 0 : 2, 0);
    av_dict_set_int(d, "iSpatialLayerNum", 1, 0);
    av_dict_set_int(d, "log_level", 0, 0);
  }
  av_dict_set(d, "qcomp", "1.0", 0);
}

// Must run after AddVideoInput, whose stream it marks as used. On an early failure ost is still
// local and goes away with this function, while the new stream belongs to oc, which output_files
// already holds.
int AddVideoOutput(const BroadcastParameters& p, const OptionTexts& t, AVFormatContext* oc) {
  const int sourceIndex = 0;  // the one video input
  auto ost = std::make_unique<OutputStream>();
  ost->st = avformat_new_stream(oc, nullptr);
  if (ost->st == nullptr) return Fail("Broadcast error: Cannot create encoder context");
  ost->index = ost->st->index;
  ost->video = FindVideoEncoderByName(VideoEncoderName(p.nEncoder));
  // When the named encoder cannot be had, the container's default video codec decides instead.
  if (!ost->video) ost->video = FindVideoEncoderById(oc->oformat->video_codec);
  if (!ost->video || ost->video->Context() == nullptr) return Fail("Broadcast error: Cannot create encoder context");
  AVCodecContext* ctx = ost->video->Context();
  // This is the encoder object's own context, not a second one, so settings made here are what its
  // Open sees.
  ost->enc_ctx = ctx;
  ost->st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  ost->st->codecpar->codec_id = ctx->codec_id;
  // A container with a tag table must list the codec, or it cannot store it; one without a table
  // is let through.
  if (av_codec_get_tag(oc->oformat->codec_tag, ctx->codec_id) == 0 && oc->oformat->codec_tag != nullptr)
    return Fail("Error in Broadcast: st->codecpar->codec_tag == 0");

  SetVideoOptions(p, t, &ost->encoder_opts);
  ctx->width = g_nWidth;
  ctx->height = g_nHeight;
  ctx->pix_fmt = AV_PIX_FMT_NONE;  // chosen by Transcode_init from the input
  if (p.nEncoder == ENCODER_OPENH264) {
    // Configure uses these bounds only when the iMinQP and iMaxQP options are negative.
    ctx->qmin = p.iMinQP;
    ctx->qmax = p.iMaxQP;
  }
  // Puts the parameter sets into the extradata, where the sequence header of the FLV default
  // buffer needs them, instead of into every key picture.
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_dict_set(&ost->encoder_opts, "profile", H264ProfileName(p.nProfile), 0);
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  ost->frame_rate = AVRational{p.iFPS, 1};
  ost->source_index = sourceIndex;
  input_streams[sourceIndex].discard = 0;
  AddOutputStream(std::move(ost));
  return 0;
}

int AddAudioOutput(const BroadcastParameters& p, const OptionTexts& t, AVFormatContext* oc) {
  const int sourceIndex = 1;  // the one audio input
  // The output is mono or stereo only: a count of 0 or 1 gives 1, and 6 gives 2, with the
  // resampler mixing down.
  const int channels = p.iAudioChannels < 2 ? 1 : 2;
  auto ost = std::make_unique<OutputStream>();
  ost->st = avformat_new_stream(oc, nullptr);
  ost->enc = avcodec_find_encoder_by_name("aac");
  if (ost->st == nullptr || ost->enc == nullptr) return Fail("Cannot create AVCodecContext for output audio");
  ost->index = ost->st->index;
  AvLogMy(nullptr, AV_LOG_INFO, "Select an audiocodec: %s", ost->enc->name);
  ost->enc_ctx = avcodec_alloc_context3(ost->enc);
  if (ost->enc_ctx == nullptr) return Fail("Cannot create AVCodecContext for output audio");
  AVCodecContext* ctx = ost->enc_ctx;
  ost->st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  // FFmpeg's own AAC encoder takes planar float only, while the input is interleaved 16-bit, so a
  // resampler is needed even when the channel counts agree.
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_dict_set(&ost->encoder_opts, "b", t.audioBitrate, 0);
  av_channel_layout_uninit(&ctx->ch_layout);
  av_channel_layout_default(&ctx->ch_layout, channels);
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  ctx->sample_rate = p.iAudioSampleRate;
  ost->source_index = sourceIndex;
  input_streams[sourceIndex].discard = 0;

  // Input and output rates are the same, so only the sample format and the channel layout can
  // change. The input side comes from AddAudioInput.
  if (swr_alloc_set_opts2(&g_CSwr.m_pSwr, &ctx->ch_layout, AV_SAMPLE_FMT_FLTP, p.iAudioSampleRate, &g_CSwr.in_layout,
                          g_CSwr.in_format, g_CSwr.in_rate, 0, nullptr) < 0 ||
      swr_init(g_CSwr.m_pSwr) < 0) {
    // Handed over before Fail, so that freeing the pipeline also reaches this output and its
    // encoder context.
    AddOutputStream(std::move(ost));
    return Fail("Cannot create SwrContext");
  }
  AddOutputStream(std::move(ost));
  return 0;
}

// The interrupt callback lets a blocking open be broken off. Neither g_pb nor oc->pb is touched
// unless the open succeeds.
int OpenOutputIo(AVFormatContext* oc, const char* path) {
  AVIOContext* pb = nullptr;
  const int ret = avio_open2(&pb, path, AVIO_FLAG_WRITE, &g_InterruptCallback, nullptr);
  if (ret < 0) return Fail("Error in Broadcast: Error in avio_open2(): %s\n", ErrorText(ret).c_str());
  g_pb = pb;
  oc->pb = pb;
  oc->max_delay = 699999;
  return 0;
}
}  // namespace

int InitMpeg() {
  // Clears what an earlier session left, so that the new inputs really start at index 0.
  FreePipeline();
  g_nCountCPULoadingForRecord = 0;
  BroadcastParameters& p = g_BroadcastParameters;
  const OptionTexts texts = MakeOptionTexts(p);

  if (p.nMode != MODE_RECORD) {
    const std::string path = TemporaryFlvPath();
    // A path that fills the whole field leaves no room for the terminator, so it is refused rather
    // than cut.
    if (path.empty() || path.size() >= sizeof p.szOutputFile) return Fail("Cannot get App path");
    std::snprintf(p.szOutputFile, sizeof p.szOutputFile, "%s", path.c_str());
  }
  if (p.nPixelFormat > PIXEL_YUV420 || p.nPixelFormat < 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Incorrect pixel format: %d", static_cast<int>(p.nPixelFormat));
    return Fail("%s", text);
  }
  // Unknown encoder or profile values would index the name tables out of range.
  if (VideoEncoderName(p.nEncoder) == nullptr || H264ProfileName(p.nProfile) == nullptr || p.iFPS <= 0)
    return Fail("Incoming parameters are incomplete");
  // Comes after the checks above because it prints the encoder and profile names.
  LogParameters(p, texts);

  // Video before audio: AddVideoOutput expects input 0 and AddAudioOutput input 1.
  if (!AddVideoInput(p)) return Fail("Broadcast error: cannot get Input stream for video");
  if (!g_flagDisableAudio && !AddAudioInput(p)) return Fail("Broadcast error: cannot get Input stream for audio");

  AVFormatContext* oc = nullptr;
  int ret = avformat_alloc_output_context2(&oc, nullptr, MuxerNameOf(p.szFormatName), p.szOutputFile);
  if (ret < 0 || oc == nullptr) return Fail("Allocate error in AVFormatContext:\n%s", ErrorText(ret).c_str());
  oc->interrupt_callback = g_InterruptCallback;
  // Recorded at once, so that a failure below frees it with the rest of the pipeline.
  {
    std::lock_guard<std::mutex> lock(g_csPipeline);
    output_files.push_back(OutputFile{oc});
  }
  // Fail has already run inside the helper; calling it again here would raise a second abnormal
  // end.
  if (AddVideoOutput(p, texts, oc) < 0) return -1;
  if (!g_flagDisableAudio && AddAudioOutput(p, texts, oc) < 0) return -1;
  return OpenOutputIo(oc, p.szOutputFile);
}

// Transcode_init: choosing formats, opening the encoders, writing the header.
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/InitMpeg.h"
#include "broadcast/MessageRoute.h"
#include "broadcast/Pipeline.h"

namespace {
// Prepares the outputs for encoding. Transcode_init checks that the output files have streams,
// settles a format for each output stream from its encoder context, the paired input stream and
// the encoder's supported lists, and then lets OpenAll open the encoders and write the headers.
// The choices come first because OpenEncoder copies the opened context into the stream parameters,
// which the muxer reads for its header. A stream with a video member is driven through that
// object, one without it through enc. A negative result ends the set-up and goes back to the
// caller.
constexpr int kFifoBytes = 176400;

// Values already set in the encoder context take precedence; the input stream fills the gaps, and
// the encoder's lists may then replace the rate and the sample format.
int ChooseAudioFormat(OutputStream& ost, const InputStream& ist) {
  AVCodecContext* ctx = ost.enc_ctx;
  // The size counts samples per channel, so 176400 / 4 makes room for 44100 of them, held as
  // planar float.
  ost.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, ctx->ch_layout.nb_channels, kFifoBytes / 4);
  if (ost.fifo == nullptr) {
    AvLogMy(nullptr, AV_LOG_ERROR, "Cannot alloc buffer for fifo");
    return AVERROR(ENOMEM);
  }
  if (ctx->sample_rate == 0) ctx->sample_rate = ist.par->sample_rate;
  // A null list names no restriction and the rate stays. Otherwise the zero-terminated list is
  // searched for both an exact match and the nearest rate: with 48000, 32000 and 24000 listed,
  // 44100 is 3900 away from 48000 and becomes 48000. On a tie the rate listed first stays.
  if (const int* rates = ost.enc->supported_samplerates) {
    int best = 0;
    bool listed = false;
    for (; *rates != 0; ++rates) {
      if (*rates == ctx->sample_rate) listed = true;
      if (best == 0 || std::abs(*rates - ctx->sample_rate) < std::abs(best - ctx->sample_rate)) best = *rates;
    }
    if (!listed) {
      AvLogMy(nullptr, AV_LOG_WARNING, "Requested sampling rate unsupported using closest supported (%d)", best);
      ctx->sample_rate = best;
    }
  }
  // One tick is one sample, so this must follow the final choice of the rate.
  ctx->time_base = AVRational{1, ctx->sample_rate};
  ost.st->time_base = ctx->time_base;
  if (ctx->sample_fmt == AV_SAMPLE_FMT_NONE) ctx->sample_fmt = static_cast<AVSampleFormat>(ist.par->format);
  if (const AVSampleFormat* formats = ost.enc->sample_fmts) {
    bool listed = false;
    for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f) listed |= *f == ctx->sample_fmt;
    if (!listed) {
      AvLogMy(nullptr, AV_LOG_WARNING, "Incompatible sample format '%s' for codec '%s', auto-selecting format '%s'\n",
              av_get_sample_fmt_name(ctx->sample_fmt), ost.enc->name, av_get_sample_fmt_name(formats[0]));
      ctx->sample_fmt = formats[0];
    }
  }
  if (ctx->ch_layout.nb_channels == 0) av_channel_layout_copy(&ctx->ch_layout, &ist.par->ch_layout);
  return 0;
}

// The size comes from the input only where the context holds 0; the frame rate is the output
// stream's own and sets the time bases.
int ChooseVideoFormat(OutputStream& ost, const InputStream& ist, const AVFormatContext* oc) {
  AVCodecContext* ctx = ost.enc_ctx;
  const AVPixelFormat source = static_cast<AVPixelFormat>(ist.par->format);
  if (ctx->pix_fmt == AV_PIX_FMT_NONE) ctx->pix_fmt = source;
  if (const AVPixelFormat* formats = ost.video->PixelFormats()) {
    // A listed format comes back unchanged; otherwise the entry that loses least in the conversion
    // is taken.
    const AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(formats, ctx->pix_fmt, 0, nullptr);
    if (best != ctx->pix_fmt)
      AvLogMy(nullptr, AV_LOG_WARNING, "Incompatible pixel format '%s' for codec '%s', auto-selecting format '%s'\n",
              av_get_pix_fmt_name(ctx->pix_fmt), ost.video->Name(), av_get_pix_fmt_name(best));
    ctx->pix_fmt = best;
  }
  if (ctx->pix_fmt == AV_PIX_FMT_NONE) {
    AvLogMy(nullptr, AV_LOG_ERROR, "Video pixel format is unknown, stream cannot be encoded\n");
    return AVERROR(EINVAL);
  }
  if (ctx->width == 0) ctx->width = ist.par->width;
  if (ctx->height == 0) ctx->height = ist.par->height;
  ctx->framerate = ost.frame_rate;
  // The inverse of the rate: 25/1 gives 1/25, so one tick is one frame.
  ctx->time_base = av_inv_q(ost.frame_rate);
  ost.st->time_base = ctx->time_base;
  ost.st->avg_frame_rate = ost.frame_rate;
  // Below 0.001 means more than 1000 frames per second. This only warns; the stream is still
  // encoded.
  if (av_q2d(ctx->time_base) < 0.001 && (oc->oformat->flags & AVFMT_VARIABLE_FPS) == 0)
    AvLogMy(nullptr, AV_LOG_WARNING,
            "Frame rate very high for a muxer not effciciently supporting it.\nPlease consider specifiying a lower "
            "framerate, a different muxer or -vsync 2\n");
  return 0;
}

// Every option an encoder left in its dictionary was not understood: the session cannot run as asked.
int CheckUntakenOptions(AVDictionary* options) {
  const AVDictionaryEntry* entry = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  if (entry == nullptr) return 0;
  for (; entry != nullptr; entry = av_dict_get(options, "", entry, AV_DICT_IGNORE_SUFFIX))
    AvLogMy(nullptr, AV_LOG_ERROR, "Option %s not found.\n", entry->key);
  LogParent("Failed options parameters.");
  return -1;
}

int OpenEncoder(OutputStream& ost) {
  const bool experimental = ost.video ? ost.video->IsExperimental()
                                      : (ost.enc->capabilities & AV_CODEC_CAP_EXPERIMENTAL) != 0;
  const char* name = ost.video ? ost.video->Name() : ost.enc->name;
  if (experimental) {
    AvLogMy(nullptr, AV_LOG_ERROR,
            "%s '%s' is experimental and might produce bad results.\nAdd '-strict experimental' if you want to use "
            "it.\n",
            "encoder", name);
    return -1;
  }
  if (av_dict_get(ost.encoder_opts, "threads", nullptr, 0) == nullptr) av_dict_set(&ost.encoder_opts, "threads", "auto", 0);
  // Opening removes the options it takes, so it works on a copy: encoder_opts keeps the full set,
  // and what is left in the copy is what CheckUntakenOptions reports. The copy is freed on the
  // failure path too.
  AVDictionary* options = nullptr;
  av_dict_copy(&options, ost.encoder_opts, 0);
  int ret = ost.video ? ost.video->Open(&options) : avcodec_open2(ost.enc_ctx, ost.enc, &options);
  if (ret < 0) {
    AvLogMy(nullptr, AV_LOG_ERROR,
            "Error (%i) while opening encoder for output stream #%d:%d - maybe incorrect parameters such as bit_rate, "
            "rate, width or height",
            ret, ost.file_index, ost.index);
    av_dict_free(&options);
    return ret;
  }
  ret = CheckUntakenOptions(options);
  av_dict_free(&options);
  if (ret < 0) return ret;
  // Catches a value meant in kbits, such as 128 for 128000; 0 means no rate was set and passes
  // silently.
  if (ost.enc_ctx->bit_rate > 0 && ost.enc_ctx->bit_rate < 1000)
    AvLogMy(nullptr, AV_LOG_WARNING,
            "The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
  // Runs after the open, because the encoder may fill in extradata and adjust fields of the
  // context while opening.
  ret = avcodec_parameters_from_context(ost.st->codecpar, ost.enc_ctx);
  if (ret < 0) return ret;
  ost.st->codecpar->codec_tag = 0;  // the muxer picks its own tag for the codec
  ost.st->time_base = ost.enc_ctx->time_base;
  return 0;
}

void LogMapping() {
  LogParent("Stream mapping:\n");
  for (const auto& ost : output_streams) {
    const InputStream& ist = input_streams[ost->source_index];
    AvLogMy(nullptr, AV_LOG_INFO, "  Stream #%d:%d -> #%d:%d (%s -> %s)\n", ist.file_index, 0, ost->file_index,
            ost->index, avcodec_get_name(ist.par->codec_id), ost->video ? ost->video->Name() : ost->enc->name);
  }
}

// Opens all encoders before the first header is written, since a header needs the final parameters
// of its streams. The first failure stops the loop, leaving the encoders opened so far as they
// are.
int OpenAll() {
  for (auto& ost : output_streams) {
    const int ret = OpenEncoder(*ost);
    if (ret < 0) return ret;
  }
  for (std::size_t i = 0; i < output_files.size(); ++i) {
    const int ret = avformat_write_header(output_files[i].ctx, &output_files[i].opts);
    if (ret < 0) {
      AvLogMy(nullptr, AV_LOG_ERROR, "Could not write header for output file #%d (incorrect codec parameters error = 0x%X?)",
              static_cast<int>(i), static_cast<unsigned>(ret));
      // The muxer's own code appears only in the log; the caller gets EINVAL.
      return AVERROR(EINVAL);
    }
  }
  return 0;
}
}  // namespace

int Transcode_init() {
  for (std::size_t i = 0; i < output_files.size(); ++i) {
    const AVFormatContext* oc = output_files[i].ctx;
    // An output without streams is accepted only when its container format allows that.
    if (oc->nb_streams == 0 && (oc->oformat->flags & AVFMT_NOSTREAMS) == 0) {
      AvLogMy(nullptr, AV_LOG_ERROR, "Output file #%d does not contain any stream\n", static_cast<int>(i));
      return AVERROR(EINVAL);
    }
  }
  for (auto& ost : output_streams) {
    InputStream& ist = input_streams[ost->source_index];
    ist.decoding_needed = 1;
    ost->encoding_needed = true;
    const int ret = ost->video ? ChooseVideoFormat(*ost, ist, output_files[ost->file_index].ctx)
                               : ChooseAudioFormat(*ost, ist);
    if (ret < 0) return ret;
  }
  // The result is held back so that the dump and the mapping are logged even when opening failed.
  // A failure in the format choice above returns without them.
  const int ret = OpenAll();
  for (std::size_t i = 0; i < output_files.size(); ++i)
    AvDumpFormat(output_files[i].ctx, static_cast<int>(i), output_files[i].ctx->url);
  LogMapping();
  return ret;
}

/*
 * Drives an OpenH264 encoder through libavcodec-style calls, with a plain AVCodecContext as the
 * carrier of the settings. Open splits the option dictionary between a private table and that
 * context, Configure turns both into OpenH264 parameters, and WriteExtradata stores the parameter
 * sets when a global header is wanted. SendFrame then encodes at once into a single pending
 * packet, which ReceivePacket must take before another frame is accepted. In bit-rate mode the
 * packet sizes feed SteerRate, which can move the target while encoding runs.
 */
#include "broadcast/OpenH264Encoder.h"

#include <cstddef>
#include <cstring>

#include <wels/codec_api.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "broadcast/MessageRoute.h"

namespace {
// The option functions write through these offsets by declared type, so an INT entry needs an int
// field and the STRING entry a char pointer.
#define OPT_OFFSET(field) offsetof(OpenH264Options, field)
constexpr int kVideoFlags = AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM;
// -1 keeps OpenH264's own default for the field.
const AVOption kOptions[] = {
    {"iRCMode", "rate control mode", OPT_OFFSET(rcMode), AV_OPT_TYPE_INT, {.i64 = -1}, -1, 5, kVideoFlags, nullptr},
    {"slice_mode", "slice mode", OPT_OFFSET(sliceMode), AV_OPT_TYPE_INT, {.i64 = -1}, -1, 4, kVideoFlags, nullptr},
    {"iMaxQP", "maximum quantizer", OPT_OFFSET(maxQp), AV_OPT_TYPE_INT, {.i64 = -1}, -1, 51, kVideoFlags, nullptr},
    {"iMinQP", "minimum quantizer", OPT_OFFSET(minQp), AV_OPT_TYPE_INT, {.i64 = -1}, -1, 51, kVideoFlags, nullptr},
    {"cabac", "CABAC entropy coding", OPT_OFFSET(cabac), AV_OPT_TYPE_INT, {.i64 = -1}, -1, 1, kVideoFlags, nullptr},
    {"iUsageType", "usage type", OPT_OFFSET(usageType), AV_OPT_TYPE_INT, {.i64 = -1}, -1, 3, kVideoFlags, nullptr},
    {"iComplexityMode", "complexity", OPT_OFFSET(complexityMode), AV_OPT_TYPE_INT, {.i64 = -1}, -1, 2, kVideoFlags,
     nullptr},
    {"iSpatialLayerNum", "spatial layers", OPT_OFFSET(spatialLayerNum), AV_OPT_TYPE_INT, {.i64 = 1}, 1, 4,
     kVideoFlags, nullptr},
    {"log_level", "OpenH264 trace level", OPT_OFFSET(logLevel), AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0xFFFF, kVideoFlags,
     nullptr},
    {"profile", "baseline, main or high", OPT_OFFSET(profile), AV_OPT_TYPE_STRING, {.str = nullptr}, 0, 0,
     kVideoFlags, nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr},
};
#undef OPT_OFFSET

AVClass MakeOptionsClass() {
  AVClass options{};
  options.class_name = "libopenh264";
  options.item_name = av_default_item_name;
  options.option = kOptions;
  options.version = LIBAVUTIL_VERSION_INT;
  return options;
}
// Each encoder's m_options points here, so it has to outlive them all.
const AVClass kOptionsClass = MakeOptionsClass();

// The list ends with AV_PIX_FMT_NONE; Open refuses any other format than the one named.
const AVPixelFormat kPixelFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};

// The default case stands for baseline; unknown names never get this far, as Configure has refused
// them.
int FfmpegProfileOf(int profileIdc) {
  switch (profileIdc) {
    case PRO_MAIN:
      return FF_PROFILE_H264_MAIN;
    case PRO_HIGH:
      return FF_PROFILE_H264_HIGH;
    default:
      return FF_PROFILE_H264_BASELINE;
  }
}

// The units of a layer lie back to back in its buffer, so the sum of their lengths is the size to
// copy: units of 12 and 900 bytes give 912.
int LayerBytes(const SLayerBSInfo& layer) {
  int bytes = 0;
  for (int i = 0; i < layer.iNalCount; ++i) bytes += layer.pNalLengthInByte[i];
  return bytes;
}
}  // namespace

// No name means baseline. An unknown name gives 0, which Configure reports as unsupported; the
// comparison is case-sensitive.
int OpenH264ProfileIdc(const char* name) {
  if (name == nullptr || std::strcmp(name, "baseline") == 0) return PRO_BASELINE;
  if (std::strcmp(name, "main") == 0) return PRO_MAIN;
  if (std::strcmp(name, "high") == 0) return PRO_HIGH;
  return 0;
}

COpenH264Encoder::COpenH264Encoder() {
  // No libavcodec codec stands behind this context, so its type and id have to be set by hand.
  // Open reports a failed allocation.
  m_pContext = avcodec_alloc_context3(nullptr);
  if (m_pContext != nullptr) {
    m_pContext->codec_type = AVMEDIA_TYPE_VIDEO;
    m_pContext->codec_id = AV_CODEC_ID_H264;
  }
  // Must come before the defaults are set, because the option functions find the table through
  // this pointer.
  m_options.avClass = &kOptionsClass;
  av_opt_set_defaults(&m_options);
}

COpenH264Encoder::~COpenH264Encoder() {
  if (m_pEncoder != nullptr) {
    m_pEncoder->Uninitialize();
    WelsDestroySVCEncoder(m_pEncoder);
  }
  av_packet_free(&m_pPending);
  // Frees the profile string that the option table allocated.
  av_opt_free(&m_options);
}

const AVPixelFormat* COpenH264Encoder::PixelFormats() const { return kPixelFormats; }

// Private options first: the generic "profile" is an integer and would refuse "baseline".
int COpenH264Encoder::TakeOptions(AVDictionary** options) {
  // Each call removes the entries it recognises and leaves the rest. So "iMaxQP" and "profile"
  // stop at the private table, "g", "b" and "maxrate" reach the context, and what neither knows
  // stays in the dictionary for the caller.
  int ret = av_opt_set_dict(&m_options, options);
  if (ret < 0) return ret;
  return av_opt_set_dict(m_pContext, options);
}

// Checks everything that can be refused before touching params, then lays the given settings over
// OpenH264's defaults.
int COpenH264Encoder::Configure(SEncParamExt* params) {
  AVCodecContext* ctx = m_pContext;
  const int profileIdc = OpenH264ProfileIdc(m_options.profile);
  if (profileIdc == 0) {
    AvLogMy(nullptr, AV_LOG_ERROR, "libopenh264: profile %s is not supported\n", m_options.profile);
    return AVERROR(EINVAL);
  }
  if (m_options.spatialLayerNum != 1) {
    AvLogMy(nullptr, AV_LOG_ERROR, "libopenh264: only one spatial layer is supported\n");
    return AVERROR(EINVAL);
  }
  if (ctx->width <= 0 || ctx->height <= 0 || ctx->time_base.num <= 0 || ctx->time_base.den <= 0)
    return AVERROR(EINVAL);

  // First, since it fills the whole structure; an option left at -1 then keeps the default by not
  // being assigned.
  m_pEncoder->GetDefaultParams(params);
  if (m_options.usageType >= 0) params->iUsageType = static_cast<EUsageType>(m_options.usageType);
  params->iPicWidth = ctx->width;
  params->iPicHeight = ctx->height;
  if (m_options.rcMode >= 0) params->iRCMode = static_cast<RC_MODES>(m_options.rcMode);
  // Without a frame rate the time base stands in: 1/25 gives 25. The check above keeps this
  // division from meeting a zero.
  const double frameRate = ctx->framerate.num > 0 && ctx->framerate.den > 0 ? av_q2d(ctx->framerate)
                                                                            : 1.0 / av_q2d(ctx->time_base);
  params->fMaxFrameRate = static_cast<float>(frameRate);
  if (ctx->bit_rate > 0) params->iTargetBitrate = static_cast<int>(ctx->bit_rate);
  if (ctx->rc_max_rate > 0) params->iMaxBitrate = static_cast<int>(ctx->rc_max_rate);
  // The caller's quantizer bounds hold in every rate-control mode: the bit-rate mode steers the rate within
  // them (a quality cap the caller set is not given up for the rate).
  params->iMaxQp = m_options.maxQp >= 0 ? m_options.maxQp : (ctx->qmax >= 0 ? ctx->qmax : params->iMaxQp);
  // The private option wins, then the context, then the default: iMinQP 10 with qmin 2 gives 10,
  // and iMinQP -1 with qmin 2 gives 2.
  params->iMinQp = m_options.minQp >= 0 ? m_options.minQp : (ctx->qmin >= 0 ? ctx->qmin : params->iMinQp);
  if (m_options.cabac >= 0) params->iEntropyCodingModeFlag = m_options.cabac;
  if (m_options.complexityMode >= 0) params->iComplexityMode = static_cast<ECOMPLEXITY_MODE>(m_options.complexityMode);
  if (ctx->gop_size > 0) params->uiIntraPeriod = static_cast<unsigned>(ctx->gop_size);
  params->iSpatialLayerNum = 1;
  params->iMultipleThreadIdc = static_cast<unsigned short>(ctx->thread_count > 0 ? ctx->thread_count : 0);
  params->bEnableFrameSkip = false;  // every picture gives a packet
  // The parameter sets are written once, into the global header: every key picture must refer to them, not
  // to fresh ids that only in-band sets would announce.
  params->eSpsPpsIdStrategy = CONSTANT_ID;

  // The single layer is the whole picture, so it repeats the picture's size and rates. Its bit
  // rate is read from params, not the context, so that a default target carries over as well.
  SSpatialLayerConfig& layer = params->sSpatialLayers[0];
  layer.iVideoWidth = ctx->width;
  layer.iVideoHeight = ctx->height;
  layer.fFrameRate = params->fMaxFrameRate;
  layer.iSpatialBitrate = params->iTargetBitrate;
  if (ctx->rc_max_rate > 0) layer.iMaxSpatialBitrate = static_cast<int>(ctx->rc_max_rate);
  layer.uiProfileIdc = static_cast<EProfileIdc>(profileIdc);
  if (m_options.sliceMode >= 0) layer.sSliceArgument.uiSliceMode = static_cast<SliceModeEnum>(m_options.sliceMode);
  layer.sSliceArgument.uiSliceNum = static_cast<unsigned>(ctx->slices > 0 ? ctx->slices : 0);

  if (profileIdc == PRO_BASELINE && params->iEntropyCodingModeFlag == 1)
    AvLogMy(nullptr, AV_LOG_INFO, "libopenh264: baseline profile codes CAVLC; cabac=1 has no effect\n");
  // Taken so that the session's option table stays valid, but OpenH264 has no field for them.
  AvLogMy(nullptr, AV_LOG_INFO, "libopenh264: bufsize %d and qcomp %.2f are not used\n", ctx->rc_buffer_size,
          static_cast<double>(ctx->qcompress));
  ctx->profile = FfmpegProfileOf(profileIdc);
  return 0;
}

// Needs an initialised encoder. One pass adds up the sizes and a second copies the layers one
// after another; the zeroed padding behind them is what libavcodec's readers expect after
// extradata.
int COpenH264Encoder::WriteExtradata() {
  SFrameBSInfo info;
  std::memset(&info, 0, sizeof info);
  if (m_pEncoder->EncodeParameterSets(&info) != cmResultSuccess) return AVERROR_EXTERNAL;
  int size = 0;
  for (int i = 0; i < info.iLayerNum; ++i) size += LayerBytes(info.sLayerInfo[i]);
  av_freep(&m_pContext->extradata);
  m_pContext->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
  if (m_pContext->extradata == nullptr) return AVERROR(ENOMEM);
  int offset = 0;
  for (int i = 0; i < info.iLayerNum; ++i) {
    const int bytes = LayerBytes(info.sLayerInfo[i]);
    std::memcpy(m_pContext->extradata + offset, info.sLayerInfo[i].pBsBuf, static_cast<size_t>(bytes));
    offset += bytes;
  }
  m_pContext->extradata_size = size;
  return 0;
}

int COpenH264Encoder::Open(AVDictionary** options) {
  if (m_pContext == nullptr) return AVERROR(ENOMEM);
  // An encoder object can be opened once; a second call is refused, even after a failure past this
  // point.
  if (m_pEncoder != nullptr) return AVERROR(EINVAL);
  int ret = TakeOptions(options);
  if (ret < 0) return ret;
  if (m_pContext->pix_fmt != AV_PIX_FMT_YUV420P) return AVERROR(EINVAL);
  if (WelsCreateSVCEncoder(&m_pEncoder) != 0 || m_pEncoder == nullptr) return AVERROR_EXTERNAL;
  // Set before InitializeExt, so that the level already governs what the encoder prints while it
  // starts.
  int level = m_options.logLevel;
  m_pEncoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level);

  SEncParamExt params;
  std::memset(&params, 0, sizeof params);
  ret = Configure(&params);
  if (ret < 0) return ret;
  if (m_pEncoder->InitializeExt(&params) != cmResultSuccess) {
    AvLogMy(nullptr, AV_LOG_ERROR, "libopenh264: the encoder refused its parameters\n");
    return AVERROR_EXTERNAL;
  }
  int format = videoFormatI420;
  m_pEncoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  if ((m_pContext->flags & AV_CODEC_FLAG_GLOBAL_HEADER) != 0 && (ret = WriteExtradata()) < 0) return ret;
  // Outside bit-rate mode, or without a target, there is no steering object and SteerRate does
  // nothing.
  if (params.iRCMode == RC_BITRATE_MODE && params.iTargetBitrate > 0)
    m_pSteering = std::make_unique<CRateSteering>(params.iTargetBitrate, static_cast<double>(params.fMaxFrameRate));
  // Allocated last, because SendFrame takes a null m_pPending to mean not opened; after a failed
  // Open, frames are therefore refused.
  m_pPending = av_packet_alloc();
  return m_pPending != nullptr ? 0 : AVERROR(ENOMEM);
}

// A return of 0 does not promise a packet: the flush call and a skipped picture also return it.
int COpenH264Encoder::SendFrame(const AVFrame* frame) {
  if (m_pPending == nullptr) return AVERROR(EINVAL);  // not opened
  if (m_bFlushed) return AVERROR_EOF;
  if (frame == nullptr) {
    m_bFlushed = true;  // OpenH264 holds no pictures back
    return 0;
  }
  // The one packet slot is still full; the caller has to fetch it with ReceivePacket and send the
  // same frame again.
  if (m_pPending->data != nullptr) return AVERROR(EAGAIN);
  if (frame->width != m_pContext->width || frame->height != m_pContext->height ||
      frame->format != AV_PIX_FMT_YUV420P)
    return AVERROR(EINVAL);

  SSourcePicture picture;
  std::memset(&picture, 0, sizeof picture);
  picture.iColorFormat = videoFormatI420;
  picture.iPicWidth = frame->width;
  picture.iPicHeight = frame->height;
  // The Y, U and V planes are lent, not copied, so the frame must stay valid until EncodeFrame
  // returns.
  for (int i = 0; i < 3; ++i) {
    picture.iStride[i] = frame->linesize[i];
    picture.pData[i] = frame->data[i];
  }
  // OpenH264 takes milliseconds: pts 45 in a time base of 1/30 becomes 1500.
  picture.uiTimeStamp = av_rescale_q(frame->pts, m_pContext->time_base, AVRational{1, 1000});
  SFrameBSInfo info;
  std::memset(&info, 0, sizeof info);
  if (m_pEncoder->EncodeFrame(&picture, &info) != cmResultSuccess) return AVERROR_EXTERNAL;
  if (info.eFrameType == videoFrameTypeSkip) return 0;

  // With a global header the parameter sets live in the extradata, not in every key picture.
  const bool skipParameterSets = (m_pContext->flags & AV_CODEC_FLAG_GLOBAL_HEADER) != 0;
  // The sizing and copying loops must skip the same layers, or the copy would not fit the packet.
  // With a 40-byte parameter-set layer and a 9000-byte picture layer, the packet holds 9000 bytes.
  int size = 0;
  for (int i = 0; i < info.iLayerNum; ++i) {
    if (skipParameterSets && info.sLayerInfo[i].uiLayerType == NON_VIDEO_CODING_LAYER) continue;
    size += LayerBytes(info.sLayerInfo[i]);
  }
  int ret = av_new_packet(m_pPending, size);
  if (ret < 0) return ret;
  int offset = 0;
  for (int i = 0; i < info.iLayerNum; ++i) {
    if (skipParameterSets && info.sLayerInfo[i].uiLayerType == NON_VIDEO_CODING_LAYER) continue;
    const int bytes = LayerBytes(info.sLayerInfo[i]);
    std::memcpy(m_pPending->data + offset, info.sLayerInfo[i].pBsBuf, static_cast<size_t>(bytes));
    offset += bytes;
  }
  SteerRate(size);
  // Pictures come out in the order they went in, so decoding and presentation times are equal.
  m_pPending->pts = m_pPending->dts = frame->pts;
  if (info.eFrameType == videoFrameTypeIDR) m_pPending->flags |= AV_PKT_FLAG_KEY;
  return 0;
}

// Account returns a value only when the target should change; otherwise the encoder is left alone.
void COpenH264Encoder::SteerRate(int bytes) {
  if (!m_pSteering) return;
  if (const std::optional<std::int64_t> target = m_pSteering->Account(bytes)) {
    SBitrateInfo info{};
    info.iLayer = SPATIAL_LAYER_ALL;
    info.iBitrate = static_cast<int>(*target);
    m_pEncoder->SetOption(ENCODER_OPTION_BITRATE, &info);
  }
}

int COpenH264Encoder::ReceivePacket(AVPacket* packet) {
  if (m_pPending != nullptr && m_pPending->data != nullptr) {
    // Moving the contents blanks m_pPending, and its null data is what lets SendFrame accept the
    // next frame.
    av_packet_move_ref(packet, m_pPending);
    return 0;
  }
  // Reached only with an empty slot, so a packet still waiting at the flush is delivered before
  // the end is reported.
  return m_bFlushed ? AVERROR_EOF : AVERROR(EAGAIN);
}

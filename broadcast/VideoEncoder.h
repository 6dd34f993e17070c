#pragma once
// The H.264 encoder behind a name. "libopenh264" is the library's own adapter over OpenH264 (Debian's
// libavcodec has none, and libavcodec 5.1 cannot register an outside encoder); every other name is asked of
// libavcodec. Both hand the muxers an ordinary codec context (parameters, time base, extradata) and packets.
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

class CVideoEncoder {
 public:
  CVideoEncoder(const CVideoEncoder&) = delete;
  CVideoEncoder& operator=(const CVideoEncoder&) = delete;
  virtual ~CVideoEncoder() { avcodec_free_context(&m_pContext); }

  // The context the session fills (size, pixel format, time base, flags) and the muxer reads from.
  AVCodecContext* Context() const { return m_pContext; }
  virtual const char* Name() const = 0;
  virtual bool IsExperimental() const = 0;
  // AV_PIX_FMT_NONE-terminated, or NULL when any format is taken.
  virtual const AVPixelFormat* PixelFormats() const = 0;
  // Opens with *options; every option taken is removed from it, so what remains was not understood.
  virtual int Open(AVDictionary** options) = 0;
  // NULL frame: end of stream. Results as avcodec_send_frame / avcodec_receive_packet.
  virtual int SendFrame(const AVFrame* frame) = 0;
  virtual int ReceivePacket(AVPacket* packet) = 0;

 protected:
  CVideoEncoder() = default;
  AVCodecContext* m_pContext = nullptr;
};

// NULL when no encoder of that name exists.
std::unique_ptr<CVideoEncoder> FindVideoEncoderByName(const char* name);
// libavcodec's default encoder for a codec (the container's default when the named one is missing).
std::unique_ptr<CVideoEncoder> FindVideoEncoderById(AVCodecID id);

/*
 * Passes the calls straight to libavcodec on the inherited context, so Open must succeed before
 * the first frame. Its send and receive rules apply unchanged: a null frame starts the flush, and
 * AVERROR(EAGAIN) asks for the other call.
 */
#pragma once
// A libavcodec video encoder behind the CVideoEncoder face.
#include "broadcast/VideoEncoder.h"

class CLavcVideoEncoder : public CVideoEncoder {
 public:
  explicit CLavcVideoEncoder(const AVCodec* codec);
  const char* Name() const override { return m_pCodec->name; }
  bool IsExperimental() const override { return (m_pCodec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) != 0; }
  const AVPixelFormat* PixelFormats() const override { return m_pCodec->pix_fmts; }
  int Open(AVDictionary** options) override { return avcodec_open2(m_pContext, m_pCodec, options); }
  int SendFrame(const AVFrame* frame) override { return avcodec_send_frame(m_pContext, frame); }
  int ReceivePacket(AVPacket* packet) override { return avcodec_receive_packet(m_pContext, packet); }

 private:
  const AVCodec* m_pCodec;
};

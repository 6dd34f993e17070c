#pragma once
// COrnVideoDecoder: the outside video decoder (file "OrnVideo.ax"). Its input takes the splitter's
// compressed video (H.264, MPEG-4 part 2, MPEG-1/2, MJPEG, VP8/VP9 and whatever else libavcodec knows by
// the type's four-character code) and a camera's MJPG or uncompressed YUV frames; its output gives RGB32 or
// RGB24 at the source's size, bottom row first and rows packed, one sample per picture in presentation
// order with the picture's time. The settings interface records what it is told (IOrnDecoderCallLog).
#include "include/OrnDecoderSettings.h"
#include "outside/decoders/CodecSession.h"
#include "outside/decoders/DecoderCallLog.h"
#include "outside/decoders/RgbFrameWriter.h"
#include "outside/decoders/VideoInputFormat.h"
#include "platform/dshow/TransformFilter.h"

class COrnVideoDecoder : public CTransformFilter, public IOrnVideoSettings, public IOrnDecoderCallLog {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The transform.
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) override;
  // 0: RGB32, 1: RGB24, both bottom-up at the source's size.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  // One packet in, any number of pictures out.
  HRESULT Receive(IMediaSample* pSample) override;
  // The pictures the codec still holds go out before the end of stream.
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;

  // IOrnVideoSettings: the listed slots record their call and answer S_OK; the others are not used.
#define ORN_VIDEO_RESERVED(n) \
  HRESULT Reserved##n() override { return E_NOTIMPL; }
  ORN_VIDEO_RESERVED(03) ORN_VIDEO_RESERVED(04) ORN_VIDEO_RESERVED(05) ORN_VIDEO_RESERVED(06)
  ORN_VIDEO_RESERVED(07) ORN_VIDEO_RESERVED(08) ORN_VIDEO_RESERVED(09) ORN_VIDEO_RESERVED(10)
  ORN_VIDEO_RESERVED(12) ORN_VIDEO_RESERVED(13) ORN_VIDEO_RESERVED(14) ORN_VIDEO_RESERVED(15)
  ORN_VIDEO_RESERVED(16) ORN_VIDEO_RESERVED(17) ORN_VIDEO_RESERVED(18) ORN_VIDEO_RESERVED(19)
  ORN_VIDEO_RESERVED(20) ORN_VIDEO_RESERVED(22) ORN_VIDEO_RESERVED(24) ORN_VIDEO_RESERVED(25)
  ORN_VIDEO_RESERVED(26) ORN_VIDEO_RESERVED(27) ORN_VIDEO_RESERVED(28) ORN_VIDEO_RESERVED(29)
  ORN_VIDEO_RESERVED(30) ORN_VIDEO_RESERVED(31) ORN_VIDEO_RESERVED(32) ORN_VIDEO_RESERVED(33)
  ORN_VIDEO_RESERVED(34) ORN_VIDEO_RESERVED(35) ORN_VIDEO_RESERVED(36) ORN_VIDEO_RESERVED(37)
  ORN_VIDEO_RESERVED(38) ORN_VIDEO_RESERVED(39) ORN_VIDEO_RESERVED(40) ORN_VIDEO_RESERVED(41)
  ORN_VIDEO_RESERVED(42)
#undef ORN_VIDEO_RESERVED
  HRESULT SetInputFormat(int format, BOOL enabled) override;
  HRESULT SetAcceleration(int mode) override;
  HRESULT SetOutputFormat(int format, BOOL enabled) override;
  HRESULT SetOutputOption(int option) override;

  // IOrnDecoderCallLog
  HRESULT GetCallCount(LONG* pCount) override { return m_callLog.GetCallCount(pCount); }
  HRESULT GetCall(LONG index, DecoderSettingsCall* pCall) override { return m_callLog.GetCall(index, pCall); }

 private:
  explicit COrnVideoDecoder(LPUNKNOWN pUnk);

  HRESULT OpenCodec();
  HRESULT DecodeRaw(IMediaSample* pSample);
  // Converts one picture into a new output sample and delivers it.
  HRESULT DeliverPicture(const PicturePlanes& picture, std::int64_t time);
  HRESULT DeliverFrame(const AVFrame& frame);
  void TakeTypeChange(IMediaSample* pSample);

  CDecoderCallLog m_callLog;
  // Streaming state, under m_csReceive (and the connection calls, which never overlap streaming).
  VideoInputFormat m_input;
  int m_outputBits = 32;
  CCodecSession m_session;
  CRgbFrameWriter m_writer;
  REFERENCE_TIME m_rtNext = 0;       // the time of a picture that comes without one
  bool m_bDiscontinuity = true;      // the next sample out starts anew (streaming start, flush)
  std::atomic<bool> m_bFlushed{false};
};

#pragma once
// COrnVideoDecoder: the outside video decoder (file "OrnVideo.ax"). Its input takes the splitter's
// compressed video (H.264, MPEG-4 part 2, MPEG-1/2, MJPEG, VP8/VP9 and whatever else libavcodec knows by
// the type's four-character code) and a camera's MJPG or uncompressed YUV frames; its output gives RGB32 or
// RGB24 at the source's size, bottom row first and rows packed, one sample per picture in presentation
// order with the picture's time. The settings interface records what it is told (IOrnDecoderCallLog).
#include "include/OrnDecoderSettings.h"
#include "outside/decoders/DecoderFilter.h"
#include "outside/decoders/RgbFrameWriter.h"
#include "outside/decoders/VideoInputFormat.h"

class COrnVideoDecoder : public CDecoderFilter, public IOrnVideoSettings {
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

 protected:
  HRESULT OpenCodec() override;
  HRESULT DeliverFrame(const AVFrame& frame) override;
  void ChangeInputType(const AM_MEDIA_TYPE& mt) override;
  // Uncompressed camera frames skip the codec.
  HRESULT DecodeSample(IMediaSample* pSample) override;
  void ReleaseStreamingState() override { m_writer.Reset(); }

 private:
  explicit COrnVideoDecoder(LPUNKNOWN pUnk);

  HRESULT DecodeRaw(IMediaSample* pSample);
  // Converts one picture into a new output sample and delivers it.
  HRESULT DeliverPicture(const PicturePlanes& picture, std::int64_t time);
  HRESULT OpenSession();

  // Set while connecting; read and changed (type changes) on the streaming path under m_csReceive.
  VideoInputFormat m_input;
  // The connected output: the source's size when connecting, kept when the stream changes size later.
  int m_outputWidth = 0;
  int m_outputHeight = 0;
  int m_outputBits = 32;
  CRgbFrameWriter m_writer;
  REFERENCE_TIME m_rtNext = 0;  // the time of a picture that comes without one
};

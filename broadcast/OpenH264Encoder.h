#pragma once
// The H.264 encoder "libopenh264": a small adapter over OpenH264 with the private options the session sets
// ("iRCMode", "slice_mode", "iMaxQP", "iMinQP", "cabac", "iUsageType", "iComplexityMode", "iSpatialLayerNum",
// "log_level", "profile") beside the generic ones of the codec context ("b", "maxrate", "bufsize", "g",
// "slices", "qcomp", "threads"). Its context is a parameter carrier that is never opened by libavcodec.
#include <memory>

#include "broadcast/RateSteering.h"
#include "broadcast/VideoEncoder.h"

class ISVCEncoder;

// The private options, set through the AVClass below.
struct OpenH264Options {
  const AVClass* avClass;
  int rcMode;
  int sliceMode;
  int maxQp;
  int minQp;
  int cabac;
  int usageType;
  int complexityMode;
  int spatialLayerNum;
  int logLevel;
  char* profile;
};

class COpenH264Encoder : public CVideoEncoder {
 public:
  static constexpr const char* kName = "libopenh264";

  COpenH264Encoder();
  ~COpenH264Encoder() override;
  const char* Name() const override { return kName; }
  bool IsExperimental() const override { return false; }
  const AVPixelFormat* PixelFormats() const override;
  int Open(AVDictionary** options) override;
  int SendFrame(const AVFrame* frame) override;
  int ReceivePacket(AVPacket* packet) override;

 private:
  int TakeOptions(AVDictionary** options);
  int Configure(struct TagEncParamExt* params);
  int WriteExtradata();
  void SteerRate(int bytes);

  OpenH264Options m_options{};
  ISVCEncoder* m_pEncoder = nullptr;
  AVPacket* m_pPending = nullptr;  // one encoded picture waiting for ReceivePacket
  bool m_bFlushed = false;
  std::unique_ptr<CRateSteering> m_pSteering;  // in the bit-rate mode: holds the asked rate
};

// The OpenH264 profile_idc for a profile name; 0 for a name OpenH264 cannot honour ("high10", "high422",
// "high444" would silently come out as baseline) or does not know.
int OpenH264ProfileIdc(const char* name);
